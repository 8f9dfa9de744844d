#include "door/cterm_audio.h"

#include <algorithm>
#include <cstdint>

namespace door {

namespace {

// Chunks sent ahead of the one playing: the next is always in the terminal's queue.
constexpr size_t kChunksAhead = 2;

int64_t FramesToUs(int64_t frames) {
    return frames * 1'000'000 / kSongRateHz;
}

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

std::string ChannelStateQuery() {
    return "\x1b[=7;" + std::to_string(kSongChannel) + "n";
}

CtermAudio::CtermAudio(std::unique_ptr<SongChunks> song, SongLink link, bool wait_for_chunks)
    : song_(std::move(song)), link_(std::move(link)), wait_for_chunks_(wait_for_chunks) {}

int64_t CtermAudio::chunk_start_us(size_t chunk) const {
    return song_start_us_ + FramesToUs(static_cast<int64_t>(chunk) * kSongChunkFrames);
}

void CtermAudio::start(int64_t music_start_us, int64_t now_us) {
    if (song_start_us_ >= 0) return;
    song_start_us_ = music_start_us;
    if (now_us > music_start_us) {
        // Joined on the next chunk's start, in time with the show.
        const int64_t played_frames = (now_us - music_start_us) * kSongRateHz / 1'000'000;
        join_chunk_ = static_cast<size_t>(played_frames / kSongChunkFrames) + 1;
        loaded_ = queued_ = join_chunk_;
    }
    // What was loaded before the start plays from this moment on, back to back.
    feed(now_us);
}

int64_t CtermAudio::song_end_us() const {
    return chunk_start_us(song_->available());
}

bool CtermAudio::all_queued() const {
    return failed_ || (song_->complete() && queued_ >= song_->available());
}

int64_t CtermAudio::next_queue_us() const {
    if (song_start_us_ < 0 || stopped_ || queued_ >= loaded_ || queued_ != join_chunk_) return -1;
    return chunk_start_us(join_chunk_);
}

void CtermAudio::rejoin(int64_t now_us) {
    const int64_t played_frames = (now_us - song_start_us_) * kSongRateHz / 1'000'000;
    join_chunk_ = static_cast<size_t>(played_frames / kSongChunkFrames) + 1;
    loaded_ = queued_ = join_chunk_;
    undelivered_.clear();
    flush_before_join_ = true;
    ++rejoins_;
    if (note_)
        note_("the caller fell behind the song: it starts again " +
              std::to_string(FramesToUs(static_cast<int64_t>(join_chunk_) * kSongChunkFrames) /
                             1'000'000) +
              " s in");
}

void CtermAudio::rejoin_if_behind(int64_t now_us) {
    if (stopped_ || song_start_us_ < 0) return;
    take_delivered(now_us);
    // A chunk whose moment has passed before it could even be loaded (the bound held
    // the song back): once the caller reads again, the song starts again on the next
    // chunk's moment rather than late.
    if (loaded_ == queued_ && now_us > chunk_start_us(loaded_) &&
        link_.pending_bytes() < kSongBacklogBytes)
        rejoin(now_us);
}

void CtermAudio::take_delivered(int64_t now_us) {
    const uint64_t taken = link_.bytes_sent() - link_.pending_bytes();
    while (!undelivered_.empty() && undelivered_.front().end_byte <= taken) {
        const QueueSent queue = undelivered_.front();
        undelivered_.pop_front();
        const int64_t start_us = std::max(play_end_us_, now_us);
        play_end_us_ = start_us + FramesToUs(queue.frames);
        if (!stopped_ && start_us > chunk_start_us(queue.chunk) + kSongLateUs) {
            rejoin(now_us);
            return;
        }
    }
}

void CtermAudio::feed(int64_t now_us) {
    if (failed_) return;
    rejoin_if_behind(now_us);
    // Which chunk plays now: none before the song starts; all of them once it is over.
    size_t playing = join_chunk_;
    if (stopped_) {
        playing = SIZE_MAX - kChunksAhead;
    } else if (song_start_us_ >= 0 && now_us > song_start_us_) {
        playing = static_cast<size_t>((now_us - song_start_us_) * kSongRateHz / 1'000'000 /
                                      kSongChunkFrames);
    }
    const size_t wanted = playing + kChunksAhead;
    while (loaded_ < wanted) {
        if (wait_for_chunks_) song_->wait_for(loaded_ + 1);
        if (loaded_ >= song_->available()) break;
        // A slot is free again once its chunk is queued.
        if (loaded_ >= queued_ + kSongSlots) {
            queue_loaded(now_us);
            if (loaded_ >= queued_ + kSongSlots) break;
        }
        if (link_.pending_bytes() >= kSongBacklogBytes) break;
        const std::string chunk = song_->chunk(loaded_);
        if (chunk.empty()) {
            // A cache gone bad under us: silence from here rather than garbage.
            failed_ = true;
            return;
        }
        link_.send(LoadBlobCommand(static_cast<int>(loaded_ % kSongSlots), chunk));
        const int64_t frames = FlacFrames(chunk);
        slot_frames_[loaded_ % kSongSlots] = frames > 0 ? frames : kSongChunkFrames;
        ++loaded_;
    }
    queue_loaded(now_us);
}

void CtermAudio::queue_loaded(int64_t now_us) {
    if (song_start_us_ < 0) return;
    while (queued_ < loaded_) {
        // The terminal plays a chunk as soon as it is queued behind nothing: the first
        // of a song joined late waits for its moment.
        if (queued_ == join_chunk_ && !stopped_ && now_us < chunk_start_us(join_chunk_)) return;
        if (flush_before_join_) {
            // What the terminal got late of the song before is still queued there, out of
            // time with the show: stopped, so the joined chunk plays on its moment.
            link_.send(FlushCommand());
            play_end_us_ = now_us;
            flush_before_join_ = false;
        }
        link_.send(QueueCommand(static_cast<int>(queued_ % kSongSlots)));
        undelivered_.push_back({link_.bytes_sent(), queued_, slot_frames_[queued_ % kSongSlots]});
        ++queued_;
    }
    take_delivered(now_us);
}

}  // namespace door
