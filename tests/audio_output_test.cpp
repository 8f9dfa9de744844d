/*
 * Tests the sound output from the file to the device: WAV writing, recording the song on a virtual
 * clock, live playing through SDL, and the check for a session bus. The file tests work in a
 * TempDir, and the live ones choose SDL's driver through a ScopedEnv set before the audio object
 * is made. With a device, the song moves on a thread other than the test's, so the player is read
 * and stopped under the machine's interrupt lock. Loops that wait on such a thread give up after
 * about five seconds of sleeping, and the expectation after them then reports the failure.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/live_audio.h"
#include "audio/session_bus.h"
#include "audio/song_recorder.h"
#include "audio/wav_writer.h"
#include "music/music.h"
#include "music/song_module.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test programs running side by side apart, and what an earlier run left
// under the same name is cleared first. Two alive at once in one process would share the
// directory, and the second would empty it under the first.
struct TempDir {
    TempDir() {
        path = fs::temp_directory_path() / ("velvet_audio_test_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number of up to four bytes, starting from the highest: 80 BB 00 00 gives
// 0xBB80, which is 48,000. The caller makes sure that at + count lies within the bytes.
uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

TEST(WavWriter, WritesAPcmHeaderAndLittleEndianSamples) {
    TempDir dir;
    const fs::path file = dir.path / "song.wav";
    audio::WavWriter wav(file.string(), 48'000, 1);
    const int16_t samples[] = {0, 1, -1, 32767, -32768};
    wav.append(samples, 5);
    wav.append(samples, 2);
    EXPECT_FALSE(fs::exists(file));  // nothing under the name until it is complete
    wav.commit();

    const std::vector<uint8_t> bytes = ReadAll(file);
    // Seven samples of two bytes make 14 bytes of data after a 44-byte header. The RIFF size
    // further down leaves out its own first 8 bytes, hence 36 + 14.
    ASSERT_EQ(bytes.size(), 44u + 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Le(bytes, 4, 4), 36u + 14u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(bytes, 20, 2), 1u);       // PCM
    EXPECT_EQ(Le(bytes, 22, 2), 1u);       // mono
    EXPECT_EQ(Le(bytes, 24, 4), 48'000u);  // rate
    EXPECT_EQ(Le(bytes, 28, 4), 96'000u);  // bytes a second
    EXPECT_EQ(Le(bytes, 32, 2), 2u);
    EXPECT_EQ(Le(bytes, 34, 2), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(Le(bytes, 40, 4), 14u);
    EXPECT_EQ(Le(bytes, 44, 2), 0u);
    EXPECT_EQ(Le(bytes, 46, 2), 1u);
    // The negative samples appear as two's complement: -1 is 0xFFFF and -32768 is 0x8000.
    EXPECT_EQ(Le(bytes, 48, 2), 0xFFFFu);
    EXPECT_EQ(Le(bytes, 50, 2), 0x7FFFu);
    EXPECT_EQ(Le(bytes, 52, 2), 0x8000u);
    // The finished song is the sole entry, so the commit left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(WavWriter, FailuresLeaveNothingUnderTheName) {
    TempDir dir;
    // Gives the message of the OutputError thrown on opening, or an empty string if the writer
    // opened. An exception of another type is not caught here and fails the test.
    const auto failure = [](const fs::path& path) {
        try {
            audio::WavWriter wav(path.string(), 48'000, 1);
        } catch (const process::OutputError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_NE(failure(dir.path / "missing" / "song.wav").find("cannot write"), std::string::npos);
    // The name is taken by a directory, which is never replaced.
    fs::create_directories(dir.path / "taken.wav");
    EXPECT_EQ(failure(dir.path / "taken.wav"),
              (dir.path / "taken.wav").string() + " is a directory");
    EXPECT_TRUE(fs::is_directory(dir.path / "taken.wav"));
    {
        // Leaves its scope with a sample appended but no commit, so the destructor has to discard
        // the unfinished output.
        audio::WavWriter abandoned((dir.path / "abandoned.wav").string(), 48'000, 1);
        const int16_t sample = 5;
        abandoned.append(&sample, 1);
    }
    EXPECT_FALSE(fs::exists(dir.path / "abandoned.wav"));
    // Only the directory made above is left: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// On the virtual clock the recording spans exactly the frames from MusicStart's moment
// to MusicStop's, whatever the waits in between.
TEST(SongRecorder, RecordsExactlyFromMusicStartToMusicStop) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    std::vector<int16_t> recorded;
    // The callback writes to recorded by reference, so recorded is declared first and outlives the
    // recorder.
    audio::SongRecorder recorder(machine, 48'000, [&](const int16_t* mono, int frames) {
        recorded.insert(recorded.end(), mono, mono + frames);
    });
    music::Music music(machine);
    machine.wait_ms(123);
    music.MusicStart(music::SongModule());
    machine.wait_ms(4'001);
    machine.pause_ms(7);
    music.MusicFadeOut();
    machine.wait_ms(3'000);
    music.MusicStop();
    machine.wait_ms(500);
    recorder.finish();

    const int64_t start_frame = int64_t{123'000} * 48'000 / 1'000'000;
    // The stop comes at 123 + 4,001 + 7 + 3,000 = 7,131 ms. At 48 frames a millisecond that is
    // 342,288 - 5,904 = 336,384 frames, and the 500 ms waited after the stop add none.
    const int64_t stop_frame = int64_t{7'131'000} * 48'000 / 1'000'000;
    ASSERT_EQ(int64_t(recorded.size()), stop_frame - start_frame);
    EXPECT_EQ(recorder.frames_recorded(), stop_frame - start_frame);
    // Loudness between two moments counted from MusicStart, not from the clock's zero. The size
    // asserted above covers 7,008 ms, so the windows used below stay inside the recording.
    auto rms = [&](int64_t from_ms, int64_t to_ms) {
        double sum = 0;
        for (int64_t i = from_ms * 48; i < to_ms * 48; ++i)
            sum += double(recorded[size_t(i)]) * recorded[size_t(i)];
        return std::sqrt(sum / double((to_ms - from_ms) * 48));
    };
    EXPECT_GT(rms(1'000, 4'000), 500.0);                  // the song plays
    // The fade begins 4,008 ms into the recording: the second window ends just before it, and the
    // first lies near the end of the fade.
    EXPECT_LT(rms(6'800, 7'000), rms(3'000, 4'000) / 4);  // and fades
}

// Sets an environment variable for one scope. Declared ahead of the audio object, it is destroyed
// after it, so the driver name holds for that object's whole life. The name is kept as a pointer
// and must outlive the scope, as a literal does.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before setenv, which may invalidate the string getenv points to.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_.empty()) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, old_.c_str(), 1);
        }
    }
    const char* name_;
    std::string old_;
};

// Real time, briefly: SDL's dummy device plays on its own thread, and the ticks it
// renders move the song on.
TEST(LiveAudio, DeviceThreadRunsTheTicks) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    pc::RealClock clock;
    pc::Machine machine(clock);
    audio::LiveAudio audio(machine, "velvet1");
    ASSERT_TRUE(audio.has_device());
    music::Music music(machine);
    music.MusicStart(music::SongModule());
    for (int waited_ms = 0; waited_ms < 5'000; waited_ms += 10) {
        {
            // Held for the look at the row alone: keeping it through the sleep would hold up the
            // ticks this loop is waiting for.
            std::scoped_lock lock(machine.interrupt_lock());
            if (music.player().row() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::scoped_lock lock(machine.interrupt_lock());
    EXPECT_GE(music.player().row(), 2);
    music.MusicStop();
}

// No device: one line on stderr, and the show's own waits keep the song's time.
TEST(LiveAudio, WithoutADeviceSaysSoOnceAndStillTicks) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    pc::RealClock clock;
    pc::Machine machine(clock);
    testing::internal::CaptureStderr();
    std::optional<audio::LiveAudio> audio;
    audio.emplace(machine, "velvet1");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(audio->has_device());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(said.rfind("velvet1: no sound device", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.back(), '\n');

    music::Music music(machine);
    music.MusicStart(music::SongModule());
    for (int waited_ms = 0; waited_ms < 5'000 && music.player().row() < 2; waited_ms += 10)
        machine.wait_ms(10);
    EXPECT_GE(music.player().row(), 2);
    music.MusicStop();
}

// The song stops the moment the close starts, the device goes on a thread of its own, and
// SDL's audio is as it was afterwards: a driver that does not exist is refused again.
TEST(LiveAudio, ClosingInTheBackgroundSilencesAtOnceAndLetsSdlGo) {
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        pc::RealClock clock;
        pc::Machine machine(clock);
        audio::LiveAudio audio(machine, "velvet1");
        ASSERT_TRUE(audio.has_device());
        music::Music music(machine);
        music.MusicStart(music::SongModule());
        auto row = [&] {
            std::scoped_lock lock(machine.interrupt_lock());
            return music.player().row();
        };
        // Waits until the song is really moving; otherwise a row that stands still after the close
        // would prove nothing.
        for (int waited_ms = 0; waited_ms < 5'000 && row() < 1; waited_ms += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        audio.close_in_background();
        const int row_at_close = row();
        // Rows last about 100 ms at the song's speed: three of them would have passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(row(), row_at_close) << "the callback ran after the close began";
        for (int waited_ms = 0; waited_ms < 5'000 && !audio.closed(); waited_ms += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(audio.closed());
        EXPECT_GT(audio.close_us(), 0);
        std::scoped_lock lock(machine.interrupt_lock());
        music.MusicStop();
    }
    // SDL picks its driver when its audio starts. Had the dummy driver above still been running,
    // this name would not be looked at and a device would be found.
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    // Captured and dropped, to keep the expected complaint out of the test's output.
    testing::internal::CaptureStderr();
    audio::LiveAudio audio(machine, "velvet1");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(audio.has_device());
    audio.close_in_background();
    EXPECT_TRUE(audio.closed()) << "nothing to close";
}

// libdbus launches a bus of its own only where it finds none: no address in the
// environment, and no socket of ours at $XDG_RUNTIME_DIR/bus.
TEST(SessionBus, MissingWhereLibdbusWouldLaunchOne) {
    TempDir dir;
    const fs::path with_socket = dir.path / "with_socket";
    const fs::path with_file = dir.path / "with_file";
    fs::create_directories(with_socket);
    fs::create_directories(with_file);
    std::ofstream(with_file / "bus") << "";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (with_socket / "bus").string();
    // Strictly less, which leaves room for the closing zero that the zeroed address already holds.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // bind alone creates the socket file. Nothing listens on it, so the check has to go by the
    // file and not by a connection.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const unsigned me = ::getuid();
    struct Case {
        const char* bus_address;
        std::optional<fs::path> runtime_dir;
        unsigned uid;
        bool missing;
    };
    // An address that is not empty settles it, even beside a directory holding a plain file. A
    // null or empty one leaves it to the directory, where bus must be a socket belonging to uid:
    // me + 1 turns the same socket into a missing bus.
    for (const Case& c :
         {Case{"unix:path=/run/user/1000/bus", std::nullopt, me, false},
          Case{"unix:path=/x", with_file, me, false}, Case{nullptr, std::nullopt, me, true},
          Case{"", std::nullopt, me, true}, Case{nullptr, with_socket, me, false},
          Case{"", with_socket, me, false}, Case{nullptr, with_socket, me + 1, true},
          Case{nullptr, with_file, me, true}, Case{nullptr, dir.path / "missing", me, true}}) {
        // A named string keeps c_str() valid during the call; a case without a directory passes
        // null instead, as for an unset variable.
        const std::string runtime = c.runtime_dir ? c.runtime_dir->string() : "";
        EXPECT_EQ(audio::SessionBusMissing(c.bus_address, c.runtime_dir ? runtime.c_str() : nullptr,
                                           c.uid),
                  c.missing)
            << (c.bus_address ? c.bus_address : "(unset)") << " " << runtime << " " << c.uid;
    }
    ::close(listener);
}

}  // namespace
