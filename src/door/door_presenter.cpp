#include "door/door_presenter.h"

#include <signal.h>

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
    CallerReplyParser parser;
    std::vector<CallerReply> replies;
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

constexpr int kSongChannel = 2;
constexpr int kSongSlots = 2;
// Chunks sent ahead of the one playing: the next is always in the terminal's queue.
constexpr size_t kChunksAhead = 2;

}  // namespace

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
                                                   const DropFile& drop, int reply_window_ms,
                                                   bool wait_for_caller, std::string& error) {
    std::unique_ptr<DoorPresenter> presenter(new DoorPresenter(machine, link, wait_for_caller));
    DoorPresenter& p = *presenter;
    CallerProbe probe;
    if (drop.ansi) AskCaller(link, FirstProbeQueries(), reply_window_ms, probe);
    if (probe.cterm_revision >= 0)
        AskCaller(link, CtermProbeQueries(probe.cterm_revision >= kCtermAudioRevision),
                  reply_window_ms, probe);
    if (link.lost()) {
        error = "the caller hung up";
        p.hung_up_ = true;
        return nullptr;
    }
    p.terminal_ = ChooseCallerTerminal(probe, drop);
    int columns = 0, rows = 0;
    CallerScreenSize(probe, link.window_columns(), link.window_rows(), drop, columns, rows);
    if (const auto reason = CallerCannotSee(drop, columns, rows)) {
        std::string message = "\x1b[H\x1b[0m";
        if (p.terminal_.cterm) message += "\x1b[1$~";
        message += "\r\n" + *reason + "\r\n";
        link.write(message);
        link.drain(reply_window_ms);
        error = "the caller's terminal cannot show it: " + *reason;
        return nullptr;
    }
    if (p.terminal_.song) p.song_ = std::make_unique<SongChunks>(SongCachePath());
    p.encoder_ = ScreenEncoder(p.terminal_.mode, 1);
    p.encoder_.set_synchronized(p.terminal_.synchronized);
    p.encoder_.set_glyphs(p.terminal_.utf8 ? GlyphTable() : GlyphTable::cp437());
    if (p.terminal_.cterm) p.encoder_.set_palette_sequences(PaletteSequences::kOsc4Packed);
    // The caller's screen from the top, blank, the cursor out of sight.
    p.send("\x1b[0m\x1b[2J\x1b[H\x1b[?25l");
    p.pacing_ = machine.add_time_listener(&p);
    p.watching_ = machine.add_observer(&p);
    p.pacer_.advance(machine.clock().now_us());
    p.present();
    return presenter;
}

DoorPresenter::DoorPresenter(pc::Machine& machine, CallerLink& link, bool wait_for_caller)
    : machine_(machine), link_(link), wait_for_caller_(wait_for_caller) {}

DoorPresenter::~DoorPresenter() {
    release();
}

int64_t DoorPresenter::next_due_us() const {
    return pacer_.next_look_us(machine_.vga());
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
    std::vector<CallerReply> ignored;
    replies_.feed(input, ignored);
    link_.flush();
    if (link_.lost() && !hung_up_) {
        hung_up_ = true;
        machine_.request_termination(SIGHUP);
    }
}

void DoorPresenter::send(std::string_view bytes) {
    link_.write(bytes);
    if (wait_for_caller_) {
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
    if (!song_ || song_stopped_) return;
    // Which chunk plays now: none before the song starts.
    size_t playing = 0;
    if (song_start_us_ >= 0)
        playing = static_cast<size_t>((now_us - song_start_us_) * kSongRateHz / 1'000'000 /
                                      kSongChunkFrames);
    const size_t wanted = playing + kChunksAhead;
    while (chunks_loaded_ < wanted) {
        if (wait_for_caller_)
            while (song_->available() <= chunks_loaded_ && !song_->complete())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (chunks_loaded_ >= song_->available()) break;
        // A slot is free again once its chunk is queued.
        if (chunks_loaded_ >= chunks_queued_ + kSongSlots) break;
        const std::string chunk = song_->chunk(chunks_loaded_);
        if (chunk.empty()) {
            // A cache gone bad under us: silence from here rather than garbage.
            song_stopped_ = true;
            return;
        }
        send(LoadBlobCommand(static_cast<int>(chunks_loaded_ % kSongSlots), chunk));
        ++chunks_loaded_;
        if (song_start_us_ >= 0) {
            send(QueueCommand(static_cast<int>(chunks_queued_ % kSongSlots)));
            ++chunks_queued_;
        }
    }
}

void DoorPresenter::on_event(pc::EventReport report) {
    if (!song_ || released_) return;
    if (report.event == pc::ShowEvent::kMusicStart && song_start_us_ < 0) {
        song_start_us_ = machine_.clock().now_us();
        feed_song(song_start_us_);
        // What was loaded before the start plays from this frame on, back to back.
        while (chunks_queued_ < chunks_loaded_) {
            send(QueueCommand(static_cast<int>(chunks_queued_ % kSongSlots)));
            ++chunks_queued_;
        }
    } else if (report.event == pc::ShowEvent::kMusicStop && !song_stopped_) {
        song_stopped_ = true;
        if (song_start_us_ >= 0) send(FlushCommand());
    }
}

void DoorPresenter::release() {
    if (released_) return;
    released_ = true;
    pacing_.reset();
    watching_.reset();
    if (link_.lost()) return;
    std::string bytes;
    if (song_ && song_start_us_ >= 0 && !song_stopped_) bytes += FlushCommand();
    const pc::Frame frame = pc::SampleFrame(machine_.vga());
    if (terminal_.cterm) {
        // The caller's palette back, the closing line again in 24-bit colour so it stays
        // exact, and the status row back to the status line.
        bytes += encoder_.hand_back(frame, ColorMode::kTruecolor, "\x1b]104\x1b\\");
        bytes += "\x1b[1$~";
    } else {
        bytes += encoder_.hand_back(frame, std::nullopt, "");
    }
    link_.write(bytes);
    link_.drain(1000);
}

}  // namespace frontend
