/*
 * Renders the show's song into base64 FLAC chunks, or serves them from a cache file that an
 * earlier run left. The constructor opens the cache directory and tries the file; if that fails, a
 * thread runs the show on a machine, whose recorded samples go through take() into pending_, are
 * cut and encoded by emit(), and land in chunks_. mutex_ guards chunks_, and machine_mutex_ the
 * pointer through which the destructor stops the show. A cache_fd_ of 0 or more means the chunks
 * come from the file and no thread was started, so readers then need no lock.
 */
#include "door/song_chunks.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "audio/song_recorder.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "process/exit_cleanup.h"
#include "process/runner.h"
#include "process/write_all.h"
#include "show/program.h"

namespace door {

namespace {

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// A position beyond the end is allowed, and Write() then fills the gap with zeros; one before the
// start is refused and leaves position alone.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : static_cast<sf_count_t>(file.bytes.size());
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
}

sf_count_t Read(void* destination, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    if (file.position >= size) return 0;
    const sf_count_t taken = std::min(count, size - file.position);
    std::memcpy(destination, file.bytes.data() + file.position, static_cast<size_t>(taken));
    file.position += taken;
    return taken;
}

sf_count_t Write(const void* source, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto end = static_cast<size_t>(file.position + count);
    // Grows the file only when needed: writing in the middle overwrites, as when the encoder goes
    // back to complete the FLAC header on closing.
    if (file.bytes.size() < end) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, source, static_cast<size_t>(count));
    file.position += count;
    return count;
}

sf_count_t Tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

}  // namespace

std::string EncodeFlac(const int16_t* mono, int frames, int rate_hz) {
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) return {};
    const bool written = sf_writef_short(sound, mono, frames) == frames;
    // sf_close() must run before the bytes are taken, since the encoder writes out its last data
    // there. It stands first in the test so that it also runs after a short write.
    if (sf_close(sound) != 0 || !written) return {};
    return file.bytes;
}

std::string Base64(std::string_view bytes) {
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte goes through uint8_t, or a negative char would be sign-extended over its
        // neighbours. "Man" makes 0x4D616E, whose four 6-bit parts give "TWFu".
        const uint32_t group = uint32_t(uint8_t(bytes[i])) << 16 |
                               uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 63];
    }
    // One or two bytes are left: "M" gives "TQ==" and "Ma" gives "TWE=", with the missing low bits
    // taken as zero.
    if (i < bytes.size()) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

namespace {

// The cache file: one header line, one line with each chunk's length, then the chunks.
constexpr char kCacheMagic[] = "velvet1-door-song";
// A length has at most 7 digits and a blank, so 1000 of them take up to 8000 bytes and fit the
// 16384 that load_cache() reads.
constexpr size_t kMaxCachedChunks = 1000;
constexpr int64_t kMaxChunkBytes = 4 * 1024 * 1024;

// Lets no blank, line break or control byte through to the terminal. It does not check the length
// or where '=' stands.
bool IsBase64(std::string_view text) {
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return false;
    return true;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string SongCachePath() {
    // The first variable that is set and not empty wins. The mkdir() calls below make one level
    // each and their results are not looked at: the directory often exists already, and one that
    // could not be made shows up when it is opened.
    std::string directory = Environment("VELVET1_DOOR_CACHE");
    if (directory.empty()) directory = Environment("CACHE_DIRECTORY");
    if (directory.empty() && !Environment("XDG_CACHE_HOME").empty())
        directory = Environment("XDG_CACHE_HOME") + "/velvet1";
    if (directory.empty() && !Environment("HOME").empty()) {
        ::mkdir((Environment("HOME") + "/.cache").c_str(), 0700);
        directory = Environment("HOME") + "/.cache/velvet1";
    }
    // systemd may give several directories, split by ':': the first is ours.
    directory = directory.substr(0, directory.find(':'));
    if (directory.empty()) return {};
    ::mkdir(directory.c_str(), 0700);
    struct stat program {};
    if (::stat("/proc/self/exe", &program) != 0) return {};
    return directory + "/song-" + std::to_string(kSongRateHz) + "-" +
           std::to_string(program.st_size) + "-" + std::to_string(program.st_mtime) + ".chunks";
}

std::optional<std::string> CacheDirectoryRefusal(const struct stat& status, uid_t user) {
    if (S_ISLNK(status.st_mode)) return "it is a link";
    if (!S_ISDIR(status.st_mode)) return "it is not a directory";
    if (status.st_uid != user)
        return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to it";
    return std::nullopt;
}

std::optional<std::string> CacheFileRefusal(const struct stat& status, uid_t user) {
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
    if (status.st_uid != user)
        return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    return std::nullopt;
}

bool CacheLinkTrusted(const struct stat& status, uid_t user) {
    return S_ISLNK(status.st_mode) && (status.st_uid == user || status.st_uid == 0);
}

// The returned descriptor is the caller's to close. The path is split into parent and name, and
// the name is opened, examined and read as a link relative to one open parent, so these steps look
// in the same directory even if the path changes meanwhile.
int OpenSongCacheDirectory(const std::string& cache_path, std::string& refusal) {
    refusal.clear();
    const size_t slash = cache_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return -1;
    std::string directory = cache_path.substr(0, slash);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // For "/var/cache/velvet1" the parent is "/var/cache" and the name "velvet1"; for "/velvet1"
    // the parent is "/", and for plain "velvet1" it is ".".
    const size_t name_at = directory.rfind('/');
    const std::string parent = name_at == std::string::npos ? "."
                               : name_at == 0               ? "/"
                                                            : directory.substr(0, name_at);
    const std::string name =
        name_at == std::string::npos ? directory : directory.substr(name_at + 1);
    const auto refuse = [&](const std::string& why) {
        refusal = "the song cache " + directory + " is not used (" + why + ")";
        return -1;
    };
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return refuse(std::strerror(errno));
    const uid_t user = ::geteuid();
    // A directory, not through a link (which Linux reports as ENOTDIR here).
    const auto open_directory = [parent_fd](const char* entry) {
        const int fd = ::openat(parent_fd, entry,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        // ENOTDIR stands for a link and for an ordinary file alike, so the entry is looked at once
        // more; ELOOP then tells the code below that it was a link.
        if (fd < 0 && errno == ENOTDIR &&
            ::fstatat(parent_fd, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode))
            errno = ELOOP;
        return fd;
    };
    int fd = open_directory(name.c_str());
    if (fd < 0 && errno == ELOOP) {
        // One link at most, and only one whose owner may be trusted.
        struct stat link {};
        if (::fstatat(parent_fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
            if (!CacheLinkTrusted(link, user)) {
                ::close(parent_fd);
                return refuse("it is a link made by another user (uid " +
                              std::to_string(link.st_uid) + ")");
            }
            char target[4096];
            // readlinkat() adds no terminating zero and cuts a long target silently, so a result
            // that fills the buffer is treated as a failure.
            const ssize_t length = ::readlinkat(parent_fd, name.c_str(), target, sizeof target);
            if (length > 0 && static_cast<size_t>(length) < sizeof target) {
                target[length] = '\0';
                // A relative target starts from the parent, just as the link itself would; an
                // absolute one ignores parent_fd. If the target is again a link, this fails with
                // ELOOP.
                fd = open_directory(target);
            } else {
                errno = ELOOP;
            }
        }
    }
    // Saved first, since close() may change errno.
    const int open_errno = errno;
    ::close(parent_fd);
    if (fd < 0) return refuse(std::strerror(open_errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return refuse(std::strerror(errno));
    }
    // Judged on the open descriptor, so the directory that was checked is the one that will be
    // used.
    if (const auto why = CacheDirectoryRefusal(status, user)) {
        ::close(fd);
        return refuse(*why);
    }
    return fd;
}

SongChunks::SongChunks(const std::string& cache_path) {
    if (!cache_path.empty()) {
        std::string refusal;
        cache_directory_fd_ = OpenSongCacheDirectory(cache_path, refusal);
        const size_t slash = cache_path.rfind('/');
        cache_name_ = cache_path.substr(slash + 1);
        cache_directory_ = slash == std::string::npos ? "." : cache_path.substr(0, slash);
    }
    if (cache_directory_fd_ >= 0 && load_cache()) {
        complete_.store(true);
        return;
    }
    // Started last, when the cache members that the thread uses are set.
    thread_ = process::StartWithSignalsHeld([this] { render(); });
}

bool SongChunks::load_cache() {
    // Neither a link followed nor a FIFO waited on: what is there must be our own file.
    const int fd = ::openat(cache_directory_fd_, cache_name_.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || CacheFileRefusal(status, ::geteuid())) {
        ::close(fd);
        return false;
    }
    char head[16384];
    // Read from offset 0, so a position in the stream is also a position in the file.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    std::istringstream lines(std::string(head, got > 0 ? static_cast<size_t>(got) : 0));
    std::string magic, lengths;
    int rate = 0, chunk_frames = 0;
    size_t count = 0;
    bool valid = static_cast<bool>(lines >> magic >> rate >> chunk_frames >> count) &&
                 magic == kCacheMagic && rate == kSongRateHz && chunk_frames == kSongChunkFrames &&
                 count > 0 && count <= kMaxCachedChunks && lines.get() == '\n' &&
                 std::getline(lines, lengths);
    std::vector<std::pair<int64_t, int64_t>> places;
    if (valid) {
        // The first chunk starts right after the line of lengths. If that is at 60 and the sizes
        // are 100 and 80, places gets (60, 100) and (160, 80), and the file must be 240 bytes
        // long.
        int64_t offset = static_cast<int64_t>(lines.tellg());
        std::istringstream sizes(lengths);
        for (size_t i = 0; i < count && valid; ++i) {
            int64_t size = 0;
            valid = static_cast<bool>(sizes >> size) && size > 0 && size <= kMaxChunkBytes;
            places.emplace_back(offset, size);
            offset += size;
        }
        // A file cut short (a full disk, a door killed while writing) is not used.
        valid = valid && offset == status.st_size;
    }
    if (!valid) {
        ::close(fd);
        return false;
    }
    // Set only after every check has passed, because this descriptor is what switches the readers
    // over to the file.
    cache_fd_ = fd;
    cached_ = std::move(places);
    return true;
}

// render() calls this with mutex_ held, which is why chunks_ is read without taking it; locking it
// here would deadlock.
void SongChunks::store_cache() const {
    if (cache_directory_fd_ < 0 || failed_.load() || chunks_.empty()) return;
    std::string bytes = std::string(kCacheMagic) + " " + std::to_string(kSongRateHz) + " " +
                        std::to_string(kSongChunkFrames) + " " + std::to_string(chunks_.size()) +
                        "\n";
    for (const std::string& chunk : chunks_) bytes += std::to_string(chunk.size()) + " ";
    bytes += "\n";
    for (const std::string& chunk : chunks_) bytes += chunk;
    // Written aside under a new name and renamed: a door reading it at the same time sees
    // all or nothing, and whatever had the name before is replaced, never written through.
    // A signal that ends the door meanwhile removes what was begun, as for every output.
    std::random_device random;
    std::string temporary;
    int fd = -1;
    process::ExitCleanup cleanup;
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        temporary =
            cache_name_ + ".new." + std::to_string(::getpid()) + "." + std::to_string(random());
        // Signals wait from the creation of the file until its cleanup is registered, so none can
        // end the door between the two and leave the file behind.
        const process::SignalsHeld held;
        fd = ::openat(cache_directory_fd_, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) cleanup = process::ExitCleanup::file(cache_directory_ + "/" + temporary);
    }
    if (fd < 0) return;
    bool written = process::WriteAll(fd, bytes.data(), bytes.size()) == 0;
    // close() comes first so that it runs even after a failed write; it may also report an error
    // of its own.
    written = ::close(fd) == 0 && written;
    if (!written || ::renameat(cache_directory_fd_, temporary.c_str(), cache_directory_fd_,
                               cache_name_.c_str()) != 0)
        ::unlinkat(cache_directory_fd_, temporary.c_str(), 0);
    cleanup.release();
}

SongChunks::~SongChunks() {
    if (cache_fd_ >= 0) ::close(cache_fd_);
    if (thread_.joinable()) {
        {
            // Setting stop_ and reading machine_ under one lock leaves two cases: the machine is
            // known and told here, or render() finds stop_ set when it registers the machine. The
            // join stays outside, as render() needs this lock to clear machine_.
            std::lock_guard lock(machine_mutex_);
            stop_.store(true);
            if (machine_) machine_->request_termination(SIGTERM);
        }
        thread_.join();
    }
    // Closed after the join, because store_cache() works in this directory on the thread.
    if (cache_directory_fd_ >= 0) ::close(cache_directory_fd_);
}

size_t SongChunks::available() const {
    if (cache_fd_ >= 0) return cached_.size();
    std::lock_guard lock(mutex_);
    return chunks_.size();
}

// May return with fewer than count chunks when rendering has ended, so callers still have to look
// at available().
void SongChunks::wait_for(size_t count) const {
    if (cache_fd_ >= 0) return;
    std::unique_lock lock(mutex_);
    chunk_done_.wait(lock, [&] { return chunks_.size() >= count || complete_.load(); });
}

std::string SongChunks::chunk(size_t index) const {
    if (cache_fd_ >= 0) {
        // at() throws std::out_of_range for an index that is too high. pread() takes its own
        // offset and moves no shared file position.
        const auto [offset, size] = cached_.at(index);
        std::string text(static_cast<size_t>(size), '\0');
        // What cannot be read whole, or is not base64, is sent as no chunk at all.
        if (::pread(cache_fd_, text.data(), text.size(), offset) != size || !IsBase64(text))
            return {};
        return text;
    }
    std::lock_guard lock(mutex_);
    // Returned as a copy made under the lock, since emit() may move the strings when it adds one.
    return chunks_.at(index);
}

void SongChunks::render() {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(pc::kShowProgramPath, {});
    machine.exit().output.set_dos_sink([](std::string_view) {});
    {
        audio::SongRecorder recorder(
            machine, kSongRateHz, [this](const int16_t* mono, int frames) { take(mono, frames); });
        {
            std::lock_guard lock(machine_mutex_);
            machine_ = &machine;
            // The destructor may have asked before the machine was known.
            if (stop_.load()) machine.request_termination(SIGTERM);
        }
        show::RunVelvet1(machine);
        {
            // The machine dies with this function, so the destructor must not find the pointer
            // after the show.
            std::lock_guard lock(machine_mutex_);
            machine_ = nullptr;
        }
        recorder.finish();
    }
    // The rest becomes a shorter last chunk. emit() takes mutex_ itself, so this has to come
    // before the lock below.
    if (!stop_.load() && !pending_.empty()) emit();
    std::lock_guard lock(mutex_);
    if (!stop_.load()) store_cache();
    // Set under mutex_ so that wait_for() cannot miss the change between its test and its sleep.
    // It is also set after a stop or a failure: it means no more chunks, not a whole song.
    complete_.store(true);
    chunk_done_.notify_all();
}

// In mono a frame is one sample. With nothing pending, 300,000 frames give two chunks of 132,300
// and leave 35,400 for the next call.
void SongChunks::take(const int16_t* mono, int frames) {
    pending_.insert(pending_.end(), mono, mono + frames);
    while (pending_.size() >= static_cast<size_t>(kSongChunkFrames) && !failed_.load()) emit();
}

// Encoding runs without mutex_, so readers wait only for the push at the end. pending_ has no lock
// and must stay with the rendering side.
void SongChunks::emit() {
    const int frames = static_cast<int>(std::min<size_t>(pending_.size(), kSongChunkFrames));
    const std::string flac = EncodeFlac(pending_.data(), frames, kSongRateHz);
    pending_.erase(pending_.begin(), pending_.begin() + frames);
    // The flag keeps take() from encoding further and store_cache() from saving a song with a gap.
    if (flac.empty()) {
        failed_.store(true);
        pending_.clear();
        return;
    }
    std::string text = Base64(flac);
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(text));
    chunk_done_.notify_all();
}

}  // namespace door
