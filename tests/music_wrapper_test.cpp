/*
 * Checks the music unit that the show calls: the ident it may print at init, the calls it passes
 * on to the player and reports to observers, and what it releases or shuts down at the end.
 * Results are read from the machine's screen, its tick vector, an observer's log and a recording
 * release function. The last tests leave out the stop call, once through a run-time error and once
 * by destroying the unit before its machine, and expect the tick to be unhooked all the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/music.h"
#include "music/song_module.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "show_log.h"

namespace {

// Trailing blanks are cut so that rows compare with plain strings. On a blank row the search
// returns npos, npos + 1 wraps to 0, and the result is empty.
std::string ScreenRow(const pc::Machine& machine, int row0) {
    std::string text;
    for (int column = 0; column < 80; ++column)
        text += char(machine.vga().displayed_cell(column, row0).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Music, IdentIsTwentyCharacters) {
    EXPECT_EQ(music::kMusicIdent.size(), 20u);
}

TEST(Music, InitPrintsTheIdentOnlyForALastParameterOfExactlySlashHash) {
    struct Case {
        std::vector<std::string> params;
        bool prints;
    };
    const Case cases[] = {
        {{"/#"}, true},                     // the only parameter
        {{"x", "/#"}, true},                // the last one
        {{"/#", "x"}, false},               // followed by another
        {{"/#x"}, false},                   // longer, starting with it
        {{"/"}, false},       {{}, false},  // none: the program's own path is the last "parameter"
    };
    for (const Case& c : cases) {
        // A new machine for each case, because text and cursor position would otherwise carry over
        // from the case before.
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        machine.set_command_line("C:\\VELVET1.EXE", c.params);
        machine.StartRunTime();
        music::Music music(machine);
        music.MusicInit();
        const std::string want = c.prints ? "- " + std::string(music::kMusicIdent) : "";
        EXPECT_EQ(ScreenRow(machine, 0), want) << c.params.size();
        // One whole line: the banner that follows starts on the next row.
        EXPECT_EQ(machine.vga().cursor_row(), c.prints ? 1 : 0);
        EXPECT_EQ(machine.vga().cursor_column(), 0);
    }
}

TEST(Music, NoParametersAndAPathOfSlashHashStillCountsAsTheLastParameter) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    // With no parameters the last index is 0, which stands for the program's own path. Here that
    // path is itself the switch, so the ident is printed.
    machine.set_command_line("/#", {});
    machine.StartRunTime();
    music::Music music(machine);
    music.MusicInit();
    EXPECT_EQ(ScreenRow(machine, 0), "- " + std::string(music::kMusicIdent));
}

TEST(Music, CallsAreReportedAndDriveThePlayer) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ShowLog log;
    const pc::Subscription observing = machine.add_observer(&log);
    music::Music music(machine);
    EXPECT_EQ(music.MusicStartMode(), 0);
    EXPECT_EQ(music.SongBufferSize(), 0);

    music.MusicStart(music::SongModule());
    EXPECT_TRUE(music.player().playing());
    music.MusicFadeOut();
    machine.vectors().raise(pc::kIntUserTick);
    EXPECT_EQ(music.player().fade_level(), 1);
    music.MusicStop();
    EXPECT_FALSE(music.player().playing());
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), pc::kBiosDummyIret);
    music.MusicFree();
    // One line for each of the four calls, in call order; the two getters and the tick add none.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"music start", "music fadeout", "music stop",
                                                   "music free"}));
}

TEST(Music, FreeReleasesABufferOnlyWhenItsSizeIsNotZero) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    std::vector<std::pair<void*, std::size_t>> released;
    music::Music music(
        machine, [&](void* block, std::size_t bytes) { released.emplace_back(block, bytes); });
    // Stands in for a song buffer. The release function records the address and size without
    // freeing or reading anything, so the claimed 512 bytes need not exist.
    int block = 0;

    // The size decides, not the pointer: a non-null block of size 0 is not handed to the release
    // function.
    music.set_song_buffer(&block, 0);
    music.MusicFree();
    EXPECT_TRUE(released.empty());

    music.set_song_buffer(&block, 512);
    music.MusicFree();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].first, &block);
    EXPECT_EQ(released[0].second, 512u);
    EXPECT_EQ(music.SongBufferSize(), 0);
    // The first free set the size to 0, so a repeated free releases nothing twice.
    music.MusicFree();
    EXPECT_EQ(released.size(), 1u);
}

// A run-time error skips MusicStop; the shutdown hook still unhooks the tick and
// silences the chip before the run time's exit.
TEST(Music, RunTimeErrorPathStopsTheSong) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    int resets = 0;
    machine.opl().set_sink([](uint8_t, uint8_t) {});
    machine.opl().set_reset_sink([&] { ++resets; });
    music::Music music(machine);
    const int code = machine.Run([&] {
        music.MusicStart(music::SongModule());
        // Control leaves the program body here, and Run returns the error number as the exit code.
        pc::RunError(201, pc::FarPtr{0x0005, 0x0001});
    });
    EXPECT_EQ(code, 201);
    EXPECT_FALSE(music.player().playing());
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), pc::kBiosDummyIret);
    EXPECT_EQ(resets, 2);  // at the start, and at the stop
}

TEST(Music, ShutdownHookOutlivedByTheMachineIsHarmless) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    {
        // The inner scope destroys the unit while the machine lives on. Its end must put the tick
        // vector back, and the shutdown in the later Run must not reach the destroyed object.
        music::Music music(machine);
        music.MusicStart(music::SongModule());
    }
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), pc::kBiosDummyIret);
    EXPECT_EQ(machine.Run([] {}), 0);
}

}  // namespace
