#pragma once
// The show in the user's terminal. Opening it checks the terminal, asks what it can do,
// makes room for the 25 rows under the command line and takes the terminal; from then
// on the machine runs it from inside the show's waits, at the VGA's refresh rate, to
// read keys, act on job-control signals and send what changed on the screen. Release
// shows the last picture and hands the terminal back as it was found.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "terminal/frame_pacer.h"
#include "terminal/glyph_table.h"
#include "terminal/screen_encoder.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_probe.h"
#include "terminal/terminal_session.h"

namespace terminal {

struct TerminalSettings {
    std::optional<ColorMode> forced_mode;
    std::string term;
    std::string colorterm;
    std::string codeset = "UTF-8";  // the locale's character set
    bool tmux = false;              // $TMUX is set
    bool screen = false;            // $STY is set (GNU screen)
    int reply_timeout_ms = kReplyWindowMs;
};

// TERM, COLORTERM, the locale's character set and VELVET1_TERMINAL_MODE; false, with a
// message, for a forced mode that does not exist.
bool TerminalSettingsFromEnvironment(TerminalSettings& settings, std::string& error);

// What a byte typed during the show does: Ctrl-C (03h) and Ctrl-\ (1Ch) are the PC's
// Ctrl-C and Ctrl-Break, the user's suspend key (raw mode makes it a byte) suspends the
// job, and the rest is not for the show, which reads no keys.
enum class KeyAction { kNone, kCtrlC, kCtrlBreak, kSuspend };
KeyAction ClassifyKey(char key, int suspend_byte);

// The message for a terminal too small for the screen.
std::string TooSmallMessage(int columns, int rows);

// Whether the show can be drawn with `settings`: a TERM that can move the cursor and a
// character set that can draw lines; false with the one-line message.
bool CheckDrawable(const TerminalSettings& settings, const TerminfoFacts& facts,
                   std::optional<GlyphTable>& glyphs, std::string& error);

// Whether standard output is a terminal big enough for the screen that the show can be
// drawn on, before anything is opened or drawn; false with the one-line message.
bool CheckTerminal(const TerminalSettings& settings, std::string& error);

class TerminalPresenter final : public pc::TimeListener {
  public:
    // Null, with a one-line message, when there is no usable terminal. `signals` restore the
    // terminal from their handlers and bring the job-control signals while it is held.
    static std::unique_ptr<TerminalPresenter> open(pc::Machine& machine,
                                                   process::ProcessSignals& signals,
                                                   const TerminalSettings& settings,
                                                   std::string& error);
    // The same on a session already open (a pty in tests).
    static std::unique_ptr<TerminalPresenter> open_session(pc::Machine& machine,
                                                           process::ProcessSignals& signals,
                                                           const TerminalSettings& settings,
                                                           std::unique_ptr<TerminalSession> session,
                                                           std::string& error);
    ~TerminalPresenter() override;
    TerminalPresenter(const TerminalPresenter&) = delete;
    TerminalPresenter& operator=(const TerminalPresenter&) = delete;

    // While a frame is still on its way the next refresh tries again, the screen still
    // or not.
    int64_t next_due_us() const override {
        return pending_.empty() ? pacer_.next_look_us(machine_.vga()) : pacer_.next_due_us();
    }
    // A refresh inside the wait that would send nothing needs no wake-up: the show runs
    // no code before it, so what it would show is known now.
    int64_t due_within_us(int64_t deadline_us) override;
    void run_due(int64_t now_us) override;
    // The refreshes up to time_us show the screen as it stands: its next change belongs
    // to time_us or later, never to a refresh passed meanwhile.
    void passed_to(int64_t time_us) override;
    // A sleep past the next refresh ends on a key or a signal: between a still screen's
    // rare looks, nothing else would see them.
    void add_wake_descriptors(int64_t until_us, pc::WakeDescriptors& descriptors) const override;
    void run_woken(int64_t now_us) override;

    // Shows the screen as it is now and gives the terminal back; later calls do nothing.
    void release();
    // Bytes for the terminal after it was given back (the run time's report), written
    // with a bound on the wait as every other write.
    void write_after_release(std::string_view bytes);

    ColorMode mode() const { return mode_; }
    // "key value" lines for the report: mode, origin row, frames and bytes sent.
    std::string report_lines() const;

  private:
    struct Statistics {
        int64_t looks = 0;   // times the screen was looked at
        int64_t frames = 0;  // frames that sent anything
        int64_t bytes = 0;   // all bytes written, queries and restoring included
        int64_t largest_frame_bytes = 0;
        int64_t skipped_refreshes = 0;  // refreshes passed by while a frame was on its way
        int64_t probe_ms = 0;           // the start's questions and the wait for answers
    };

    // How long the hand-back may wait for a terminal that has stopped reading.
    static constexpr int kHandBackMs = 500;
    // Each frame ends with a cursor position request, and the next frame waits for its
    // answer: a terminal that draws slowly (its bytes taken, not yet shown) is sent the
    // newest frame once it has shown the last, instead of falling behind the show. An
    // answer that does not come in this time is not waited for any longer.
    static constexpr int64_t kShownAnswerUs = 1'000'000;

    TerminalPresenter(pc::Machine& machine, process::ProcessSignals& signals,
                      std::unique_ptr<TerminalSession> session);

    // Makes room for the 25 rows from the cursor's line down and finds the terminal row
    // they start at, asking the terminal what `request` names as well.
    ProbeResult claim_region(const ProbeRequest& request);
    // The terminal row the screen starts at, reported or not.
    int origin_row(const ProbeResult& probe) const;
    // What puts the terminal's palette back as it was.
    std::string palette_restore_bytes() const;
    // The VGA shows nothing the terminal does not show already (a change the frame or
    // the mode's colours cannot tell, a colour rewritten and put back): remembered for
    // the VGA state it was judged on, since every wait asks.
    bool shows_what_was_sent() const;
    // The encoder's picture of the terminal changed: judge the VGA again.
    void forget_judgement() { judged_.reset(); }
    void handle_key(char key);
    // Reads what has arrived: keys, and the answers that say a frame was shown, one of
    // which is on its way where `answer_expected`.
    void read_input(bool answer_expected);
    // Waits a little for an answer still on its way, so none reaches the shell.
    void collect_answers(int timeout_ms);
    void service();
    void present();
    void give_back();
    void take_back(bool claim_region_again);
    void resized();
    // Queues bytes behind what is still on its way and sends what the terminal takes now.
    void write(const std::string& bytes);
    // Sends queued bytes the terminal takes now; true when none are left.
    bool flush_pending();
    // Waits up to timeout_ms for the queue and `bytes` to go out.
    void write_waiting(const std::string& bytes, int timeout_ms);

    pc::Machine& machine_;
    process::ProcessSignals& signals_;
    std::unique_ptr<TerminalSession> session_;
    int reply_timeout_ms_ = kReplyWindowMs;
    Statistics statistics_;
    TerminalIdentity identity_ = TerminalIdentity::kOther;
    TerminalTraits traits_;
    ColorMode mode_ = ColorMode::kTruecolor;
    SavedPalette saved_palette_;
    bool synchronized_ = false;  // the terminal knows DEC mode 2026
    bool direct_color_probed_ = false;
    bool inside_multiplexer_ = false;
    PaletteSequences palette_sequences_ = PaletteSequences::kOsc4;
    std::string version_;  // what the terminal calls itself
    std::string codeset_;
    std::optional<bool> decodes_utf8_;
    ScreenEncoder encoder_{ColorMode::kTruecolor};
    FramePacer pacer_;
    ReplyParser reply_parser_;
    int columns_ = 0, rows_ = 0;  // 0 = the terminal does not tell
    std::string pending_;         // bytes the terminal has not taken yet
    // Kept between refreshes so that none allocates: a frame's bytes, input, its replies.
    std::string frame_bytes_;
    std::string input_;
    std::vector<TerminalReply> replies_;
    bool paced_by_answers_ = false;  // the terminal reported its cursor at start
    int awaiting_answers_ = 0;       // cursor reports asked for and not yet come
    int64_t asked_us_ = 0;
    bool held_ = false;
    bool in_background_ = false;  // continued as a background job: hands off the terminal
    bool too_small_ = false;
    bool released_ = false;
    bool suspend_requested_ = false;
    pc::Subscription pacing_;
    struct Judgement {
        uint64_t change_serial;
        int cursor_column, cursor_row;
        uint8_t cursor_start, cursor_end;
        bool same;
    };
    mutable std::optional<Judgement> judged_;
};

}  // namespace terminal
