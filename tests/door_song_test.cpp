#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door/cterm_audio.h"
#include "door/song_chunks.h"

namespace door {
namespace {

std::string Unbase64(const std::string& text) {
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        group = group << 6 | static_cast<uint32_t>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Decodes a FLAC file in memory through libsndfile, as the caller's terminal does.
std::vector<int16_t> DecodeFlac(const std::string& file, int& rate_hz, int& channels) {
    struct Reader {
        const std::string* bytes;
        sf_count_t at = 0;
    } reader{&file};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* r) { return sf_count_t(static_cast<Reader*>(r)->bytes->size()); };
    io.seek = [](sf_count_t offset, int whence, void* r) {
        auto& self = *static_cast<Reader*>(r);
        self.at = (whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? self.at
                                        : sf_count_t(self.bytes->size())) +
                  offset;
        return self.at;
    };
    io.read = [](void* to, sf_count_t count, void* r) {
        auto& self = *static_cast<Reader*>(r);
        const sf_count_t n = std::max<sf_count_t>(
            0, std::min<sf_count_t>(count, sf_count_t(self.bytes->size()) - self.at));
        std::memcpy(to, self.bytes->data() + self.at, size_t(n));
        self.at += n;
        return n;
    };
    io.tell = [](void* r) { return static_cast<Reader*>(r)->at; };
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (sound == nullptr) return {};
    rate_hz = info.samplerate;
    channels = info.channels;
    std::vector<int16_t> samples(size_t(info.frames * info.channels));
    sf_readf_short(sound, samples.data(), info.frames);
    sf_close(sound);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    return samples;
}

TEST(DoorSong, Base64AsRfc4648Writes) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(DoorSong, FlacIsLosslessOverTheWholeSampleRange) {
    std::vector<int16_t> samples;
    for (int i = -32768; i < 32768; i += 7) samples.push_back(static_cast<int16_t>(i));
    samples.push_back(32767);
    samples.push_back(-32768);
    const std::string file = EncodeFlac(samples.data(), int(samples.size()), kSongRateHz);
    ASSERT_FALSE(file.empty());
    int rate_hz = 0, channels = 0;
    EXPECT_EQ(DecodeFlac(file, rate_hz, channels), samples);
    EXPECT_EQ(rate_hz, 44'100);
    EXPECT_EQ(channels, 1);
}

// The Flush waits for the queued song's end, known from each chunk's own stream info.
TEST(DoorSong, AChunksLengthIsReadFromItsStreamInfo) {
    for (const int frames : {1, 4'410, kSongChunkFrames, 2 * kSongChunkFrames + 17}) {
        const std::vector<int16_t> silence(size_t(frames), 0);
        EXPECT_EQ(FlacFrames(Base64(EncodeFlac(silence.data(), frames, kSongRateHz))), frames);
    }
    EXPECT_EQ(FlacFrames(""), 0);
    EXPECT_EQ(FlacFrames(Base64("RIFF and not FLAC at all, long enough to be read")), 0);
    EXPECT_EQ(FlacFrames("ZkxhQw=="), 0);  // "fLaC" and no more
    EXPECT_EQ(FlacFrames("not base64 at all, not at all, never, no, not one bit"), 0);
}

TEST(DoorSong, TheAudioCommandsAsCtermReadsThem) {
    EXPECT_EQ(LoadBlobCommand(1, "QUJD"), "\x1b_SyncTERM:A;LoadBlob;S=1;QUJD\x1b\\");
    EXPECT_EQ(QueueCommand(0), "\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\");
    EXPECT_EQ(FlushCommand(), "\x1b_SyncTERM:A;Flush;C=2\x1b\\");
    EXPECT_EQ(ChannelStateQuery(), "\x1b[=7;2n");
}

// The chunks a door keeps and the ones it reads back are the same song; a cache cut
// short is not used. (That the song is the recorder's, sample for sample, the launch
// checks show against the recorder's own rendering.)
TEST(DoorSong, TheKeptSongIsTheRenderedOneAndABrokenCacheIsRenderedAgain) {
    const std::string directory = testing::TempDir() + "door_song_cache";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/song.chunks";
    // A link planted at the cache's name is replaced by the door's file, not written through.
    const std::string victim = directory + "/victim";
    std::ofstream(victim) << "victim";
    std::filesystem::create_symlink(victim, path);
    std::vector<std::string> rendered;
    {
        SongChunks song(path);
        EXPECT_FALSE(song.cached());
        while (!song.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(song.failed());
        for (size_t i = 0; i < song.available(); ++i) rendered.push_back(song.chunk(i));
    }
    ASSERT_GT(rendered.size(), 20u);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::file_size(victim), 6u);
    int rate_hz = 0, channels = 0;
    EXPECT_EQ(DecodeFlac(Unbase64(rendered[0]), rate_hz, channels).size(),
              size_t(kSongChunkFrames));
    {
        SongChunks kept(path);
        EXPECT_TRUE(kept.cached());
        EXPECT_TRUE(kept.complete());
        ASSERT_EQ(kept.available(), rendered.size());
        for (size_t i = 0; i < rendered.size(); ++i) EXPECT_EQ(kept.chunk(i), rendered[i]);
    }
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    SongChunks again(path);
    EXPECT_FALSE(again.complete());  // rendering, as the cache was not taken
    while (!again.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(again.chunk(rendered.size() - 1), rendered.back());
    std::filesystem::remove_all(directory);
}

struct stat StatOf(mode_t mode, uid_t owner) {
    struct stat status {};
    status.st_mode = mode;
    status.st_uid = owner;
    return status;
}

TEST(DoorSongCache, OnlyTheDoorsOwnDirectoryAndFilesAreTrusted) {
    constexpr uid_t kDoor = 1000, kOther = 1001;
    EXPECT_FALSE(CacheDirectoryRefusal(StatOf(S_IFDIR | 0700, kDoor), kDoor));
    EXPECT_FALSE(CacheDirectoryRefusal(StatOf(S_IFDIR | 0755, kDoor), kDoor));
    struct Case {
        mode_t mode;
        uid_t owner;
        const char* refusal;
    };
    for (const Case& c : {Case{S_IFDIR | 0700, kOther, "it belongs to another user (uid 1001)"},
                          Case{S_IFDIR | 0770, kDoor, "others may write to it"},
                          Case{S_IFDIR | 0757, kDoor, "others may write to it"},
                          Case{S_IFDIR | 01777, kDoor, "others may write to it"},
                          Case{S_IFLNK | 0777, kDoor, "it is a link"},
                          Case{S_IFIFO | 0600, kDoor, "it is not a directory"}}) {
        const auto refusal = CacheDirectoryRefusal(StatOf(c.mode, c.owner), kDoor);
        EXPECT_EQ(refusal.value_or("used"), c.refusal) << std::oct << c.mode;
    }
    EXPECT_FALSE(CacheFileRefusal(StatOf(S_IFREG | 0600, kDoor), kDoor));
    EXPECT_EQ(CacheFileRefusal(StatOf(S_IFREG | 0600, kOther), kDoor).value_or("read"),
              "it belongs to another user (uid 1001)");
    for (const mode_t mode : {S_IFIFO | 0600, S_IFDIR | 0700, S_IFSOCK | 0600, S_IFCHR | 0600})
        EXPECT_EQ(CacheFileRefusal(StatOf(mode, kDoor), kDoor).value_or("read"),
                  "it is not a regular file");
    // The door's own links and root's (systemd's, for a dynamic user) only.
    EXPECT_TRUE(CacheLinkTrusted(StatOf(S_IFLNK | 0777, kDoor), kDoor));
    EXPECT_TRUE(CacheLinkTrusted(StatOf(S_IFLNK | 0777, 0), kDoor));
    EXPECT_FALSE(CacheLinkTrusted(StatOf(S_IFLNK | 0777, kOther), kDoor));
}

// Real files in a temporary directory: what may be planted in or as the cache.
class DoorSongPlantedCache : public testing::Test {
  protected:
    void SetUp() override {
        root_ = testing::TempDir() + "door_planted_cache." + std::to_string(::getpid());
        cache_ = root_ + "/cache";
        path_ = cache_ + "/song.chunks";
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(cache_);
        ::chmod(cache_.c_str(), 0700);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // A complete cache of one chunk, in the format the door writes.
    static void write_cache(const std::string& path, const std::string& chunk) {
        std::ofstream(path) << "velvet1-door-song " << kSongRateHz << " " << kSongChunkFrames
                            << " 1\n"
                            << chunk.size() << " \n"
                            << chunk;
    }
    std::string root_, cache_, path_;
};

TEST_F(DoorSongPlantedCache, AGoodCacheIsReadAndNothingPlantedIsEverTaken) {
    write_cache(path_, "QUJD");
    {
        SongChunks song(path_);
        EXPECT_TRUE(song.cached());
        EXPECT_EQ(song.chunk(0), "QUJD");
    }
    // A FIFO at the cache's name: not waited on (the constructor returns), not read.
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_FALSE(SongChunks(path_).cached());
    // A link to a file in the cache's format elsewhere: not followed.
    std::filesystem::remove(path_);
    write_cache(root_ + "/elsewhere", "QUJD");
    std::filesystem::create_symlink(root_ + "/elsewhere", path_);
    EXPECT_FALSE(SongChunks(path_).cached());
    // A foreign file in the cache's place.
    std::filesystem::remove(path_);
    std::ofstream(path_) << "#!/bin/sh\n";
    EXPECT_FALSE(SongChunks(path_).cached());
}

TEST_F(DoorSongPlantedCache, ADirectoryOthersMayWriteToIsNotUsed) {
    write_cache(path_, "QUJD");
    std::string refusal;
    for (const mode_t mode : {0770, 0707, 01777}) {
        ::chmod(cache_.c_str(), mode);
        EXPECT_EQ(OpenSongCacheDirectory(path_, refusal), -1);
        EXPECT_EQ(refusal, "the song cache " + cache_ + " is not used (others may write to it)");
        EXPECT_FALSE(SongChunks(path_).cached());
    }
    // What is no directory at all, or not there.
    EXPECT_EQ(OpenSongCacheDirectory(path_ + "/x", refusal), -1);
    EXPECT_EQ(refusal, "the song cache " + path_ + " is not used (Not a directory)");
    EXPECT_EQ(OpenSongCacheDirectory(root_ + "/none/x", refusal), -1);
    EXPECT_EQ(refusal, "the song cache " + root_ + "/none is not used (No such file or directory)");
}

TEST_F(DoorSongPlantedCache, ALinkAsTheDirectoryIsFollowedOnlyWhereItsOwnerIsTrusted) {
    write_cache(path_, "QUJD");
    const std::string link = root_ + "/link";
    std::filesystem::create_symlink("cache", link);  // relative, as systemd makes it
    std::string refusal;
    const int fd = OpenSongCacheDirectory(link + "/song.chunks", refusal);
    EXPECT_GE(fd, 0) << refusal;
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(SongChunks(link + "/song.chunks").cached());
    // A link to a link is one too many.
    std::filesystem::create_symlink("link", root_ + "/link2");
    EXPECT_EQ(OpenSongCacheDirectory(root_ + "/link2/song.chunks", refusal), -1);
    EXPECT_EQ(refusal,
              "the song cache " + root_ + "/link2 is not used (Too many levels of symbolic links)");
    // Another user's link, directory or file: only a test run as root can make them.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    EXPECT_EQ(OpenSongCacheDirectory(link + "/song.chunks", refusal), -1);
    EXPECT_EQ(refusal, "the song cache " + link +
                           " is not used (it is a link made by another user (uid 65534))");
    ASSERT_EQ(::chown(path_.c_str(), kOther, kOther), 0);
    EXPECT_FALSE(SongChunks(path_).cached());
    ASSERT_EQ(::chown(path_.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(cache_.c_str(), kOther, kOther), 0);
    EXPECT_FALSE(SongChunks(path_).cached());
    EXPECT_EQ(OpenSongCacheDirectory(path_, refusal), -1);
    EXPECT_EQ(refusal,
              "the song cache " + cache_ + " is not used (it belongs to another user (uid 65534))");
}

}  // namespace
}  // namespace door

namespace door {
namespace {

// A song of `count` chunks of `bytes` each, kept where SongChunks reads it.
class DoorSongUpload : public testing::Test {
  protected:
    static constexpr size_t kChunkBytes = 300 * 1024;
    static constexpr int64_t kChunkUs = int64_t{kSongChunkFrames} * 1'000'000 / kSongRateHz;
    void SetUp() override {
        cache_ = testing::TempDir() + "door_song_upload." + std::to_string(::getpid());
        std::filesystem::remove_all(cache_);
        std::filesystem::create_directories(cache_);
        ::chmod(cache_.c_str(), 0700);
        path_ = cache_ + "/song.chunks";
        std::ofstream file(path_);
        file << "velvet1-door-song " << kSongRateHz << " " << kSongChunkFrames << " " << kChunks
             << "\n";
        for (int i = 0; i < kChunks; ++i) file << kChunkBytes << " ";
        file << "\n";
        for (int i = 0; i < kChunks; ++i) file << std::string(kChunkBytes, "ABCDEFGHIJ"[i]);
    }
    void TearDown() override { std::filesystem::remove_all(cache_); }

    // An upload into `sent`, whose caller has taken everything but `unread`.
    std::unique_ptr<CtermAudio> upload() {
        auto song = std::make_unique<SongChunks>(path_);
        EXPECT_TRUE(song->cached());
        SongLink link{[this](std::string_view bytes) {
                          sent_ += bytes;
                          unread_ += bytes.size();
                      },
                      [this] { return unread_; }, [this] { return uint64_t{sent_.size()}; }};
        auto audio = std::make_unique<CtermAudio>(std::move(song), std::move(link), false);
        audio->set_note([this](const std::string& line) { notes_.push_back(line); });
        return audio;
    }
    size_t count(const std::string& what) const {
        size_t n = 0;
        for (size_t at = sent_.find(what); at != std::string::npos; at = sent_.find(what, at + 1))
            ++n;
        return n;
    }

    static constexpr int kChunks = 10;
    std::string cache_, path_, sent_;
    size_t unread_ = 0;
    std::vector<std::string> notes_;
};

// A caller who stops reading holds no more of the song than the bound; once they read
// again, what they get of the song comes late, so it starts again from the show's
// moment, not from where it stopped, and the log says so.
TEST_F(DoorSongUpload, ACallerWhoStopsReadingHoldsTheBoundAndRejoinsAtTheShowsMoment) {
    auto audio = upload();
    audio->feed(0);  // loaded ahead of the music
    EXPECT_EQ(count("LoadBlob"), 2u);
    EXPECT_EQ(count("Queue"), 0u);
    unread_ = 0;
    audio->start(0, 0);
    EXPECT_EQ(count("Queue"), 2u);  // both, back to back
    // A show's look every 14 ms for 15 s; the caller reads nothing from 3 s on.
    for (int64_t now_us = 0; now_us < 15'000'000; now_us += 14'000) {
        if (now_us < 3'000'000) unread_ = 0;
        audio->feed(now_us);
    }
    EXPECT_EQ(audio->play_end_us(), 2 * kChunkUs);  // what the caller took of it
    EXPECT_LE(unread_, kSongBacklogBytes + kChunkBytes + 1024);
    EXPECT_EQ(audio->rejoins(), 0);
    const size_t loads_stalled = count("LoadBlob");
    // It reads again at 15 s: chunk 5 (15-18 s) would be late, so the song starts again
    // with chunk 6 at 18 s.
    unread_ = 0;
    audio->feed(15'000'000);
    EXPECT_EQ(audio->rejoins(), 1);
    EXPECT_EQ(audio->join_chunk(), 6u);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0], "the caller fell behind the song: it starts again 18 s in");
    EXPECT_GT(count("LoadBlob"), loads_stalled);
    EXPECT_NE(sent_.find(";S=0;GGG"), std::string::npos);  // chunk 6, in slot 0
    const size_t queues = count("Queue");
    EXPECT_EQ(audio->next_queue_us(), 6 * kChunkUs);
    audio->feed(6 * kChunkUs - 1);
    EXPECT_EQ(count("Queue"), queues);
    EXPECT_EQ(count("Flush"), 0u);
    audio->feed(6 * kChunkUs);  // chunk 6 queued, and 7 loaded and queued behind it
    EXPECT_EQ(count("Queue"), queues + 2);
    // What came late of the song before is stopped first, so chunk 6 plays on its moment.
    EXPECT_EQ(count("Flush"), 1u);
    EXPECT_LT(sent_.rfind("Flush"), sent_.rfind("Queue;C=2;S=0"));
    // Once the caller has taken them, the two play back to back from 18 s.
    unread_ = 0;
    audio->feed(6 * kChunkUs);
    EXPECT_EQ(audio->play_end_us(), 8 * kChunkUs);
    EXPECT_EQ(audio->rejoins(), 1);
}

// A CTerm found after the music began joins on the next chunk's start; once the show
// stops its music the rest goes as the link takes it, and then every chunk is queued.
TEST_F(DoorSongUpload, ALateStartJoinsOnTheNextChunkAndTheRestFollowsTheMusicsStop) {
    auto audio = upload();
    audio->start(0, 4'000'000);
    EXPECT_EQ(audio->join_chunk(), 2u);
    EXPECT_FALSE(audio->sent());
    EXPECT_EQ(sent_.find(";S=0;AAA"), std::string::npos);
    EXPECT_NE(sent_.find(";S=0;CCC"), std::string::npos);
    EXPECT_EQ(audio->next_queue_us(), 2 * kChunkUs);
    audio->feed(2 * kChunkUs);
    EXPECT_TRUE(audio->sent());
    audio->stop();
    for (int64_t now_us = 2 * kChunkUs; !audio->all_queued(); now_us += 100'000) {
        ASSERT_LT(now_us, 20 * kChunkUs);
        unread_ = 0;
        audio->feed(now_us);
    }
    EXPECT_EQ(count("Queue"), size_t{kChunks - 2});
    EXPECT_EQ(audio->rejoins(), 0);
    EXPECT_TRUE(notes_.empty());
}

}  // namespace
}  // namespace door
