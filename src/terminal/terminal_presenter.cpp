#include "terminal/terminal_presenter.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

namespace frontend {

namespace {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool TerminalSettingsFromEnvironment(TerminalSettings& settings, std::string& error) {
    settings.term = EnvironmentValue("TERM");
    settings.colorterm = EnvironmentValue("COLORTERM");
    settings.codeset = LocaleCodeset();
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
    if (suspend_byte >= 0 && static_cast<unsigned char>(key) == suspend_byte)
        return KeyAction::kSuspend;
    return KeyAction::kNone;
}

std::string TooSmallMessage(int columns, int rows) {
    return "needs a terminal of at least " + std::to_string(pc::kTextColumns) + "x" +
           std::to_string(pc::kTextRows) + ", this one is " + std::to_string(columns) + "x" +
           std::to_string(rows);
}

bool CheckDrawable(const TerminalSettings& settings, const TerminfoFacts& facts,
                   std::optional<GlyphTable>& glyphs, std::string& error) {
    if (const auto reason = CannotAddressCursor(settings.term, facts)) {
        error = *reason;
        return false;
    }
    glyphs = GlyphTable::for_charset(settings.codeset, facts.alternate, error);
    return glyphs.has_value();
}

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
                                                           ProcessSignals& signals,
                                                           const TerminalSettings& settings,
                                                           std::string& error) {
    std::unique_ptr<TerminalSession> session = TerminalSession::open(error);
    if (!session) return nullptr;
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
    signals.set_restore(p.session_.get());
    signals.catch_job_control(true);
    p.session_->enter_raw_mode();

    p.traits_.forced_mode = settings.forced_mode;
    p.traits_.linux_console = IsLinuxConsole(settings.term);
    p.traits_.direct_color = HasDirectColor(settings.term, settings.colorterm, facts.rgb);
    p.codeset_ = settings.codeset;
    // The console answers none of the colour queries (and older ones print a DCS's text).
    ProbeRequest request;
    request.palette = !p.traits_.linux_console &&
                      (!settings.forced_mode || *settings.forced_mode == ColorMode::kPalette);
    request.direct_color = !p.traits_.linux_console && !p.traits_.direct_color;
    request.synchronized = true;
    const ProbeResult probe = p.claim_region(request);
    p.saved_palette_ = probe.palette;
    p.synchronized_ = probe.synchronized;
    p.direct_color_probed_ = probe.direct_color;
    p.traits_.direct_color = p.traits_.direct_color || probe.direct_color;
    p.traits_.palette_readable = p.saved_palette_.complete();
    p.mode_ = ChooseColorMode(p.traits_);
    p.encoder_ = ScreenEncoder(p.mode_, probe.cursor_row);
    p.encoder_.set_synchronized(p.synchronized_);
    p.encoder_.set_glyphs(*glyphs);
    if (p.traits_.linux_console) p.encoder_.set_palette_sequences(PaletteSequences::kLinuxConsole);
    if (!glyphs->enable_alternate().empty()) p.write(glyphs->enable_alternate());

    std::string emergency = p.synchronized_ ? "\x1b[?2026l" : "";
    emergency += p.encoder_.modes_hand_back(
        p.mode_ == ColorMode::kPalette ? p.palette_restore_bytes() : std::string());
    p.session_->set_emergency_bytes(emergency);

    p.held_ = true;
    p.pacing_ = machine.add_time_listener(&p);
    p.pacer_.advance(machine.clock().now_us());
    p.present();
    return presenter;
}

TerminalPresenter::TerminalPresenter(pc::Machine& machine, ProcessSignals& signals,
                                     std::unique_ptr<TerminalSession> session)
    : machine_(machine), signals_(signals), session_(std::move(session)) {}

TerminalPresenter::~TerminalPresenter() {
    release();
}

ProbeResult TerminalPresenter::claim_region(const ProbeRequest& request) {
    // 24 line feeds scroll the terminal where the rows below the cursor are too few;
    // moving back up leaves the cursor on the region's first row, at column 1.
    std::string room = "\x1b[0m\r";
    room.append(pc::kTextRows - 1, '\n');
    room += "\x1b[" + std::to_string(pc::kTextRows - 1) + "A";
    write(room);
    ProbeIo io;
    io.write = [this](std::string_view bytes) { write(std::string(bytes)); };
    io.read = [this](std::string& into, int wait_ms) { session_->read(into, wait_ms); };
    io.lost = [this] { return session_->lost(); };
    ProbeResult result = ProbeTerminal(request, reply_parser_, io, reply_timeout_ms_,
                                       [this](char key) { handle_key(key); });
    // No report: the rows at the bottom are the ones surely free.
    if (result.cursor_row == 0) result.cursor_row = rows_ > 0 ? rows_ - pc::kTextRows + 1 : 1;
    return result;
}

std::string TerminalPresenter::palette_restore_bytes() const {
    return traits_.linux_console ? std::string(kLinuxConsolePaletteReset)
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
            suspend_requested_ = true;
            break;
        case KeyAction::kNone:
            break;
    }
}

void TerminalPresenter::run_due(int64_t now_us) {
    pacer_.advance(now_us);
    if (released_) return;
    service();
    if (held_ && !too_small_) present();
}

void TerminalPresenter::service() {
    std::string input;
    session_->read(input, 0);
    std::vector<TerminalReply> replies;
    reply_parser_.feed(input, replies);
    for (const TerminalReply& reply : replies)
        if (reply.kind == TerminalReply::Kind::kKey) handle_key(reply.key);
    if (session_->lost()) {
        machine_.request_termination(SIGHUP);
        return;
    }
    const JobEvents events = signals_.take_job_events();
    if (events.suspend || suspend_requested_) {
        suspend_requested_ = false;
        give_back();
        signals_.stop_job();
        signals_.take_job_events();
        take_back(true);
    } else if (events.resumed && held_) {
        // Continued after a stop we did not see coming: the shell may have reset the
        // terminal's modes meanwhile.
        take_back(false);
    }
    if (events.resized && session_->size(columns_, rows_)) {
        too_small_ = columns_ < pc::kTextColumns || rows_ < pc::kTextRows;
        if (!too_small_) {
            const int last_origin = rows_ - pc::kTextRows + 1;
            encoder_.set_origin_row(std::min(encoder_.origin_row(), last_origin));
            encoder_.invalidate();
            pacer_.force_next();
        }
    }
}

void TerminalPresenter::present() {
    pc::Frame frame;
    if (!pacer_.take_if_changed(machine_.vga(), frame)) return;
    std::string bytes;
    encoder_.encode(frame, bytes);
    if (bytes.empty()) return;
    ++statistics_.frames;
    statistics_.largest_frame_bytes =
        std::max(statistics_.largest_frame_bytes, static_cast<int64_t>(bytes.size()));
    write(bytes);
}

void TerminalPresenter::write(const std::string& bytes) {
    statistics_.bytes += static_cast<int64_t>(bytes.size());
    session_->write(bytes);
}

std::string TerminalPresenter::report_lines() const {
    std::ostringstream report;
    report << "mode " << ColorModeName(mode_) << "\n"
           << "origin_row " << encoder_.origin_row() << "\n"
           << "frames " << statistics_.frames << "\n"
           << "bytes " << statistics_.bytes << "\n"
           << "largest_frame_bytes " << statistics_.largest_frame_bytes << "\n"
           << "palette_sequences " << (traits_.linux_console ? "linux" : "osc4") << "\n"
           << "direct_color " << (traits_.direct_color ? "yes" : "no")
           << (direct_color_probed_ ? " probed" : "") << "\n"
           << "synchronized " << (synchronized_ ? "yes" : "no") << "\n"
           << "codeset " << codeset_ << "\n";
    return report.str();
}

void TerminalPresenter::give_back() {
    if (!held_) return;
    held_ = false;
    if (too_small_) {
        // The picture cannot be drawn in a terminal shrunk below 80x25: only the modes.
        write(encoder_.modes_hand_back(mode_ == ColorMode::kPalette ? palette_restore_bytes()
                                                                    : std::string()));
    } else if (!session_->lost()) {
        // The console has no colours outside its palette: its defaults show the last frame.
        std::optional<ColorMode> redraw;
        if (!traits_.linux_console) redraw = DirectColorMode(traits_);
        write(encoder_.hand_back(pc::SampleFrame(machine_.vga()), redraw, palette_restore_bytes()));
    }
    session_->restore_mode();
}

void TerminalPresenter::take_back(bool claim_region_again) {
    session_->enter_raw_mode();
    if (claim_region_again) {
        session_->size(columns_, rows_);
        encoder_.set_origin_row(claim_region(ProbeRequest{}).cursor_row);
    }
    encoder_.set_mode(mode_);
    encoder_.invalidate();
    pacer_.force_next();
    held_ = true;
    present();
}

void TerminalPresenter::release() {
    if (released_) return;
    give_back();
    signals_.catch_job_control(false);
    signals_.set_restore(nullptr);
    released_ = true;
}

}  // namespace frontend
