/*
 * Drives the music player the way a program would, through Entry calls and user-tick interrupts,
 * and checks the chip writes, interrupt vector and playing position that result. Most tests build
 * a fresh machine, start a synthetic module and raise ticks by hand; one lets the sound card raise
 * them while it renders audio. Where register writes matter, a log is attached to the machine
 * before the player starts, so the start's own writes are in it. The fade scale is also checked
 * alone, as a pure function, and the fade tests then use it to work out their expected values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/fade_opl.h"
#include "music/module_player.h"
#include "music/song_layout.h"
#include "pc/machine.h"
#include "pc/sound_card.h"

namespace {

struct RegWrite {
    int reg;  // -1 marks the card's reset
    int value;
    bool operator==(const RegWrite&) const = default;
};

// Lets a failed comparison print readable hex pairs: register 43h set to 5 appears as 43=05.
std::ostream& operator<<(std::ostream& out, const RegWrite& write) {
    if (write.reg < 0) return out << "reset";
    char text[16];
    std::snprintf(text, sizeof text, "%02X=%02X", write.reg, write.value);
    return out << text;
}

// The chip bus of a fresh machine, recorded.
struct RegisterLog {
    // The sinks capture this, so the log must stay at one address while the machine can write to
    // it. The tests declare it before the player, so it is destroyed after the player.
    explicit RegisterLog(pc::Machine& machine) {
        machine.opl().set_sink([this](uint8_t reg, uint8_t value) {
            writes.push_back({reg, value});
        });
        // Resets go into the same vector as the writes, so a comparison also checks where the
        // reset falls among them.
        machine.opl().set_reset_sink([this] { writes.push_back({-1, 0}); });
    }
    std::vector<RegWrite> writes;
};

// Offset of channel c's modulator within each operator register group; its carrier is 3 higher.
// Channel 3 has offset 08h, so its levels are at 48h (modulator) and 4Bh (carrier).
constexpr uint8_t kOperatorOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// A module whose records tell their bytes apart: instrument i, byte b = 16 * b + i,
// except that byte 8 (connection) alternates FM and additive.
std::vector<uint8_t> FixtureModule() {
    std::vector<uint8_t> module(music::PatternOffset(9), 0);
    for (size_t i = 0; i < music::kInstrumentCount; ++i) {
        // Instrument 3, byte 2 becomes 16 * 2 + 3 = 35. Bytes 8 and 11 are overwritten below, so
        // those lines must follow this loop.
        for (size_t b = 0; b < music::kInstrumentRecordSize; ++b)
            module[i * 12 + b] = static_cast<uint8_t>(16 * b + i);
        module[i * 12 + 8] = static_cast<uint8_t>(i % 2);
        module[i * 12 + 11] = 0;
    }
    module[music::kOrderListOffset] = 0;
    // Position 0 names pattern 0 and position 1 already holds the FFh end mark, so the song is one
    // pattern long. A test that needs a longer pass overwrites the start of the list.
    for (size_t i = 1; i < music::kOrderListSize - 1; ++i)
        module[music::kOrderListOffset + i] = 0xFF;
    return module;
}

// A cell is a note byte followed by an effect byte, and both are replaced. Note 0 gives a row that
// carries an effect without a new note.
void SetCell(std::vector<uint8_t>& module, int pattern, int row, int channel, uint8_t note,
             uint8_t effect) {
    module[music::CellOffset(pattern, row, channel)] = note;
    module[music::CellOffset(pattern, row, channel) + 1] = effect;
}

// The span does not own the bytes, so the tests keep the module in a local for as long as they
// tick the player.
music::PlayerCall StartCall(std::span<const uint8_t> module) {
    return music::PlayerCall{
        .function = music::kPlayerStart, .module = module, .play_mode = 0, .chain_flag = 0};
}
music::PlayerCall CodeCall(uint8_t function) {
    return music::PlayerCall{.function = function, .module = {}, .play_mode = 0, .chain_flag = 0};
}

TEST(ModulePlayer, StartPreparesTheChipAndLoadsInstrumentsZeroToEight) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    RegisterLog log(machine);
    music::ModulePlayer player(machine);
    const std::vector<uint8_t> module = FixtureModule();

    player.Entry(StartCall(module));

    // The reset has to come first or it would wipe the setup. On an OPL2, 20h in register 01h
    // enables waveform selection, which the E0h group needs, and 0 in BDh turns rhythm mode off,
    // leaving nine melodic channels.
    std::vector<RegWrite> want = {{-1, 0}, {0x01, 0x20}, {0x08, 0x40}, {0xBD, 0x00}};
    for (int c = 0; c < 9; ++c) {
        const int op = kOperatorOffset[c];
        auto byte = [&](int b) { return int(module[size_t(c) * 12 + size_t(b)]); };
        // Key-off and connection come first, then the record's bytes in pairs, carrier before
        // modulator. For channel 1 (offset 1) byte 0 goes to 24h and byte 1 to 21h. Byte 11
        // reaches no register.
        const std::vector<RegWrite> channel = {
            {0xB0 + c, 0},        {0xC0 + c, byte(8)},  {0x23 + op, byte(0)},
            {0x20 + op, byte(1)}, {0x43 + op, byte(2)}, {0x40 + op, byte(3)},
            {0x63 + op, byte(4)}, {0x60 + op, byte(5)}, {0x83 + op, byte(6)},
            {0x80 + op, byte(7)}, {0xE3 + op, byte(9)}, {0xE0 + op, byte(10)}};
        want.insert(want.end(), channel.begin(), channel.end());
    }
    EXPECT_EQ(log.writes, want);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.speed(), 2);
    EXPECT_EQ(player.position(), 0);
    EXPECT_EQ(player.row(), 0);
    EXPECT_EQ(player.fade_level(), 0);
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), player.handler_address());
    EXPECT_EQ(player.saved_tick_vector(), pc::kBiosDummyIret);
}

TEST(ModulePlayer, RowsAdvanceEveryOtherTickAndThePassRepeats) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    music::ModulePlayer player(machine);
    std::vector<uint8_t> module = FixtureModule();
    // Two patterns of 64 rows and then the end mark make a pass of 128 rows.
    const uint8_t order[] = {0, 1, 0xFF};
    std::copy(std::begin(order), std::end(order), module.begin() + music::kOrderListOffset);
    player.Entry(StartCall(module));

    // Row 0 plays on the first tick, then a row every second tick: after t ticks,
    // (t + 1) / 2 rows have played, and position/row name the next one.
    int done = 0;
    // Counts from the start of the song, not from the last call, so the cases must be listed in
    // rising tick order.
    auto tick_until = [&](int total_ticks) {
        for (; done < total_ticks; ++done) machine.vectors().raise(pc::kIntUserTick);
    };
    struct Case {
        int ticks;
        int position, row;
    };
    // After 127 ticks 64 rows have played, which is all of position 0. After 255 ticks 128 have
    // played and the position rests on the FFh entry; that entry is acted on when the next row
    // falls due, at tick 257.
    const Case cases[] = {
        {1, 0, 1},   {2, 0, 1},    {3, 0, 2},
        {127, 1, 0}, {253, 1, 63},  // the last row of the pass is next
        {255, 2, 0},                // played; the next position holds FFh
        {257, 0, 1},                // FFh: position 0, row 0 played again
    };
    for (const Case& c : cases) {
        tick_until(c.ticks);
        EXPECT_EQ(player.position(), c.position) << c.ticks << " ticks";
        EXPECT_EQ(player.row(), c.row) << c.ticks << " ticks";
    }
}

TEST(FadedAttenuation, FollowsTheRoundedDownScale) {
    struct Case {
        uint8_t value;
        int level;
        uint8_t want;
    };
    // The low six bits are attenuation a, and the result is 63 - (63 - a) * (63 - level) / 63 with
    // the division rounded down. Level 0 returns a unchanged and level 63 gives 63, the quietest.
    // For a = 0 at level 1, 63 * 62 / 63 = 62, so the result is 1.
    const Case cases[] = {
        {0x00, 0, 0x00},  {0x00, 1, 0x01},  {0x00, 63, 0x3F}, {0x0A, 32, 0x25},  // 63-53*31/63=37
        {0x3F, 10, 0x3F}, {0x05, 62, 0x3F}, {0x05, 61, 0x3E},                    // 63-58*2/63=62
        {0x3E, 1, 0x3F},                     // 63-1*62/63 = 63: the quietest level goes first
        {0xC0, 63, 0xFF}, {0x80, 31, 0x9F},  // key-scale bits kept: 63-63*32/63 = 31
        {0x4C, 20, 0x5D},                    // 63-51*43/63 = 63-34 = 29, with 40h
    };
    for (const Case& c : cases) {
        EXPECT_EQ(music::FadedLevelRegister(c.value, c.level), c.want)
            << int(c.value) << " at " << c.level;
    }
}

// After a fade request each tick raises the level by one; the carrier is scaled always,
// the modulator only when the channel adds its operators.
TEST(ModulePlayer, FadeRescalesCarriersAndAdditiveModulators) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    RegisterLog log(machine);
    music::ModulePlayer player(machine);
    const std::vector<uint8_t> module = FixtureModule();  // patterns empty: no notes
    player.Entry(StartCall(module));
    player.Entry(CodeCall(music::kPlayerFadeOut));
    EXPECT_EQ(player.fade_level(), 0);  // the call itself does nothing else

    struct Case {
        int ticks;  // ticks since the request
        int level;
    };
    // The step from 63 to 70 ticks checks that the level stops at 63 instead of running past the
    // scale.
    const Case cases[] = {{1, 1}, {2, 2}, {30, 30}, {63, 63}, {70, 63}};
    int ticks_done = 0;
    for (const Case& c : cases) {
        for (; ticks_done < c.ticks; ++ticks_done) machine.vectors().raise(pc::kIntUserTick);
        EXPECT_EQ(player.fade_level(), c.level);
        // Keeps the latest value per register over the whole log, start included. An FM channel's
        // modulator is therefore expected to show the value the start gave it, since its level
        // shapes the timbre and not the loudness.
        std::map<int, int> last;
        for (const RegWrite& w : log.writes) last[w.reg] = w.value;
        for (int ch = 0; ch < 9; ++ch) {
            const int op = kOperatorOffset[ch];
            // Channel 0's carrier byte is 20h, attenuation 32; at level 1 that becomes 63 - 31 *
            // 62 / 63 = 33, or 21h.
            const uint8_t carrier = module[size_t(ch) * 12 + 2];
            const uint8_t modulator = module[size_t(ch) * 12 + 3];
            const bool additive = module[size_t(ch) * 12 + 8] & 1;
            EXPECT_EQ(last[0x43 + op], music::FadedLevelRegister(carrier, c.level)) << "ch " << ch;
            EXPECT_EQ(last[0x40 + op],
                      additive ? music::FadedLevelRegister(modulator, c.level) : modulator)
                << "ch " << ch;
        }
    }
}

// The song's own level changes while fading are scaled too, from the values it sets.
TEST(ModulePlayer, VolumeEffectsDuringTheFadeAreScaled) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    RegisterLog log(machine);
    music::ModulePlayer player(machine);
    std::vector<uint8_t> module = FixtureModule();
    SetCell(module, 0, 10, 0, 0, 0xA5);  // row 10, channel 0: carrier attenuation 20
    player.Entry(StartCall(module));
    player.Entry(CodeCall(music::kPlayerFadeOut));
    // Row 10 is the eleventh row, and (21 + 1) / 2 = 11 rows have played after 21 ticks. The fade
    // has then reached level 21 as well.
    for (int tick = 0; tick < 21; ++tick)
        machine.vectors().raise(pc::kIntUserTick);  // row 10 on tick 21
    ASSERT_EQ(player.fade_level(), 21);
    const RegWrite last = log.writes.back();
    EXPECT_EQ(last.reg, 0x43);
    // The effect's 20 scales to 63 - 43 * 42 / 63 = 35. Scaling the instrument's own attenuation
    // of 32 would give 43, so the value shows which one was used.
    EXPECT_EQ(last.value, (module[2] & 0xC0) | music::FadedAttenuation(20, 21));
}

TEST(ModulePlayer, StopRestoresTheVectorAndClearsTheChip) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    RegisterLog log(machine);
    music::ModulePlayer player(machine);
    // An address unlike the machine's default handler, so that restoring the saved vector can be
    // told from resetting it to the default.
    const pc::FarPtr before{0x1234, 0x5678};
    machine.vectors().set(pc::kIntUserTick, before);
    const std::vector<uint8_t> module = FixtureModule();
    player.Entry(StartCall(module));
    for (int tick = 0; tick < 5; ++tick) machine.vectors().raise(pc::kIntUserTick);
    log.writes.clear();

    player.Entry(CodeCall(music::kPlayerStop));

    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), before);
    EXPECT_FALSE(player.playing());
    std::vector<RegWrite> want;
    // The stop zeroes 20h to DFh in ascending order, 192 writes, and resets the chip after them.
    for (int reg = 0x20; reg <= 0xDF; ++reg) want.push_back({reg, 0});
    want.push_back({-1, 0});
    EXPECT_EQ(log.writes, want);

    // Idle: a second stop and a stray tick at the old address do nothing.
    log.writes.clear();
    player.Entry(CodeCall(music::kPlayerStop));
    machine.vectors().call(player.handler_address());
    EXPECT_TRUE(log.writes.empty());
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), before);
}

TEST(ModulePlayer, FadeOutThenStopAtOnceCutsTheSong) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    music::ModulePlayer player(machine);
    pc::SoundCard card(machine, 48'000);
    std::vector<uint8_t> module = FixtureModule();
    // A loud sustained note on channel 0.
    module[0] = 0x21;
    module[1] = 0x21;
    module[2] = 0x00;
    module[3] = 0x10;
    // Fastest attack and no decay for both operators. With sustain level and release rate 0 in
    // bytes 6 and 7, a key-off alone would leave the note sounding, so the silence checked below
    // must come from the stop's clearing of the chip.
    module[4] = 0xF0;
    module[5] = 0xF0;
    module[6] = 0x00;
    module[7] = 0x00;
    SetCell(module, 0, 0, 0, 49, 0);
    player.Entry(StartCall(module));
    std::vector<int16_t> audio(48'000);
    card.render(audio.data(), 24'000);
    int peak = 0;
    // Skips the first quarter second and measures the second, so the peak belongs to the held note
    // and not to its onset.
    for (int i = 12'000; i < 24'000; ++i) peak = std::max(peak, std::abs(int(audio[size_t(i)])));
    EXPECT_GT(peak, 1000);

    player.Entry(CodeCall(music::kPlayerFadeOut));
    // No tick falls between the two calls, so the fade has not taken its first step and the level
    // is still 0 when the song is cut.
    player.Entry(CodeCall(music::kPlayerStop));
    const int row_at_stop = player.row();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.fade_level(), 0);
    const int64_t ticks_before = card.ticks_raised();
    card.render(audio.data(), 48'000);
    EXPECT_GT(card.ticks_raised(), ticks_before);  // ticks go on, the player is not on them
    EXPECT_EQ(player.row(), row_at_stop);
    // Digital silence as soon as the resampler's 32 taps have left the note behind: no
    // click, no offset.
    for (size_t i = 32; i < audio.size(); ++i) ASSERT_EQ(audio[i], 0) << "frame " << i;
}

TEST(ModulePlayer, StartWhilePlayingBeginsAnewAtFullVolume) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    music::ModulePlayer player(machine);
    const pc::FarPtr before{0x1111, 0x2222};
    machine.vectors().set(pc::kIntUserTick, before);
    const std::vector<uint8_t> module = FixtureModule();
    player.Entry(StartCall(module));
    player.Entry(CodeCall(music::kPlayerFadeOut));
    // Nine ticks bring the fade to level 9 and the song to row 5, so the zeros checked after the
    // second start are its doing.
    for (int tick = 0; tick < 9; ++tick) machine.vectors().raise(pc::kIntUserTick);
    player.Entry(StartCall(module));
    EXPECT_EQ(player.fade_level(), 0);
    EXPECT_EQ(player.row(), 0);
    machine.vectors().raise(pc::kIntUserTick);
    EXPECT_EQ(player.fade_level(), 0);  // the old request went with the old song
    player.Entry(CodeCall(music::kPlayerStop));
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), before);  // not the player's own address
}

TEST(ModulePlayer, PolledModeStepsOnlyWhenAskedAndDue) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    music::ModulePlayer player(machine);
    const std::vector<uint8_t> module = FixtureModule();
    player.Entry(music::PlayerCall{
        .function = music::kPlayerStart, .module = module, .play_mode = 1, .chain_flag = 0});
    player.Entry(CodeCall(music::kPlayerPollStep));  // nothing due yet
    EXPECT_EQ(player.row(), 0);
    // In this mode the tick just marks a step as due; the row moves when the next poll call
    // carries it out.
    machine.vectors().raise(pc::kIntUserTick);
    EXPECT_EQ(player.row(), 0);
    player.Entry(CodeCall(music::kPlayerPollStep));
    player.Entry(CodeCall(music::kPlayerPollStep));  // one step per due tick
    EXPECT_EQ(player.row(), 1);
}

TEST(ModulePlayer, ChainFlagCallsTheOldHandlerAfterEachTick) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    music::ModulePlayer player(machine);
    int old_handler_calls = 0;
    machine.vectors().set(pc::kIntUserTick, machine.vectors().register_handler(
                                                "old tick", [&] { ++old_handler_calls; }));
    const std::vector<uint8_t> module = FixtureModule();
    player.Entry(StartCall(module));
    machine.vectors().raise(pc::kIntUserTick);
    EXPECT_EQ(old_handler_calls, 0);
    // Starting again over a running song must still find the old handler, not the player's own, as
    // the one to chain to. The two ticks that follow then reach it twice.
    player.Entry(music::PlayerCall{
        .function = music::kPlayerStart, .module = module, .play_mode = 0, .chain_flag = 1});
    machine.vectors().raise(pc::kIntUserTick);
    machine.vectors().raise(pc::kIntUserTick);
    EXPECT_EQ(old_handler_calls, 2);
}

TEST(ModulePlayer, RefusesModulesTooShortToHoldTheirInstruments) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    RegisterLog log(machine);
    music::ModulePlayer player(machine);
    // The start loads nine records of 12 bytes, 108 in all, so 100 bytes cannot hold them. A
    // refused start leaves the chip and the tick vector untouched.
    const std::vector<uint8_t> stub(100, 0);
    player.Entry(StartCall(stub));
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(log.writes.empty());
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), pc::kBiosDummyIret);
}

}  // namespace
