#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "door/door_presenter.h"
#include "door/song_chunks.h"

namespace frontend {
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
}

// The chunks a door keeps and the ones it reads back are the same song; a cache cut
// short is not used. (That the song is the recorder's, sample for sample, the launch
// checks show against the recorder's own rendering.)
TEST(DoorSong, TheKeptSongIsTheRenderedOneAndABrokenCacheIsRenderedAgain) {
    const std::string directory = testing::TempDir() + "door_song_cache";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/song.chunks";
    std::vector<std::string> rendered;
    {
        SongChunks song(path);
        while (!song.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(song.failed());
        for (size_t i = 0; i < song.available(); ++i) rendered.push_back(song.chunk(i));
    }
    ASSERT_GT(rendered.size(), 20u);
    int rate_hz = 0, channels = 0;
    EXPECT_EQ(DecodeFlac(Unbase64(rendered[0]), rate_hz, channels).size(),
              size_t(kSongChunkFrames));
    {
        SongChunks kept(path);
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

}  // namespace
}  // namespace frontend
