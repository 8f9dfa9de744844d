#pragma once
// --cast FILE: the terminal show as an asciicast v2 recording. The terminal front end's
// own encoder and pacer run on the virtual clock in truecolor mode (the usual players do
// not follow palette changes) against an 80x25 terminal, and each VGA refresh that sent
// anything becomes one output event at that refresh's time.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "picture/color_path.h"
#include "process/staged_output.h"
#include "record/recording_output.h"
#include "terminal/frame_pacer.h"
#include "terminal/screen_encoder.h"

namespace record {

struct CastHeader {
    int width = pc::kTextColumns;
    int height = pc::kTextRows;
    std::string title;          // UTF-8
    picture::Palette8 theme{};  // the 16 colours players use for SGR 30-37 and 90-97
    int foreground = 7;         // theme entries of the default colours
    int background = 0;
};

// The 16 text colours of a VGA just set to text mode, in 8-bit RGB.
picture::Palette8 StandardTextPalette8();
// Those colours as a player's theme, in ANSI order (1 red, 4 blue): the VGA's own order
// swaps red and blue (1 blue, 4 red).
picture::Palette8 CastTheme();

// A JSON string literal of UTF-8 text: quotes, backslash and control bytes escaped.
std::string JsonString(std::string_view utf8);
// Microseconds as seconds with six decimals: 1234567 -> "1.234567".
std::string CastTimeText(int64_t time_us);

// The header line and one output event line, each ending in a line feed.
std::string AsciicastHeaderLine(const CastHeader& header);
std::string AsciicastOutputLine(int64_t time_us, std::string_view bytes);

class AsciicastSink final : public RecordingOutput, public pc::TimeListener {
  public:
    // Creates the file under a staged name and writes the header; throws RecordError.
    AsciicastSink(pc::Machine& machine, const std::string& path);
    ~AsciicastSink() override;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show ended at end_us: the last picture and the terminal handed back, as
    // the terminal front end leaves it, at end_us; then the file under its name.
    void finish(int64_t end_us) override;

  private:
    void write_event(int64_t time_us, const std::string& bytes);

    pc::Machine& machine_;
    process::StagedOutput output_;
    std::FILE* file_ = nullptr;
    terminal::FramePacer pacer_;
    terminal::ScreenEncoder encoder_{terminal::ColorMode::kTruecolor};
    pc::Subscription sampling_;
};

}  // namespace record
