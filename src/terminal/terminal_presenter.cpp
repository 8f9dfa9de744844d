/*
 * Shows the machine's text screen on a real terminal and turns typed keys into break and suspend
 * requests. Opening checks the terminal, enters raw mode, probes it, and settles colour mode,
 * glyphs and encoder before the first frame. Afterwards run_due and run_woken call service() for
 * signals, input and size changes, and run_due goes on to present(), which sends a changed frame.
 * Bytes the terminal has not taken wait in pending_, and cursor reports can hold back the next
 * frame. give_back() and take_back() bracket a suspension, with held_, in_background_, too_small_
 * and released_ telling whether the screen may be touched.
 */
#include "terminal/terminal_presenter.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "pc/vga.h"
#include "terminal/terminfo_query.h"

namespace terminal {

namespace {

std::string EnvironmentValue(const char* name) {
    // getenv returns null for an unset variable, which a std::string must not be built from; unset
    // and empty therefore look the same to the callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool TerminalSettingsFromEnvironment(TerminalSettings& settings, std::string& error) {
    settings.term = EnvironmentValue("TERM");
    settings.colorterm = EnvironmentValue("COLORTERM");
    settings.codeset = LocaleCodeset();
    settings.tmux = !EnvironmentValue("TMUX").empty();
    settings.screen = !EnvironmentValue("STY").empty();
    // The other settings are filled in by now, so a false return concerns the forced mode alone.
    // An empty variable forces nothing and is no error.
    const std::string forced = EnvironmentValue(kForcedModeVariable);
    if (forced.empty()) return true;
    settings.forced_mode = ParseColorMode(forced);
    if (!settings.forced_mode) {
        error = std::string(kForcedModeVariable) +
                " must be truecolor, palette, 256, 16 or 8, not \"" + forced + "\"";
        return false;
    }
    return true;
}

// The two break keys are compared first, so they keep their meaning even where the terminal's
// suspend key is set to one of them. A negative suspend_byte means there is no such key.
KeyAction ClassifyKey(char key, int suspend_byte) {
    constexpr char kCtrlC = 0x03;
    constexpr char kCtrlBackslash = 0x1C;
    if (key == kCtrlC) return KeyAction::kCtrlC;
    if (key == kCtrlBackslash) return KeyAction::kCtrlBreak;
    // Where char is signed, a key of 0xFF would compare as -1; the cast makes it 255, the range
    // the suspend byte is given in.
    if (suspend_byte >= 0 && static_cast<unsigned char>(key) == suspend_byte)
        return KeyAction::kSuspend;
    return KeyAction::kNone;
}

std::string TooSmallMessage(int columns, int rows) {
    return "needs a terminal of at least " + std::to_string(pc::kTextColumns) + "x" +
           std::to_string(pc::kTextRows) + ", this one is " + std::to_string(columns) + "x" +
           std::to_string(rows);
}

// The cursor test comes first because no glyph table helps a terminal that cannot place its
// cursor. On failure `error` holds the reason, and `glyphs` is empty if the table was what failed.
bool CheckDrawable(const TerminalSettings& settings, const TerminfoFacts& facts,
                   std::optional<GlyphTable>& glyphs, std::string& error) {
    if (const auto reason = CannotAddressCursor(settings.term, facts)) {
        error = *reason;
        return false;
    }
    glyphs = GlyphTable::for_charset(settings.codeset, facts.alternate, error);
    return glyphs.has_value();
}

// Makes the same checks as open_session but without raw mode or a probe; the session lives only
// until the return. A terminal that does not tell its size is let through.
bool CheckTerminal(const TerminalSettings& settings, std::string& error) {
    std::unique_ptr<TerminalSession> session = TerminalSession::open(error);
    if (!session) return false;
    std::optional<GlyphTable> glyphs;
    if (!CheckDrawable(settings, QueryTerminfo(settings.term), glyphs, error)) return false;
    int columns = 0, rows = 0;
    if (session->size(columns, rows) && (columns < pc::kTextColumns || rows < pc::kTextRows)) {
        error = TooSmallMessage(columns, rows);
        return false;
    }
    return true;
}

std::unique_ptr<TerminalPresenter> TerminalPresenter::open(pc::Machine& machine,
                                                           process::ProcessSignals& signals,
                                                           const TerminalSettings& settings,
                                                           std::string& error) {
    std::unique_ptr<TerminalSession> session = TerminalSession::open(error);
    if (!session) return nullptr;
    return open_session(machine, signals, settings, std::move(session), error);
}

// Every refusal comes before the signals are hooked and raw mode is entered, so a null return has
// neither to undo. The session is owned here and goes with the failed call, or passes to the
// presenter.
std::unique_ptr<TerminalPresenter> TerminalPresenter::open_session(
    pc::Machine& machine, process::ProcessSignals& signals, const TerminalSettings& settings,
    std::unique_ptr<TerminalSession> session, std::string& error) {
    const TerminfoFacts facts = QueryTerminfo(settings.term);
    std::optional<GlyphTable> glyphs;
    if (!CheckDrawable(settings, facts, glyphs, error)) return nullptr;
    int columns = 0, rows = 0;
    const bool size_known = session->size(columns, rows);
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
    // The session is registered for restoring and job control is caught before raw mode begins, so
    // there is no stretch of raw mode in which a signal finds nothing to restore.
    signals.set_restore(p.session_.get());
    signals.catch_job_control(true);
    p.session_->enter_raw_mode();

    p.identity_ = IdentityFromEnvironment(settings.term, settings.tmux, settings.screen);
    p.traits_.forced_mode = settings.forced_mode;
    p.traits_.palette_always = WaysOf(p.identity_).palette_always;
    p.traits_.known_colors = facts.colors;
    p.inside_multiplexer_ = InsideMultiplexer(settings.term, settings.tmux, settings.screen);
    p.traits_.direct_color =
        HasDirectColor(settings.term, settings.colorterm, facts.rgb, p.inside_multiplexer_);
    constexpr int kTmuxAnswerMs = 300;
    // tmux's own answer replaces the guess made from TERM and COLORTERM, even where that guess was
    // yes. With a forced mode the question is not asked.
    if (settings.tmux && !settings.forced_mode)
        p.traits_.direct_color = FeaturesIncludeRgb(TmuxClientFeatures(kTmuxAnswerMs));
    p.codeset_ = settings.codeset;
    // The questions depend on the identity the environment gave, since the version that may refine
    // it is itself an answer to this probe.
    const ProbeRequest request = StartRequest(WaysOf(p.identity_), p.traits_, glyphs->utf8());
    const ProbeResult probe = p.claim_region(request);
    // The palette is kept as it was before the first frame could change it;
    // palette_restore_bytes() builds on this copy.
    p.saved_palette_ = probe.palette;
    p.synchronized_ = probe.synchronized;
    p.direct_color_probed_ = probe.direct_color;
    // The probe can add direct colour but not take it away: without a confirming answer the
    // earlier finding stands.
    p.traits_.direct_color = p.traits_.direct_color || probe.direct_color;
    p.traits_.palette_readable = p.saved_palette_.complete();
    p.traits_.palette_writable = probe.palette_writable;
    if (request.utf8) p.decodes_utf8_ = DecodesUtf8(probe);
    if (p.decodes_utf8_ == false) {
        // A UTF-8 locale on a terminal that shows each byte: the locale is not what it
        // speaks, so plain ASCII and its line-drawing set, where it has one.
        std::string ascii_error;
        // If even the ASCII table cannot be made, the first table stays in use and the opening
        // goes on; that is why the error goes to a local string.
        if (auto ascii = GlyphTable::for_charset("ANSI_X3.4-1968", facts.alternate, ascii_error))
            glyphs = std::move(ascii);
    }
    // A row above 0 shows that the terminal answers cursor reports. Without that proof frames are
    // not paced by them, or each one would hold up the next until the wait ran out.
    p.paced_by_answers_ = probe.cursor_row > 0;
    p.mode_ = ChooseColorMode(p.traits_);
    p.encoder_ = ScreenEncoder(p.mode_, p.origin_row(probe));
    p.encoder_.set_synchronized(p.synchronized_);
    p.encoder_.set_glyphs(*glyphs);
    // The version may sharpen the identity: an unknown TERM answered by "XTerm(379)" goes from
    // kOther to kXterm, and its palette changes from one entry a string to packed strings. The
    // colour mode was chosen above, from the environment's identity.
    p.identity_ = IdentityFromVersion(p.identity_, probe.version);
    p.palette_sequences_ = WaysOf(p.identity_).palette_sequences;
    p.encoder_.set_palette_sequences(p.palette_sequences_);
    p.version_ = probe.version;
    if (!glyphs->enable_alternate().empty()) p.write(glyphs->enable_alternate());

    // Ending the synchronized update comes first, since a frame cut off halfway could leave it
    // open and the screen frozen. The rest reads identity_, saved_palette_ and the encoder's
    // settings, so this has to stay below the lines that settle them.
    std::string emergency = p.synchronized_ ? "\x1b[?2026l" : "";
    emergency += p.encoder_.modes_hand_back(
        p.mode_ == ColorMode::kPalette ? p.palette_restore_bytes() : std::string());
    p.session_->set_emergency_bytes(emergency);

    // run_due draws only while held_ is true, so it is set before the time listener is added.
    p.held_ = true;
    p.pacing_ = machine.add_time_listener(&p);
    p.pacer_.advance(machine.clock().now_us());
    p.present();
    return presenter;
}

TerminalPresenter::TerminalPresenter(pc::Machine& machine, process::ProcessSignals& signals,
                                     std::unique_ptr<TerminalSession> session)
    : machine_(machine), signals_(signals), session_(std::move(session)) {}

TerminalPresenter::~TerminalPresenter() {
    release();
}

// Makes room for the picture at the cursor and puts the questions of `request` to the terminal. It
// needs raw mode, and runs at opening and again after a suspension, when the shell may have moved
// the cursor.
ProbeResult TerminalPresenter::claim_region(const ProbeRequest& request) {
    // 24 line feeds scroll the terminal where the rows below the cursor are too few;
    // moving back up leaves the cursor on the region's first row, at column 1.
    std::string room = "\x1b[0m\r";
    // With the cursor on row 20 of 30, the line feeds reach row 30 and scroll 14 lines; going up
    // 24 then lands on row 6, and rows 6 to 30 are the 25 needed.
    room.append(pc::kTextRows - 1, '\n');
    room += "\x1b[" + std::to_string(pc::kTextRows - 1) + "A";
    const auto start = std::chrono::steady_clock::now();
    write_waiting(room, reply_timeout_ms_);
    ProbeIo io;
    io.write = [this](std::string_view bytes) {
        write_waiting(std::string(bytes), reply_timeout_ms_);
    };
    io.read = [this](std::string& into, int wait_ms) { session_->read(into, wait_ms); };
    io.lost = [this] { return session_->lost(); };
    // The probe shares reply_parser_ with later reads, so a sequence cut off at its end can be
    // completed there. Keys typed meanwhile go to handle_key, so a Ctrl-C during the probe still
    // counts.
    ProbeResult result = ProbeTerminal(request, reply_parser_, io, reply_timeout_ms_,
                                       [this](char key) { handle_key(key); });
    // Added up rather than set, because claiming the region again after a suspension probes once
    // more.
    statistics_.probe_ms += std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    return result;
}

int TerminalPresenter::origin_row(const ProbeResult& probe) const {
    // claim_region leaves the cursor on the region's first row, so the reported row is the origin
    // itself. Without a report, a terminal of 40 rows gives 40 - 25 + 1 = 16, and one of unknown
    // size gives 1.
    if (probe.cursor_row > 0) return probe.cursor_row;
    // No report: the rows at the bottom are the ones surely free.
    return rows_ > 0 ? rows_ - pc::kTextRows + 1 : 1;
}

std::string TerminalPresenter::palette_restore_bytes() const {
    // The Linux console's palette cannot be read, so there is no saved copy to send and its
    // defaults are put back instead.
    return identity_ == TerminalIdentity::kLinuxConsole ? std::string(kLinuxConsolePaletteReset)
                                                        : saved_palette_.restore_sequence();
}

void TerminalPresenter::handle_key(char key) {
    switch (ClassifyKey(key, session_->suspend_byte())) {
        case KeyAction::kCtrlC:
            machine_.request_break(pc::kIntCtrlC);
            break;
        case KeyAction::kCtrlBreak:
            machine_.request_break(pc::kIntCtrlBreak);
            break;
        case KeyAction::kSuspend:
            // Only noted here, because this can run in the middle of a probe or a batch of
            // replies; service() does the stopping once the input is read.
            suspend_requested_ = true;
            break;
        case KeyAction::kNone:
            break;
    }
}

// Tells whether drawing the present state would leave the terminal as it is. Where the pacer sees
// a change, the encoder compares a sampled frame, and the verdict is kept for as long as the
// change serial and the cursor's place and shape stay the same. Whatever alters the encoder's
// picture or origin must call forget_judgement(), or an old verdict would be reused.
bool TerminalPresenter::shows_what_was_sent() const {
    const pc::Vga& vga = machine_.vga();
    if (pacer_.unchanged(vga)) return true;
    if (!judged_ || judged_->change_serial != vga.change_serial() ||
        judged_->cursor_column != vga.cursor_column() || judged_->cursor_row != vga.cursor_row() ||
        judged_->cursor_start != vga.cursor_start() || judged_->cursor_end != vga.cursor_end()) {
        judged_ = Judgement{vga.change_serial(), vga.cursor_column(),
                            vga.cursor_row(),    vga.cursor_start(),
                            vga.cursor_end(),    !encoder_.would_change(pc::SampleFrame(vga))};
    }
    return judged_->same;
}

// Gives the time of the next look. In the rounding modes a palette fade may move colours without
// changing the rounded result, and such refreshes need no look. The skip is allowed only if the
// refresh falls before the deadline, nothing but the pacer sets the due time, and no unsent bytes
// wait for a look to send them.
int64_t TerminalPresenter::due_within_us(int64_t deadline_us) {
    // Only a mode that rounds colours hides enough changes to pay for the look ahead.
    const bool rounds_colors = mode_ == ColorMode::kIndexed256 || mode_ == ColorMode::kIndexed16 ||
                               mode_ == ColorMode::kIndexed8;
    const int64_t due_us = next_due_us();
    if (!rounds_colors || due_us > deadline_us || due_us != pacer_.next_due_us() ||
        !pending_.empty() || !shows_what_was_sent())
        return due_us;
    // Every refresh up to the deadline shows this same state: passed over, so a later wait
    // cannot show its own state on one of them.
    pacer_.pass_over(deadline_us);
    return pacer_.still_look_us();
}

void TerminalPresenter::run_due(int64_t now_us) {
    ++statistics_.looks;
    // Done even after release, so the due time still moves on.
    pacer_.advance(now_us);
    if (released_) return;
    service();
    // Both flags are read after service(), which may just have given the terminal up or found it
    // too small.
    if (held_ && !too_small_) present();
}

void TerminalPresenter::passed_to(int64_t time_us) {
    // Unsent bytes keep the refreshes in place, since they go out at a look.
    if (pending_.empty() && pacer_.unchanged(machine_.vga())) pacer_.pass_over(time_us);
}

void TerminalPresenter::add_wake_descriptors(int64_t until_us,
                                             pc::WakeDescriptors& descriptors) const {
    if (released_) return;
    descriptors.add(signals_.wake_fd());
    // Up to the next refresh its look reads the keys; a terminal in the background must
    // not be read, and one that hung up would end every sleep at once.
    if (until_us > pacer_.next_due_us() && !in_background_ && !session_->lost())
        descriptors.add(session_->input_fd());
}

// A wake between refreshes handles signals and keys at once but leaves the pacer alone; a changed
// frame waits for its refresh unless service() takes the terminal back.
void TerminalPresenter::run_woken(int64_t now_us) {
    (void)now_us;
    if (released_) return;
    service();
}

// The order matters: the background check comes before any terminal access, input is read before
// suspend_requested_ is tested so that a suspend key acts in the same call, and a lost terminal
// ends the work before anything is drawn.
void TerminalPresenter::service() {
    const process::JobEvents events = signals_.take_job_events();
    if (in_background_) {
        // Not a byte read or written, nor a setting touched, until the shell brings the
        // job to the foreground: anything else would stop it again (SIGTTOU, SIGTTIN).
        if (!session_->in_foreground()) return;
        in_background_ = false;
        take_back(true);
        return;
    }
    // A job continued or stopped may be in the background, where a read stops it again.
    read_input(awaiting_answers_ > 0 && !events.suspend && !events.resumed);
    if (session_->lost()) {
        machine_.request_termination(SIGHUP);
        return;
    }
    if (events.suspend || suspend_requested_) {
        suspend_requested_ = false;
        // The terminal is handed back before the stop, so the shell finds its own modes and
        // colours.
        give_back();
        signals_.stop_job();
        // Discards what was noted during the stop, the continue included; otherwise the next
        // service() would take the terminal back a second time.
        signals_.take_job_events();
        if (!session_->in_foreground()) {
            in_background_ = true;
            return;
        }
        take_back(true);
    } else if (events.resumed && held_) {
        // Continued after a stop we did not see coming: the shell may have reset the
        // terminal's modes meanwhile, and may have left the job in the background.
        if (!session_->in_foreground()) {
            // Nothing is handed back, as a background job must not write. Clearing held_ stops the
            // drawing, and the rest of the old frame is dropped because it would land on the
            // shell's screen later.
            held_ = false;
            in_background_ = true;
            pending_.clear();
            return;
        }
        // The region stays where it was: this stop was not preceded by a hand-back, so only the
        // modes and the picture are renewed.
        take_back(false);
    }
    if (events.resized) resized();
}

void TerminalPresenter::read_input(bool answer_expected) {
    input_.clear();
    if (answer_expected) {
        session_->read_expected(input_);
    } else {
        session_->read(input_, 0);
    }
    replies_.clear();
    reply_parser_.feed(input_, replies_);
    for (const TerminalReply& reply : replies_) {
        if (reply.kind == TerminalReply::Kind::kKey) handle_key(reply.key);
        // The count is tested because an answer can arrive after present() has given up on it; it
        // must not push the count below zero.
        if (reply.kind == TerminalReply::Kind::kCursorPosition && awaiting_answers_ > 0)
            --awaiting_answers_;
    }
}

// Reads in slices of 10 ms until the answers are in, the time is up or the terminal is gone. Other
// replies read here, keys among them, are dropped.
void TerminalPresenter::collect_answers(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (awaiting_answers_ > 0 && !session_->lost() &&
           std::chrono::steady_clock::now() < deadline) {
        std::string input;
        session_->read(input, 10);
        std::vector<TerminalReply> replies;
        reply_parser_.feed(input, replies);
        for (const TerminalReply& reply : replies)
            if (reply.kind == TerminalReply::Kind::kCursorPosition && awaiting_answers_ > 0)
                --awaiting_answers_;
    }
    // Answers that did not come are written off, so they cannot hold back the first frame after a
    // take_back().
    awaiting_answers_ = 0;
}

void TerminalPresenter::resized() {
    if (!session_->size(columns_, rows_)) return;
    const bool was_too_small = too_small_;
    too_small_ = columns_ < pc::kTextColumns || rows_ < pc::kTextRows;
    if (too_small_) {
        // One line on a cleared screen, in the terminal's own colours, until it grows.
        std::string message = TooSmallMessage(columns_, rows_);
        // One column stays free so that the line does not wrap: at 40 columns, 39 characters are
        // kept.
        message.resize(std::min(message.size(), static_cast<size_t>(columns_ - 1)));
        write("\x1b[0m\x1b[H\x1b[2J" + message);
        // The picture has been wiped, so what the encoder remembers of the screen no longer holds.
        encoder_.invalidate();
        forget_judgement();
        return;
    }
    if (was_too_small) {
        // The message's screen is ours: the picture comes back from the top.
        write("\x1b[H\x1b[2J");
        encoder_.set_origin_row(1);
    } else {
        const int last_origin = rows_ - pc::kTextRows + 1;
        // The region moves up only if it would hang over the bottom: with 30 rows the last origin
        // is 6, so an origin of 10 becomes 6 and one of 3 stays.
        encoder_.set_origin_row(std::min(encoder_.origin_row(), last_origin));
    }
    encoder_.invalidate();
    pacer_.force_next();
    forget_judgement();
}

void TerminalPresenter::present() {
    // A terminal still busy with the last frame skips refreshes: the newest frame goes
    // once it has taken that one, and the show never waits for it.
    const int64_t now_us = machine_.clock().now_us();
    // An answer overdue by the machine's clock is given up, so a lost report delays the picture
    // but does not stop it.
    if (awaiting_answers_ > 0 && now_us - asked_us_ >= kShownAnswerUs) awaiting_answers_ = 0;
    if (!flush_pending() || awaiting_answers_ > 0) {
        ++statistics_.skipped_refreshes;
        return;
    }
    // Asked for only after the early return above, so a change met by a busy terminal is still
    // there to take at the next refresh.
    const pc::Frame* frame = pacer_.take_if_changed(machine_.vga());
    if (!frame) return;
    std::string& bytes = frame_bytes_;
    bytes.clear();
    encoder_.encode(*frame, bytes);
    forget_judgement();
    // A changed frame can encode to nothing, for instance after colour rounding. It is not counted
    // and asks for no report.
    if (bytes.empty()) return;
    ++statistics_.frames;
    statistics_.largest_frame_bytes =
        std::max(statistics_.largest_frame_bytes, static_cast<int64_t>(bytes.size()));
    if (paced_by_answers_) {
        // The cursor question goes behind the frame, and a terminal works through its input in
        // order, so the answer means the frame has been taken in.
        bytes += "\x1b[6n";
        ++awaiting_answers_;
        asked_us_ = now_us;
    }
    write(bytes);
}

// Bytes leave in the order they were given: while an older rest remains, new ones are queued
// behind it. They are counted here once, whether or not they have gone out yet.
void TerminalPresenter::write(const std::string& bytes) {
    statistics_.bytes += static_cast<int64_t>(bytes.size());
    if (!flush_pending()) {
        pending_ += bytes;
        return;
    }
    const size_t written = session_->write_some(bytes);
    // Keeps the tail from `written` on; if 100 of 250 bytes went, the last 150 wait, and if all
    // went the string becomes empty.
    pending_.assign(bytes, written);
}

bool TerminalPresenter::flush_pending() {
    if (pending_.empty()) return true;
    if (session_->lost()) {
        // Nothing can reach a lost terminal, so the rest is dropped and reported as sent;
        // otherwise present() would count skipped refreshes without end.
        pending_.clear();
        return true;
    }
    pending_.erase(0, session_->write_some(pending_));
    return pending_.empty();
}

void TerminalPresenter::write_waiting(const std::string& bytes, int timeout_ms) {
    statistics_.bytes += static_cast<int64_t>(bytes.size());
    // Joined to the older rest so that a frame sent in part is completed before these bytes
    // follow.
    pending_ += bytes;
    session_->write_within(pending_, timeout_ms);
    // Whatever did not go in that time is given up: the terminal is not reading.
    pending_.clear();
}

void TerminalPresenter::write_after_release(std::string_view bytes) {
    // A write from the background could stop the job with SIGTTOU.
    if (in_background_) return;
    write_waiting(std::string(bytes), kHandBackMs);
}

std::string TerminalPresenter::report_lines() const {
    std::ostringstream report;
    // Palette mode draws the closing line again without the palette, as hand_back does.
    const ColorMode closing_mode =
        mode_ == ColorMode::kPalette && identity_ != TerminalIdentity::kLinuxConsole
            ? DirectColorMode(traits_)
            : mode_;
    // One fact a line, its key first; a terminal that gave no version is shown as "-".
    report << "mode " << ColorModeName(mode_) << "\n"
           << "closing_mode " << ColorModeName(closing_mode) << "\n"
           << "origin_row " << encoder_.origin_row() << "\n"
           << "looks " << statistics_.looks << "\n"
           << "frames " << statistics_.frames << "\n"
           << "bytes " << statistics_.bytes << "\n"
           << "largest_frame_bytes " << statistics_.largest_frame_bytes << "\n"
           << "skipped_refreshes " << statistics_.skipped_refreshes << "\n"
           << "probe_ms " << statistics_.probe_ms << "\n"
           << "palette_sequences "
           << (palette_sequences_ == PaletteSequences::kLinuxConsole ? "linux"
               : palette_sequences_ == PaletteSequences::kOsc4Packed ? "osc4-packed"
                                                                     : "osc4")
           << "\n"
           << "version " << (version_.empty() ? "-" : version_) << "\n"
           << "palette " << (traits_.palette_readable ? "readable" : "unreadable")
           << (traits_.palette_writable ? " writable" : "") << "\n"
           << "direct_color " << (traits_.direct_color ? "yes" : "no")
           << (direct_color_probed_ ? " probed" : "") << "\n"
           << "synchronized " << (synchronized_ ? "yes" : "no") << "\n"
           << "codeset " << codeset_
           << (decodes_utf8_ == false ? " (the terminal does not decode it)" : "") << "\n"
           << "multiplexer " << (inside_multiplexer_ ? "yes" : "no") << "\n";
    return report.str();
}

// Puts the last frame and the shell's settings back. Clearing held_ first makes a second call do
// nothing, so release() after a suspension in the background writes nothing more.
void TerminalPresenter::give_back() {
    if (!held_) return;
    held_ = false;
    std::string bytes;
    if (too_small_) {
        // The picture cannot be drawn in a terminal shrunk below 80x25: only the modes.
        bytes = encoder_.modes_hand_back(mode_ == ColorMode::kPalette ? palette_restore_bytes()
                                                                      : std::string());
    } else if (!session_->lost()) {
        // The console has no colours outside its palette: its defaults show the last frame.
        std::optional<ColorMode> redraw;
        // Restoring the palette would recolour a picture drawn with it, so the last frame is drawn
        // again in colours that do not depend on it.
        if (identity_ != TerminalIdentity::kLinuxConsole) redraw = DirectColorMode(traits_);
        bytes =
            encoder_.hand_back(pc::SampleFrame(machine_.vga()), redraw, palette_restore_bytes());
    }
    write_waiting(bytes, kHandBackMs);
    // The last frame's answer must not reach the shell as typed text.
    collect_answers(kHandBackMs);
    // Comes last, since the answers collected above have to be read while raw mode still keeps
    // them from being echoed.
    session_->restore_mode();
}

// Undoes give_back(). Raw mode comes first because claiming the region reads a reply. The empty
// request leaves the earlier findings as they are: only the origin is taken from this probe, and
// saved_palette_ keeps the colours found at opening.
void TerminalPresenter::take_back(bool claim_region_again) {
    session_->enter_raw_mode();
    if (claim_region_again) {
        session_->size(columns_, rows_);
        encoder_.set_origin_row(origin_row(claim_region(ProbeRequest{})));
    }
    // The hand-back may have drawn in another mode, and the shell may have written over the
    // picture, so the mode is set again and the next frame is drawn whole.
    encoder_.set_mode(mode_);
    encoder_.invalidate();
    pacer_.force_next();
    forget_judgement();
    held_ = true;
    present();
}

// May be called early and again by the destructor; the second call returns at once. The restore
// pointer is withdrawn while session_ still exists, so the signals are not left with a pointer to
// a destroyed session.
void TerminalPresenter::release() {
    if (released_) return;
    give_back();
    signals_.catch_job_control(false);
    signals_.set_restore(nullptr);
    released_ = true;
}

}  // namespace terminal
