/*
 * Draws the machine's text screen in the user's terminal and passes break keys back to the
 * machine. Open takes the terminal over, asks it about itself, chooses a colour mode and registers
 * the presenter as a time listener; after that run_due does the work, handling input and job
 * events through Service before it draws through Present. GiveBack and TakeBack hand the terminal
 * over and reclaim it around a stop, with held_ saying who has it. Raw mode has to come before any
 * query, because the answers arrive as terminal input.
 */
#include "frontend/terminal/terminal_presenter.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>

namespace frontend {

namespace {

// The steady clock does not jump when the system time is set, so the deadline in Query keeps its
// length.
int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// An unset variable and an empty one count alike: forced_mode stays as it was and the call
// succeeds. Only a value that ParseColorMode does not accept gives false.
bool TerminalSettingsFromEnvironment(TerminalSettings& settings, std::string& error) {
    settings.term = EnvironmentValue("TERM");
    settings.colorterm = EnvironmentValue("COLORTERM");
    settings.report_path = EnvironmentValue("VELVET1_TERMINAL_REPORT");
    const std::string forced = EnvironmentValue(kForcedModeVariable);
    if (forced.empty()) return true;
    settings.forced_mode = ParseColorMode(forced);
    if (!settings.forced_mode) {
        error = std::string(kForcedModeVariable) + " must be truecolor, palette or 256, not \"" +
                forced + "\"";
        return false;
    }
    return true;
}

KeyAction ClassifyKey(char key, int suspend_byte) {
    constexpr char kCtrlC = 0x03;
    constexpr char kCtrlBackslash = 0x1C;
    if (key == kCtrlC) return KeyAction::kCtrlC;
    if (key == kCtrlBackslash) return KeyAction::kCtrlBreak;
    // The cast matters where char is signed: byte 0x9A would otherwise compare as -102 and never
    // equal 154. A suspend_byte of -1 means no key suspends.
    if (suspend_byte >= 0 && static_cast<unsigned char>(key) == suspend_byte)
        return KeyAction::kSuspend;
    return KeyAction::kNone;
}

// In palette mode this leaves the encoder switched to direct_mode, which is why TakeBack sets the
// mode again. The palette is restored only after the second drawing, when the cells no longer
// depend on it.
std::string HandBackBytes(ScreenEncoder& encoder, const pc::Frame& frame, ColorMode direct_mode,
                          const SavedPalette& palette) {
    std::string bytes;
    encoder.Encode(frame, bytes);
    if (encoder.mode() == ColorMode::kPalette) {
        // The palette goes back to the user's, so what stays on screen (the closing line)
        // is drawn again in colours that do not depend on it.
        encoder.set_mode(direct_mode);
        encoder.Encode(frame, bytes);
        bytes += palette.RestoreSequence();
    }
    encoder.Finish(bytes);
    return bytes;
}

std::string TooSmallMessage(int columns, int rows) {
    return "needs a terminal of at least " + std::to_string(pc::kTextColumns) + "x" +
           std::to_string(pc::kTextRows) + ", this one is " + std::to_string(columns) + "x" +
           std::to_string(rows);
}

bool CheckTerminal(std::string& error) {
    std::unique_ptr<TerminalSession> session = TerminalSession::Open(error);
    if (!session) return false;
    int columns = 0, rows = 0;
    // A terminal that does not tell its size passes, as it does in TerminalPresenter::Open.
    if (session->Size(columns, rows) && (columns < pc::kTextColumns || rows < pc::kTextRows)) {
        error = TooSmallMessage(columns, rows);
        return false;
    }
    return true;
}

std::unique_ptr<TerminalPresenter> TerminalPresenter::Open(pc::Machine& machine,
                                                           ProcessSignals& signals,
                                                           const TerminalSettings& settings,
                                                           std::string& error) {
    std::unique_ptr<TerminalSession> session = TerminalSession::Open(error);
    if (!session) return nullptr;
    int columns = 0, rows = 0;
    const bool size_known = session->Size(columns, rows);
    if (size_known && (columns < pc::kTextColumns || rows < pc::kTextRows)) {
        error = TooSmallMessage(columns, rows);
        return nullptr;
    }
    std::unique_ptr<TerminalPresenter> presenter(
        new TerminalPresenter(machine, signals, std::move(session)));
    TerminalPresenter& p = *presenter;
    p.reply_timeout_ms_ = settings.reply_timeout_ms;
    if (size_known) {
        p.columns_ = columns;
        p.rows_ = rows;
    }
    // The signals get the session before raw mode starts, so there is no raw moment in which they
    // lack it.
    signals.set_restore(p.session_.get());
    signals.CatchJobControl(true);
    p.session_->EnterRawMode();

    p.traits_.forced_mode = settings.forced_mode;
    p.traits_.direct_color =
        HasDirectColor(settings.term, settings.colorterm, TerminfoHasRgb(settings.term));
    // The palette is asked for only when it could be used: with no forced mode, or with palette
    // mode forced. For a forced truecolor or 256 the query is left out.
    const bool wants_palette =
        !settings.forced_mode || *settings.forced_mode == ColorMode::kPalette;
    const int origin_row = p.ClaimRegion(wants_palette);
    p.traits_.palette_readable = p.saved_palette_.complete();
    p.mode_ = ChooseColorMode(p.traits_);
    p.encoder_ = ScreenEncoder(p.mode_, origin_row);

    // These bytes are put together now because a signal handler cannot safely build strings. They
    // first end a synchronized update that may have been cut off midway, then put the palette back
    // if it was changed, and last reset the attributes and show the cursor on a new line.
    std::string emergency = "\x1b[?2026l";
    if (p.mode_ == ColorMode::kPalette) emergency += p.saved_palette_.RestoreSequence();
    emergency += "\x1b[0m\x1b[?25h\r\n";
    p.session_->SetEmergencyBytes(emergency);

    // Set only once mode_ and encoder_ are final, since GiveBack draws with both as soon as held_
    // is true.
    p.held_ = true;
    machine.add_time_listener(&p);
    p.pacer_.Advance(machine.clock().now_us());
    p.Present();
    return presenter;
}

TerminalPresenter::TerminalPresenter(pc::Machine& machine, ProcessSignals& signals,
                                     std::unique_ptr<TerminalSession> session)
    : machine_(machine), signals_(signals), session_(std::move(session)) {}

TerminalPresenter::~TerminalPresenter() {
    // The hand-over needs the session and the encoder, so it runs before the members are
    // destroyed. Leaving the listener list keeps the machine from calling a dead object.
    Release();
    machine_.remove_time_listener(this);
}

std::vector<TerminalReply> TerminalPresenter::Query(const std::string& queries) {
    Write(queries);
    std::vector<TerminalReply> replies;
    // The limit covers the whole exchange, not each read: with 200 ms allowed and 150 gone, the
    // next Read waits at most 50. When time runs out, the replies so far are returned.
    const int64_t deadline_ms = SteadyNowMs() + reply_timeout_ms_;
    std::string input;
    for (;;) {
        const int64_t left_ms = deadline_ms - SteadyNowMs();
        if (left_ms <= 0 || session_->lost()) break;
        input.clear();
        session_->Read(input, static_cast<int>(left_ms));
        const size_t first_new = replies.size();
        reply_parser_.Feed(input, replies);
        bool answered = false;
        // Starting at first_new keeps keys from earlier passes from being handled twice. Keys
        // typed while the answers are awaited still take effect here.
        for (size_t i = first_new; i < replies.size(); ++i) {
            if (replies[i].kind == TerminalReply::Kind::kKey) HandleKey(replies[i].key);
            if (replies[i].kind == TerminalReply::Kind::kDeviceAttributes) answered = true;
        }
        // Terminals answer in order, so the last query's answer means all are in.
        if (answered) break;
    }
    return replies;
}

// Returns the 1-based terminal row where the picture starts. Without a cursor report, a terminal
// of 40 rows gives 40 - 25 + 1 = 16, so the picture fills rows 16 to 40; with the size unknown
// too, it is row 1.
int TerminalPresenter::ClaimRegion(bool read_palette) {
    // 24 line feeds scroll the terminal where the rows below the cursor are too few;
    // moving back up leaves the cursor on the region's first row, at column 1.
    std::string room = "\x1b[0m\r";
    room.append(pc::kTextRows - 1, '\n');
    room += "\x1b[" + std::to_string(pc::kTextRows - 1) + "A";
    Write(room);
    int origin_row = 0;
    for (const TerminalReply& reply : Query(StartQueries(read_palette))) {
        if (reply.kind == TerminalReply::Kind::kCursorPosition && origin_row == 0)
            origin_row = reply.row;
        if (reply.kind == TerminalReply::Kind::kPaletteColor)
            saved_palette_.color_texts[reply.index] = reply.color_text;
    }
    if (origin_row > 0) return origin_row;
    // No report: the rows at the bottom are the ones surely free.
    return rows_ > 0 ? rows_ - pc::kTextRows + 1 : 1;
}

void TerminalPresenter::HandleKey(char key) {
    switch (ClassifyKey(key, session_->suspend_byte())) {
        case KeyAction::kCtrlC:
            machine_.request_break(pc::kIntCtrlC);
            break;
        case KeyAction::kCtrlBreak:
            machine_.request_break(pc::kIntCtrlBreak);
            break;
        case KeyAction::kSuspend:
            // Only noted here, because this also runs inside Query while a region is being
            // claimed. Service does the actual stop, outside any exchange with the terminal.
            suspend_requested_ = true;
            break;
        case KeyAction::kNone:
            break;
    }
}

void TerminalPresenter::run_due(int64_t now_us) {
    // The pacer follows the machine's time even after Release, but from then on the terminal is
    // not touched.
    pacer_.Advance(now_us);
    if (released_) return;
    Service();
    // In a terminal that is too small only the drawing pauses; keys and signals are still served.
    if (held_ && !too_small_) Present();
}

void TerminalPresenter::Service() {
    std::string input;
    // A wait of 0 takes what has already arrived, so the machine is not held up.
    session_->Read(input, 0);
    std::vector<TerminalReply> replies;
    reply_parser_.Feed(input, replies);
    for (const TerminalReply& reply : replies)
        if (reply.kind == TerminalReply::Kind::kKey) HandleKey(reply.key);
    if (session_->lost()) {
        // A vanished terminal ends the show the way a hangup signal would.
        machine_.request_termination(SIGHUP);
        return;
    }
    const JobEvents events = signals_.TakeJobEvents();
    if (events.suspend || suspend_requested_) {
        suspend_requested_ = false;
        GiveBack();
        signals_.StopJob();
        // The continue that ended our own stop may be reported as well; taking the events here
        // keeps it from causing a second TakeBack.
        signals_.TakeJobEvents();
        TakeBack(true);
    } else if (events.resumed && held_) {
        // Continued after a stop we did not see coming: the shell may have reset the
        // terminal's modes meanwhile.
        TakeBack(false);
    }
    if (events.resized && session_->Size(columns_, rows_)) {
        too_small_ = columns_ < pc::kTextColumns || rows_ < pc::kTextRows;
        if (!too_small_) {
            // The picture moves up only if it would no longer fit: with the origin at row 20,
            // shrinking to 30 rows gives 30 - 25 + 1 = 6, so it moves to row 6. A larger window
            // leaves the origin alone.
            const int last_origin = rows_ - pc::kTextRows + 1;
            encoder_.set_origin_row(std::min(encoder_.origin_row(), last_origin));
            encoder_.Invalidate();
            pacer_.ForceNext();
        }
    }
}

void TerminalPresenter::Present() {
    pc::Frame frame;
    if (!pacer_.TakeIfChanged(machine_.vga(), frame)) return;
    std::string bytes;
    encoder_.Encode(frame, bytes);
    // A changed frame may still encode to nothing; it is then neither written nor counted.
    if (bytes.empty()) return;
    ++statistics_.frames;
    statistics_.largest_frame_bytes =
        std::max(statistics_.largest_frame_bytes, static_cast<int64_t>(bytes.size()));
    Write(bytes);
}

void TerminalPresenter::Write(const std::string& bytes) {
    // Queries and hand-over bytes count too, so this total is more than the frames alone.
    statistics_.bytes += static_cast<int64_t>(bytes.size());
    session_->Write(bytes);
}

std::string TerminalPresenter::ReportLines() const {
    return "mode " + std::string(ColorModeName(mode_)) + "\n" + "origin_row " +
           std::to_string(encoder_.origin_row()) + "\n" + "frames " +
           std::to_string(statistics_.frames) + "\n" + "bytes " +
           std::to_string(statistics_.bytes) + "\n" + "largest_frame_bytes " +
           std::to_string(statistics_.largest_frame_bytes) + "\n";
}

void TerminalPresenter::GiveBack() {
    if (!held_) return;
    // Cleared first, so a second call does nothing until TakeBack has run.
    held_ = false;
    if (too_small_) {
        // The picture cannot be drawn in a terminal shrunk below 80x25: only the modes.
        std::string bytes = "\x1b[0m\x1b[?25h\r\n";
        if (mode_ == ColorMode::kPalette) bytes += saved_palette_.RestoreSequence();
        Write(bytes);
    } else if (!session_->lost()) {
        Write(HandBackBytes(encoder_, pc::SampleFrame(machine_.vga()), DirectColorMode(traits_),
                            saved_palette_));
    }
    session_->RestoreMode();
}

void TerminalPresenter::TakeBack(bool claim_region_again) {
    session_->EnterRawMode();
    if (claim_region_again) {
        session_->Size(columns_, rows_);
        // Other output may have scrolled the old rows away, so a new region is claimed. The
        // palette is not read again: the colours saved at the start remain the ones to restore.
        encoder_.set_origin_row(ClaimRegion(false));
    }
    encoder_.set_mode(mode_);
    encoder_.Invalidate();
    // The machine's screen may not have changed meanwhile, and without this the pacer would hold
    // the frame back although the terminal needs it.
    pacer_.ForceNext();
    held_ = true;
    Present();
}

void TerminalPresenter::Release() {
    if (released_) return;
    GiveBack();
    signals_.CatchJobControl(false);
    // The signals must drop the session pointer before the session is destroyed with this object.
    signals_.set_restore(nullptr);
    released_ = true;
}

}  // namespace frontend
