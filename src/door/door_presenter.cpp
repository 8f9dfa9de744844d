#include "door/door_presenter.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace frontend {

namespace {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sends one round of questions and takes answers until the device attributes come or
// the window closes.
void AskCaller(CallerLink& link, const std::string& queries, int window_ms, CallerProbe& probe) {
    link.write(queries);
    ReplyParser parser(ReplyParser::Keys::kCounted);
    std::vector<TerminalReply> replies;
    const int64_t deadline_ms = SteadyNowMs() + window_ms;
    probe.answered = false;
    while (!probe.answered && !link.lost()) {
        const int64_t left_ms = deadline_ms - SteadyNowMs();
        if (left_ms <= 0) break;
        link.flush();
        std::string input;
        link.read(input, static_cast<int>(std::min<int64_t>(left_ms, 50)));
        replies.clear();
        parser.feed(input, replies);
        SummarizeCallerReplies(replies, probe);
    }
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

constexpr int kSongChannel = 2;
// Chunks sent ahead of the one playing: the next is always in the terminal's queue.
constexpr size_t kChunksAhead = 2;

}  // namespace

int64_t FlacFrames(std::string_view base64) {
    // "fLaC", the block header, then the stream info: its total samples are the low 36
    // bits of bytes 21-25 of the file.
    constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : base64.substr(0, 36)) {
        const size_t value = kDigits.find(c);
        if (value == std::string_view::npos) return 0;
        group = group << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    if (bytes.size() < 26 || bytes.compare(0, 4, "fLaC") != 0) return 0;
    const auto byte = [&bytes](size_t i) {
        return static_cast<int64_t>(static_cast<uint8_t>(bytes[i]));
    };
    return (byte(21) & 0x0F) << 32 | byte(22) << 24 | byte(23) << 16 | byte(24) << 8 | byte(25);
}

std::string LoadBlobCommand(int slot, std::string_view base64) {
    std::string command = "\x1b_SyncTERM:A;LoadBlob;S=" + std::to_string(slot) + ";";
    command += base64;
    command += "\x1b\\";
    return command;
}

std::string QueueCommand(int slot) {
    return "\x1b_SyncTERM:A;Queue;C=" + std::to_string(kSongChannel) +
           ";S=" + std::to_string(slot) + "\x1b\\";
}

std::string FlushCommand() {
    return "\x1b_SyncTERM:A;Flush;C=" + std::to_string(kSongChannel) + "\x1b\\";
}

std::unique_ptr<DoorPresenter> DoorPresenter::open(pc::Machine& machine, CallerLink& link,
                                                   const DoorCaller& caller, std::string& error) {
    std::unique_ptr<DoorPresenter> presenter(new DoorPresenter(machine, link, caller));
    DoorPresenter& p = *presenter;
    CallerProbe probe;
    probe.utf8_asked = caller.ask_utf8 && caller.drop.ansi;
    if (caller.drop.ansi)
        AskCaller(link, FirstProbeQueries(probe.utf8_asked), caller.reply_window_ms, probe);
    if (probe.cterm_revision >= 0)
        AskCaller(link, CtermProbeQueries(probe.cterm_revision >= kCtermAudioRevision),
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
        if (p.terminal_.cterm) message += "\x1b[1$~";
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
    if (p.terminal_.song) p.song_ = std::make_unique<SongChunks>(SongCachePath());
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
    encoder_ = ScreenEncoder(terminal_.mode, 1);
    encoder_.set_synchronized(terminal_.synchronized);
    encoder_.set_glyphs(terminal_.utf8 ? GlyphTable() : GlyphTable::cp437());
    encoder_.set_bright_sticks(terminal_.bright_sticks);
    if (rows == kFewestCallerRows) encoder_.set_rows_shown(rows);
    if (terminal_.cterm) encoder_.set_palette_sequences(PaletteSequences::kOsc4Packed);
}

int64_t DoorPresenter::next_due_us() const {
    const int64_t look_us = pacer_.next_look_us(machine_.vga());
    // A song joined late starts on its chunk's moment.
    if (song_ && chunks_queued_ < chunks_loaded_ && song_start_us_ >= 0)
        return std::min(look_us, chunk_start_us(chunks_queued_));
    return look_us;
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
    std::vector<TerminalReply> replies;
    replies_.feed(input, replies);
    if (!replies.empty()) take_late_replies(replies);
    link_.flush();
    if (link_.lost() && !hung_up_) {
        hung_up_ = true;
        machine_.request_termination(SIGHUP);
    }
}

void DoorPresenter::take_late_replies(const std::vector<TerminalReply>& replies) {
    if (terminal_.cterm) return;
    for (const TerminalReply& reply : replies) {
        // The first round's late answers count too (synchronized output among them).
        SummarizeCallerReplies({reply}, late_probe_);
        if (!late_cterm_asked_) {
            if (reply.kind != TerminalReply::Kind::kDeviceAttributes || reply.cterm_revision < 0)
                continue;
            // CTerm, answering after the window: its own questions now, the song after.
            late_cterm_asked_ = true;
            late_probe_.answered = false;
            send(CtermProbeQueries(reply.cterm_revision >= kCtermAudioRevision));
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
        why = late_probe_.cterm_revision >= kCtermAudioRevision ? "it has no audio decoder"
                                                                : "its revision plays no audio";
    } else if (music_stopped_) {
        terminal_.song = false;
        why = "the song is over";
    } else {
        song_ = std::make_unique<SongChunks>(SongCachePath());
        if (music_start_us_ >= 0) {
            // Joined on the next chunk's start, in time with the show.
            song_start_us_ = music_start_us_;
            const int64_t played_frames =
                (machine_.clock().now_us() - song_start_us_) * kSongRateHz / 1'000'000;
            first_chunk_ = static_cast<size_t>(played_frames / kSongChunkFrames) + 1;
            chunks_loaded_ = chunks_queued_ = first_chunk_;
        }
    }
    if (caller_.note)
        caller_.note("the caller's terminal answered as CTerm after the reply window: " +
                     (why.empty() ? "the song from " + std::to_string(first_chunk_ * 3) + " s on"
                                  : "no song, " + why));
    send(kTakeScreen);
    arm_emergency_bytes();
}

void DoorPresenter::arm_emergency_bytes() {
    std::string bytes = kEmergencyModes;
    if (terminal_.cterm) bytes += kEmergencyCtermModes;
    link_.set_emergency_bytes(bytes);
}

int64_t DoorPresenter::chunk_start_us(size_t chunk) const {
    return song_start_us_ +
           static_cast<int64_t>(chunk) * kSongChunkFrames * 1'000'000 / kSongRateHz;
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
    if (!song_ || song_failed_) return;
    // Which chunk plays now: none before the song starts; all of them once it is over.
    size_t playing = first_chunk_;
    if (music_stopped_) {
        playing = SIZE_MAX - kChunksAhead;
    } else if (song_start_us_ >= 0 && now_us > song_start_us_) {
        playing = static_cast<size_t>((now_us - song_start_us_) * kSongRateHz / 1'000'000 /
                                      kSongChunkFrames);
    }
    const size_t wanted = playing + kChunksAhead;
    while (chunks_loaded_ < wanted) {
        if (caller_.wait_for_caller)
            while (song_->available() <= chunks_loaded_ && !song_->complete())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (chunks_loaded_ >= song_->available()) break;
        // A slot is free again once its chunk is queued.
        if (chunks_loaded_ >= chunks_queued_ + kSongSlots) {
            queue_loaded(now_us);
            if (chunks_loaded_ >= chunks_queued_ + kSongSlots) break;
        }
        const std::string chunk = song_->chunk(chunks_loaded_);
        if (chunk.empty()) {
            // A cache gone bad under us: silence from here rather than garbage.
            song_failed_ = true;
            return;
        }
        send(LoadBlobCommand(static_cast<int>(chunks_loaded_ % kSongSlots), chunk));
        const int64_t frames = FlacFrames(chunk);
        slot_frames_[chunks_loaded_ % kSongSlots] = frames > 0 ? frames : kSongChunkFrames;
        ++chunks_loaded_;
    }
    queue_loaded(now_us);
}

void DoorPresenter::queue_loaded(int64_t now_us) {
    if (song_start_us_ < 0) return;
    while (chunks_queued_ < chunks_loaded_) {
        // The terminal plays a chunk as soon as it is queued behind nothing: the first
        // of a song joined late waits for its moment.
        if (chunks_queued_ == first_chunk_ && !music_stopped_ &&
            now_us < chunk_start_us(first_chunk_))
            return;
        send(QueueCommand(static_cast<int>(chunks_queued_ % kSongSlots)));
        play_end_us_ = std::max(play_end_us_, now_us) +
                       slot_frames_[chunks_queued_ % kSongSlots] * 1'000'000 / kSongRateHz;
        ++chunks_queued_;
    }
}

void DoorPresenter::on_event(pc::EventReport report) {
    if (released_) return;
    const int64_t now_us = machine_.clock().now_us();
    if (report.event == pc::ShowEvent::kMusicStart && music_start_us_ < 0) {
        music_start_us_ = now_us;
        if (!song_) return;
        song_start_us_ = now_us;
        // What was loaded before the start plays from this frame on, back to back.
        feed_song(now_us);
    } else if (report.event == pc::ShowEvent::kMusicStop) {
        music_stopped_ = true;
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
    const bool song_sent = song_ && song_start_us_ >= 0 && chunks_queued_ > first_chunk_;
    // A show stopped before its music ended stops the song now.
    if (song_sent && !music_stopped_) bytes += FlushCommand();
    const pc::Frame frame = pc::SampleFrame(machine_.vga());
    if (terminal_.cterm) {
        // The caller's palette back, the closing line again in 24-bit colour so it stays
        // exact, and the status row back to the status line.
        bytes += encoder_.hand_back(frame, ColorMode::kTruecolor, "\x1b]104\x1b\\");
        bytes += "\x1b[1$~";
    } else {
        bytes += encoder_.hand_back(frame, std::nullopt, "");
    }
    bytes += kWrapBack;
    link_.write(bytes);
    link_.drain(1000);
    if (!song_sent || !music_stopped_ || song_failed_) return;
    // The rest of the song (its fade outlasts the show) queued, and the Flush once it has
    // played out: sooner it would cut the end.
    feed_song(machine_.clock().now_us());
    link_.drain(1000);
    if (!caller_.wait_for_caller) {
        // By when the terminal plays it, not when the show meant it: a Queue sent late
        // (a busy machine, a slow caller) moves the end on.
        const int64_t end_us = play_end_us_ + int64_t{kFlushMarginMs} * 1000;
        const int64_t left_ms = (end_us - machine_.clock().now_us()) / 1000;
        if (left_ms > 0) wait(static_cast<int>(left_ms), false, 0);
    }
    if (link_.lost()) return;
    link_.write(FlushCommand());
    link_.drain(1000);
}

void DoorPresenter::hold(int max_ms) {
    if (max_ms > 0 && !link_.lost()) wait(max_ms, true, keys_at_release_);
}

void DoorPresenter::wait(int max_ms, bool until_key, size_t keys_mark) {
    const int64_t deadline_ms = SteadyNowMs() + max_ms;
    std::vector<TerminalReply> ignored;
    while (!link_.lost() && !(until_key && replies_.keys() > keys_mark)) {
        const int64_t left_ms = deadline_ms - SteadyNowMs();
        if (left_ms <= 0) break;
        std::string input;
        link_.read(input, static_cast<int>(std::min<int64_t>(left_ms, 100)));
        replies_.feed(input, ignored);
        link_.flush();
    }
}

}  // namespace frontend
