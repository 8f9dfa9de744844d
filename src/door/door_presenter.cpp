#include "door/door_presenter.h"

#include <signal.h>

#include <algorithm>

#include "terminal/terminal_probe.h"

namespace door {

namespace {

// Sends one round of questions and takes answers until the device attributes come or
// the window closes, the link served meanwhile.
void AskCaller(CallerLink& link, const std::string& queries, int window_ms, CallerProbe& probe) {
    static constexpr int kLookMs = 50;
    const terminal::ProbeIo io{
        [&link](std::string_view bytes) { link.write(bytes); },
        [&link](std::string& into, int wait_ms) {
            link.flush();
            link.read(into, std::min(wait_ms, kLookMs));
        },
        [&link] { return link.lost(); },
    };
    terminal::ReplyParser parser(terminal::ReplyParser::Keys::kCounted);
    std::vector<terminal::TerminalReply> replies;
    probe.answered = false;
    terminal::ExchangeQueries(queries, parser, io, terminal::SteadyNowMs() + window_ms, nullptr,
                              replies);
    SummarizeCallerReplies(replies, probe);
}

// The caller's screen from the top, blank, the cursor out of sight, and no wrap: CTerm
// wraps as soon as column 80 is written, and column 80 of the last row would scroll.
constexpr char kTakeScreen[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l\x1b[?7l";
constexpr char kWrapBack[] = "\x1b[?7h";
// A signal that ends the door mid-show gives the caller's terminal its modes back: any
// string in progress ended, colours, cursor and autowrap, and CTerm its palette and its
// status row.
constexpr char kEmergencyModes[] = "\x1b\\\x1b[0m\x1b[?25h\x1b[?7h";
constexpr char kEmergencyCtermModes[] = "\x1b]104\x1b\\\x1b[1$~";

}  // namespace

std::unique_ptr<DoorPresenter> DoorPresenter::open(pc::Machine& machine, CallerLink& link,
                                                   const DoorCaller& caller, std::string& error) {
    std::unique_ptr<DoorPresenter> presenter(new DoorPresenter(machine, link, caller));
    DoorPresenter& p = *presenter;
    CallerProbe probe;
    probe.utf8_asked = caller.ask_utf8 && caller.drop.ansi;
    if (caller.drop.ansi)
        AskCaller(link, FirstProbeQueries(probe.utf8_asked), caller.reply_window_ms, probe);
    if (probe.cterm_revision >= 0)
        AskCaller(link, CtermProbeQueries(probe.cterm_revision >= terminal::kCtermAudioRevision),
                  caller.reply_window_ms, probe);
    if (link.lost()) {
        error = "the caller hung up";
        p.hung_up_ = true;
        p.released_ = true;
        return nullptr;
    }
    p.terminal_ = ChooseCallerTerminal(probe, caller.drop);
    int columns = 0, rows = 0;
    CallerScreenSize(probe, link.window_columns(), link.window_rows(), caller.drop, columns, rows);
    if (const auto reason = CallerCannotSee(caller.drop, columns, rows)) {
        // Nothing more is sent: no picture follows, and a terminal without ANSI gets the
        // plain line alone.
        p.released_ = true;
        std::string message;
        if (caller.drop.ansi) message = "\x1b[H\x1b[0m";
        if (p.terminal_.ways().status_row) message += "\x1b[1$~";
        message += "\r\n" + *reason + "\r\n";
        link.write(message);
        link.drain(caller.reply_window_ms);
        // Boards clear the screen as soon as the door ends: time to read it.
        p.wait(kRefusalHoldMs, true, p.replies_.keys());
        error = "the caller's terminal cannot show it: " + *reason;
        return nullptr;
    }
    if (rows == kFewestCallerRows && caller.note)
        caller.note("the caller's screen has " + std::to_string(rows) +
                    " rows: the show's last row is left out");
    if (p.terminal_.song) p.start_song();
    p.setup_screen(rows);
    p.send(kTakeScreen);
    p.arm_emergency_bytes();
    p.pacing_ = machine.add_time_listener(&p);
    p.watching_ = machine.add_observer(&p);
    p.pacer_.advance(machine.clock().now_us());
    p.present();
    return presenter;
}

DoorPresenter::DoorPresenter(pc::Machine& machine, CallerLink& link, const DoorCaller& caller)
    : machine_(machine), link_(link), caller_(caller) {}

DoorPresenter::~DoorPresenter() {
    release();
}

void DoorPresenter::setup_screen(int rows) {
    encoder_ = terminal::ScreenEncoder(terminal_.mode, 1);
    encoder_.set_synchronized(terminal_.synchronized);
    encoder_.set_glyphs(terminal_.utf8 ? terminal::GlyphTable() : terminal::GlyphTable::cp437());
    encoder_.set_bright_sticks(terminal_.bright_sticks);
    if (rows == kFewestCallerRows) encoder_.set_rows_shown(rows);
    encoder_.set_palette_sequences(terminal_.ways().palette_sequences);
}

int64_t DoorPresenter::next_due_us() const {
    const int64_t look_us = pacer_.next_look_us(machine_.vga());
    // A song joined late starts on its chunk's moment.
    const int64_t queue_us = song_ ? song_->next_queue_us() : -1;
    return queue_us >= 0 ? std::min(look_us, queue_us) : look_us;
}

void DoorPresenter::run_due(int64_t now_us) {
    pacer_.advance(now_us);
    if (released_) return;
    service();
    if (hung_up_) return;
    feed_song(now_us);
    present();
}

void DoorPresenter::service() {
    std::string input;
    link_.read(input, 0);
    std::vector<terminal::TerminalReply> replies;
    replies_.feed(input, replies);
    if (!replies.empty()) take_late_replies(replies);
    link_.flush();
    if (link_.lost() && !hung_up_) {
        hung_up_ = true;
        machine_.request_termination(SIGHUP);
    }
}

void DoorPresenter::take_late_replies(const std::vector<terminal::TerminalReply>& replies) {
    if (terminal_.cterm()) return;
    for (const terminal::TerminalReply& reply : replies) {
        // The first round's late answers count too (synchronized output among them).
        SummarizeCallerReplies({reply}, late_probe_);
        if (!late_cterm_asked_) {
            if (reply.kind != terminal::TerminalReply::Kind::kDeviceAttributes ||
                reply.cterm_revision < 0)
                continue;
            // CTerm, answering after the window: its own questions now, the song after.
            late_cterm_asked_ = true;
            late_probe_.answered = false;
            send(CtermProbeQueries(reply.cterm_revision >= terminal::kCtermAudioRevision));
            continue;
        }
        if (late_probe_.answered) {
            become_cterm();
            return;
        }
    }
}

void DoorPresenter::become_cterm() {
    const bool utf8 = terminal_.utf8;
    terminal_ = ChooseCallerTerminal(late_probe_, caller_.drop);
    terminal_.utf8 = terminal_.utf8 && utf8;
    setup_screen(late_probe_.rows == kFewestCallerRows ? kFewestCallerRows : pc::kTextRows);
    std::string why;
    if (!terminal_.song) {
        why = late_probe_.cterm_revision >= terminal::kCtermAudioRevision
                  ? "it has no audio decoder"
                  : "its revision plays no audio";
    } else if (music_stopped_) {
        terminal_.song = false;
        why = "the song is over";
    } else {
        start_song();
        // Joined on the next chunk's start, in time with the show.
        if (music_start_us_ >= 0) song_->start(music_start_us_, machine_.clock().now_us());
    }
    const auto joined_s = [this] {
        return std::to_string(static_cast<int64_t>(song_->join_chunk()) * kSongChunkFrames /
                              kSongRateHz);
    };
    if (caller_.note)
        caller_.note("the caller's terminal answered as CTerm after the reply window: " +
                     (why.empty() ? "the song from " + joined_s() + " s on" : "no song, " + why));
    send(kTakeScreen);
    arm_emergency_bytes();
}

void DoorPresenter::arm_emergency_bytes() {
    std::string bytes = kEmergencyModes;
    if (terminal_.cterm()) bytes += kEmergencyCtermModes;
    link_.set_emergency_bytes(bytes);
}

void DoorPresenter::start_song() {
    SongLink link{[this](std::string_view bytes) { send(bytes); },
                  [this] { return link_.pending_bytes(); },
                  [this] { return link_.bytes_queued(); }};
    song_ = std::make_unique<CtermAudio>(std::make_unique<SongChunks>(SongCachePath()),
                                         std::move(link), caller_.wait_for_caller);
    song_->set_note(caller_.note);
}

void DoorPresenter::send(std::string_view bytes) {
    link_.write(bytes);
    if (caller_.wait_for_caller) {
        // On the virtual clock nothing is late: the caller is waited for.
        while (!link_.lost() && link_.pending_bytes() > 0) link_.drain(1000);
    }
}

void DoorPresenter::present() {
    if (link_.pending_bytes() > kFrameBacklogBytes) return;
    pc::Frame frame;
    if (!pacer_.take_if_changed(machine_.vga(), frame)) return;
    std::string bytes;
    encoder_.encode(frame, bytes);
    if (!bytes.empty()) send(bytes);
}

void DoorPresenter::feed_song(int64_t now_us) {
    if (song_) song_->feed(now_us);
}

void DoorPresenter::on_event(pc::EventReport report) {
    if (released_) return;
    const int64_t now_us = machine_.clock().now_us();
    if (report.event == pc::ShowEvent::kMusicStart && music_start_us_ < 0) {
        music_start_us_ = now_us;
        if (song_) song_->start(now_us, now_us);
    } else if (report.event == pc::ShowEvent::kMusicStop) {
        music_stopped_ = true;
        if (song_) song_->stop();
    }
}

void DoorPresenter::release() {
    if (released_) return;
    released_ = true;
    link_.set_emergency_bytes("");
    keys_at_release_ = replies_.keys();
    pacing_.reset();
    watching_.reset();
    if (link_.lost()) return;
    std::string bytes;
    const bool song_sent = song_ && song_->sent();
    // A show stopped before its music ended stops the song now.
    if (song_sent && !music_stopped_) bytes += FlushCommand();
    const pc::Frame frame = pc::SampleFrame(machine_.vga());
    if (terminal_.cterm()) {
        // The caller's palette back, the closing line again in 24-bit colour so it stays
        // exact, and the status row back to the status line.
        bytes += encoder_.hand_back(frame, terminal::ColorMode::kTruecolor, "\x1b]104\x1b\\");
        bytes += "\x1b[1$~";
    } else {
        bytes += encoder_.hand_back(frame, std::nullopt, "");
    }
    bytes += kWrapBack;
    link_.write(bytes);
    link_.drain(1000);
    if (song_sent && music_stopped_ && !song_->failed()) finish_song();
}

void DoorPresenter::finish_song() {
    const auto now_us = [this] { return machine_.clock().now_us(); };
    constexpr int kLookMs = 100;
    constexpr int64_t kLimitUs = int64_t{kSongEndLimitMs} * 1000;
    // The rest of the song (its fade outlasts the show) as the link takes it, while there
    // is time for it to play.
    const int64_t send_limit_us = std::max(song_->song_end_us(), now_us()) + kLimitUs;
    while (!link_.lost() && !song_->all_queued() && now_us() < send_limit_us) {
        song_->feed(now_us());
        if (song_->all_queued()) break;
        if (link_.pending_bytes() == 0) {
            song_->wait_for_chunk();
        } else {
            link_.drain(kLookMs);
        }
    }
    link_.drain(1000);
    if (link_.lost() || song_->failed()) return;
    // On the virtual clock the song is not played here: nothing to wait for.
    bool played_out = caller_.wait_for_caller;
    if (!song_->all_queued()) {
        played_out = true;  // as far as it goes: the rest is not waited for
        if (caller_.note) caller_.note("the caller did not take the rest of the song in time");
    }
    // The Flush once the terminal says its channel is still: sooner it would cut the end.
    // Asked from the song's end by the door's clock on, every kChannelAskMs, until the limit.
    const int64_t limit_us = std::max(song_->play_end_us(), now_us()) + kLimitUs;
    int64_t ask_us = song_->play_end_us();
    std::vector<terminal::TerminalReply> replies;
    while (!played_out && !link_.lost() && now_us() < limit_us) {
        if (now_us() >= ask_us) {
            link_.write(ChannelStateQuery());
            ask_us = now_us() + int64_t{kChannelAskMs} * 1000;
        }
        std::string input;
        const int64_t wait_us = std::min(ask_us, limit_us) - now_us();
        link_.read(input, static_cast<int>(std::clamp<int64_t>(wait_us / 1000, 0, kLookMs)));
        replies.clear();
        replies_.feed(input, replies);
        for (const terminal::TerminalReply& reply : replies)
            if (reply.kind == terminal::TerminalReply::Kind::kAudioChannel &&
                reply.index == kSongChannel && !reply.present)
                played_out = true;
        link_.flush();
    }
    if (link_.lost()) return;
    if (!played_out && caller_.note)
        caller_.note("the caller's terminal did not say its song was over within " +
                     std::to_string(kSongEndLimitMs / 1000) + " s of its end: the Flush came then");
    link_.write(FlushCommand());
    link_.drain(1000);
}

void DoorPresenter::hold(int max_ms) {
    if (max_ms > 0 && !link_.lost()) wait(max_ms, true, keys_at_release_);
}

void DoorPresenter::wait(int max_ms, bool until_key, size_t keys_mark) {
    const int64_t deadline_ms = terminal::SteadyNowMs() + max_ms;
    std::vector<terminal::TerminalReply> ignored;
    while (!link_.lost() && !(until_key && replies_.keys() > keys_mark)) {
        const int64_t left_ms = deadline_ms - terminal::SteadyNowMs();
        if (left_ms <= 0) break;
        std::string input;
        link_.read(input, static_cast<int>(std::min<int64_t>(left_ms, 100)));
        replies_.feed(input, ignored);
        link_.flush();
    }
}

}  // namespace door
