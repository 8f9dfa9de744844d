/*
 * Turns the changes on the machine's screen into lines of a cast file. The constructor opens the
 * staged file, writes the header and subscribes to the machine's clock; from then on each due
 * refresh is sampled, encoded against what the encoder sent before, and appended as one line. A
 * failed write stops the show instead of throwing, and finish() raises it later. Only finish()
 * commits the staged file, after its last event is written and the file has closed without an
 * error.
 */
#include "record/art/asciicast_sink.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "pc/vga.h"
#include "record/record_error.h"
#include "show/program.h"
#include "terminal/cp437.h"
#include "terminal/terminal_caps.h"

namespace record {

namespace {

std::string HexColor(pc::Rgb8 c) {
    // Seven characters, as in "#aa5500", and the terminating zero fill the buffer exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

std::string Cp437TextUtf8(std::string_view text) {
    std::string utf8;
    for (char c : text) utf8 += terminal::Cp437Utf8(static_cast<uint8_t>(c));
    return utf8;
}

}  // namespace

// Reads a fresh VGA, not the machine being recorded, so palette changes made by the show do not
// reach the theme.
picture::Palette8 StandardTextPalette8() {
    const pc::Vga vga;
    picture::Palette8 palette;
    for (int color = 0; color < 16; ++color)
        palette[color] = pc::Expand(vga.attribute_color(color));
    return palette;
}

picture::Palette8 CastTheme() {
    const picture::Palette8 vga = StandardTextPalette8();
    picture::Palette8 theme;
    // Bits 1 and 3 stay and bits 0 and 2 change places: ANSI 1 takes VGA colour 4 (red), ANSI 3
    // takes 6 (brown), and ANSI 12 (1100b) takes 9 (1001b, light blue).
    for (int ansi = 0; ansi < 16; ++ansi)
        theme[ansi] = vga[(ansi & 0b1010) | (ansi & 1) << 2 | (ansi & 4) >> 2];
    return theme;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            // Bytes from 80h up pass unchanged, so multi-byte UTF-8 characters stay whole.
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string CastTimeText(int64_t time_us) {
    char text[32];
    // The remainder is padded to six digits: 5000042 becomes "5.000042", not "5.42". Times must
    // not be negative, or the remainder would carry a sign of its own.
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time_us / 1'000'000),
                  static_cast<long long>(time_us % 1'000'000));
    return text;
}

std::string AsciicastHeaderLine(const CastHeader& header) {
    std::string palette;
    for (const pc::Rgb8 color : header.theme) {
        // The separator goes before every colour but the first, so none trails the list.
        if (!palette.empty()) palette += ':';
        palette += HexColor(color);
    }
    return "{\"version\": 2, \"width\": " + std::to_string(header.width) +
           ", \"height\": " + std::to_string(header.height) +
           ", \"title\": " + JsonString(header.title) +
           ", \"env\": {\"TERM\": \"xterm-256color\", \"COLORTERM\": \"truecolor\"}" +
           ", \"theme\": {\"fg\": \"" + HexColor(header.theme[header.foreground]) +
           "\", \"bg\": \"" + HexColor(header.theme[header.background]) + "\", \"palette\": \"" +
           palette + "\"}}\n";
}

std::string AsciicastOutputLine(int64_t time_us, std::string_view bytes) {
    return "[" + CastTimeText(time_us) + ", \"o\", " + JsonString(bytes) + "]\n";
}

AsciicastSink::AsciicastSink(pc::Machine& machine, const std::string& path)
    : RecordingOutput(machine),
      machine_(machine),
      output_(path, process::StagedOutput::Content::kWholeFile) {
    file_ = std::fopen(output_.file_path().c_str(), "wb");
    if (!file_) process::ThrowSystemError("cannot write " + path);
    CastHeader header;
    header.title = Cp437TextUtf8(show::kBanner);
    header.theme = CastTheme();
    const std::string line = AsciicastHeaderLine(header);
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size())
        process::ThrowSystemError("cannot write " + path);
    pacer_.advance(machine_.clock().now_us() - 1);
    // Subscribed last, since the callbacks use the pacer and the open file, and the header has to
    // be the first line.
    sampling_ = machine_.add_time_listener(this);
}

AsciicastSink::~AsciicastSink() {
    // The subscription ends before the file closes, so no refresh can write to a closed file.
    // After finish() `file_` is null and is not closed again.
    sampling_.reset();
    if (file_) std::fclose(file_);
}

int64_t AsciicastSink::next_due_us() const {
    // After a failure no refresh is due any more, which keeps run_due() from writing on.
    return failed() ? INT64_MAX : pacer_.next_due_us();
}

void AsciicastSink::run_due(int64_t now_us) {
    // The refresh that was due, which on the virtual clock is now.
    const int64_t refresh_us = pacer_.next_due_us();
    // Advancing moves the due time on, so it is read first. This also comes before the early
    // return: an unchanged picture still uses up its refresh.
    pacer_.advance(now_us);
    pc::Frame frame;
    if (!pacer_.take_if_changed(machine_.vga(), frame)) return;
    std::string bytes;
    encoder_.encode(frame, bytes);
    if (!bytes.empty()) write_event(refresh_us, bytes);
}

void AsciicastSink::write_event(int64_t time_us, const std::string& bytes) {
    const std::string line = AsciicastOutputLine(time_us, bytes);
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) return;
    // Text for the error is taken from errno at once; finish() throws it as a RecordError.
    stop_show("cannot write " + output_.name() + ": " + std::strerror(errno));
}

void AsciicastSink::finish(int64_t end_us) {
    if (!failed()) {
        write_event(end_us, encoder_.hand_back(pc::SampleFrame(machine_.vga()),
                                               terminal::ColorMode::kTruecolor, ""));
    }
    if (failed()) throw RecordError(error());
    // Closing flushes what stdio still buffers, so a full disk may show only here. The pointer is
    // cleared before the check, as the destructor would otherwise close the file a second time
    // after the throw.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) process::ThrowSystemError("cannot write " + output_.name());
    output_.commit();
}

}  // namespace record
