#pragma once
// The song's upload to a caller's CTerm (SyncTERM) through its audio commands: each chunk
// loaded into one of two slots ahead of its moment and queued on one channel, which plays
// what is queued back to back. Never more of the song waits for the caller than a bound:
// one who stops reading gets the song again from the show's moment once they read, as a
// CTerm that answered late does. The end is known from the terminal itself: the channel
// is asked until it reports stopped, so the Flush cuts nothing.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "door/song_chunks.h"

namespace door {

inline constexpr int kSongChannel = 2;
// The terminal's sound slots the song's chunks take turns in.
inline constexpr int kSongSlots = 2;
// Song bytes the caller may have not taken yet, LoadBlobs and all: a few chunks, so a
// good link always has the next one, and a caller who stops reading holds no more.
inline constexpr size_t kSongBacklogBytes = 1024 * 1024;

// CTerm's audio APC commands, and the question about the song's channel (answered
// CSI = 7;2;1 n while it plays, CSI = 7;2;0 n once it is still).
std::string LoadBlobCommand(int slot, std::string_view base64);
std::string QueueCommand(int slot);
std::string FlushCommand();
std::string ChannelStateQuery();

// The frames of a FLAC file (in base64) from its stream info; 0 where it says none.
int64_t FlacFrames(std::string_view base64);

// Where the upload's bytes go.
struct SongLink {
    std::function<void(std::string_view)> send;
    // What was sent and the connection has not taken yet.
    std::function<size_t()> pending_bytes;
    // Every byte sent so far, as the connection counts them.
    std::function<uint64_t()> bytes_sent;
};

// A Queue that reaches the terminal this much after its chunk's moment finds the song
// behind the show: it starts again on the next chunk's moment.
inline constexpr int64_t kSongLateUs = 1'000'000;

class CtermAudio {
  public:
    // With `wait_for_chunks` (the virtual clock, where nothing is late), a chunk not yet
    // rendered is waited for; else it is sent once it is there.
    CtermAudio(std::unique_ptr<SongChunks> song, SongLink link, bool wait_for_chunks);

    // The show's music started at `music_start_us`: from `now_us` on, the song plays in
    // time with it. A start long past (a CTerm found late) joins on the next chunk.
    void start(int64_t music_start_us, int64_t now_us);
    // The show stopped its music: the rest of the song (its fade) is sent as the link
    // takes it, and plays to its end.
    void stop() { stopped_ = true; }

    // Loads and queues what is due at `now_us`, as far as the bound lets it.
    void feed(int64_t now_us);
    // When the next Queue waits for its moment (a song joined late); -1: none does.
    int64_t next_queue_us() const;
    // Waits until the next chunk to load is rendered, or there will be no more.
    void wait_for_chunk() const { song_->wait_for(loaded_ + 1); }
    // Where the song ends by the show's clock once it is all rendered (before: an
    // earlier moment, as far as it goes).
    int64_t song_end_us() const;

    // Some of the song was queued: there is something to Flush.
    bool sent() const { return song_start_us_ >= 0 && queued_ > join_chunk_; }
    // Every chunk of the song is loaded and queued.
    bool all_queued() const;
    // A cache gone bad: silence from there on.
    bool failed() const { return failed_; }
    // When the terminal ends what is queued by the door's clock: each Queue plays after
    // the one before, or at once where that one is over (a Queue the connection took
    // late).
    int64_t play_end_us() const { return play_end_us_; }
    // The chunk the caller's song starts (or started again) with, and whether the song
    // had to start again because the caller fell behind.
    size_t join_chunk() const { return join_chunk_; }
    int rejoins() const { return rejoins_; }
    // Where a rejoin is told (the board's log).
    void set_note(std::function<void(const std::string&)> note) { note_ = std::move(note); }

  private:
    int64_t chunk_start_us(size_t chunk) const;
    void rejoin(int64_t now_us);
    void rejoin_if_behind(int64_t now_us);
    void queue_loaded(int64_t now_us);
    // The Queues the connection has taken since the last look: each plays from then, or
    // after the one before; one that comes too late puts the song behind.
    void take_delivered(int64_t now_us);

    std::unique_ptr<SongChunks> song_;
    SongLink link_;
    bool wait_for_chunks_;
    int64_t song_start_us_ = -1;
    size_t join_chunk_ = 0;  // its Queue waits for its moment
    size_t loaded_ = 0;      // LoadBlob sent
    size_t queued_ = 0;      // Queue sent
    // Each slot's chunk length, from LoadBlob to its Queue.
    std::array<int64_t, kSongSlots> slot_frames_{};
    // Queues sent that the connection has not taken yet: where each ends in the bytes
    // sent, its chunk and its length.
    struct QueueSent {
        uint64_t end_byte;
        size_t chunk;
        int64_t frames;
    };
    std::deque<QueueSent> undelivered_;
    int64_t play_end_us_ = -1;
    bool stopped_ = false;
    bool failed_ = false;
    int rejoins_ = 0;
    bool flush_before_join_ = false;  // the song rejoined: what was queued before goes
    std::function<void(const std::string&)> note_;
};

}  // namespace door
