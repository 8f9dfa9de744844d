#pragma once
// The song for a caller's terminal: rendered as the recorder renders it (the show on the
// virtual clock, our own player, fade included) at 44,100 Hz, cut into chunks of a few
// seconds, each a FLAC file of its own (lossless, through libsndfile) in base64, ready
// for CTerm's LoadBlob. Rendering runs on a thread of its own and is far quicker than
// the song plays, so the first chunks are there at once and every later one in time.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pc {
class Machine;
}

namespace door {

inline constexpr int kSongRateHz = 44'100;
inline constexpr int kSongChunkFrames = 3 * kSongRateHz;

// `mono` as a 16-bit mono FLAC file at `rate_hz`; empty when libsndfile fails.
std::string EncodeFlac(const int16_t* mono, int frames, int rate_hz);

// RFC 4648 base64, with padding, no line breaks.
std::string Base64(std::string_view bytes);

// Where the song is kept for the next caller's door: $VELVET1_DOOR_CACHE, or the cache
// directory systemd gives the service ($CACHE_DIRECTORY), or $XDG_CACHE_HOME/velvet1, or
// ~/.cache/velvet1; named after the program file's size and time, so that another build
// renders its own. Empty where there is none.
std::string SongCachePath();

// The cache is shared between doors, so it must be the door's own: another user who
// could put a file there could send it to a caller, or have the door write through a
// link. The rules, as functions of what stat says, for `user` (the effective user):
// why a directory is not used as the cache (null: it is), why a file in it is not read.
std::optional<std::string> CacheDirectoryRefusal(const struct stat& status, uid_t user);
std::optional<std::string> CacheFileRefusal(const struct stat& status, uid_t user);
// A link named as the cache directory is followed only where the user or root made it
// (systemd makes one, as root, to the directory of a dynamic user).
bool CacheLinkTrusted(const struct stat& status, uid_t user);

// The directory of `cache_path` opened as the cache, following one trusted link at most;
// -1 with the reason in `refusal` (empty where the path names no directory at all).
int OpenSongCacheDirectory(const std::string& cache_path, std::string& refusal);

class SongChunks {
  public:
    // Reads the song from `cache_path` where it holds a complete one; else starts
    // rendering, and keeps the result there for the next door (empty: nowhere). A cache
    // directory or file the rules refuse is neither read nor written.
    explicit SongChunks(const std::string& cache_path);
    // Stops rendering where it is.
    ~SongChunks();
    SongChunks(const SongChunks&) = delete;
    SongChunks& operator=(const SongChunks&) = delete;

    // Chunks done so far, and whether there will be no more.
    size_t available() const;
    // Waits until `count` chunks are done, or there will be no more.
    void wait_for(size_t count) const;
    bool complete() const { return complete_.load(); }
    bool failed() const { return failed_.load(); }
    // The song came from the cache.
    bool cached() const { return cache_fd_ >= 0; }
    // Chunk `index` (< available()) in base64.
    std::string chunk(size_t index) const;

  private:
    bool load_cache();
    void store_cache() const;
    void render();
    void take(const int16_t* mono, int frames);
    void emit();

    std::vector<int16_t> pending_;
    mutable std::mutex mutex_;
    mutable std::condition_variable chunk_done_;  // a chunk was added, or the song is complete
    int cache_directory_fd_ = -1;                 // the trusted cache directory, or -1
    std::string cache_directory_;                 // its path, for the exit cleanup
    std::string cache_name_;                      // the file's name in it
    std::vector<std::string> chunks_;             // rendered here
    // Read from the cache: the file, and each chunk's place in it.
    int cache_fd_ = -1;
    std::vector<std::pair<int64_t, int64_t>> cached_;
    std::atomic<bool> complete_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    std::mutex machine_mutex_;
    pc::Machine* machine_ = nullptr;  // the rendering machine, while it runs
    std::thread thread_;
};

}  // namespace door
