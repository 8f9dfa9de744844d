#include "pc/sound_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "pc/fir_resampler.h"
#include "pc/machine.h"
#include "pc/tick_schedule.h"

namespace {

constexpr int kRates[] = {44'100, 48'000, 49'716};

// Tick k falls on the first frame whose time is not before k * 65536 / 1193182 s.
TEST(TickSchedule, EachTickFallsOnTheFirstFrameAtOrAfterItsTime) {
    for (int rate : kRates) {
        for (int64_t k : {int64_t{1}, int64_t{2}, int64_t{17}, int64_t{18}, int64_t{1000},
                          int64_t{10'923}, int64_t{1'000'000}}) {
            const int64_t n = pc::TickSchedule::tick_frame(k, rate);
            EXPECT_GE(n * pc::kPitInputHz, k * pc::kPitDivisor * rate) << rate << " tick " << k;
            EXPECT_LT((n - 1) * pc::kPitInputHz, k * pc::kPitDivisor * rate)
                << rate << " tick " << k;
            EXPECT_EQ(pc::TickSchedule::ticks_before(n, rate), k - 1);
            EXPECT_EQ(pc::TickSchedule::ticks_before(n + 1, rate), k);
        }
    }
}

// Ten minutes of audio: 10923 ticks at every rate (600 s x 18.2065 Hz = 10923.9), and
// the last one still within a frame of its exact time.
TEST(TickSchedule, NoDriftOverTenMinutes) {
    for (int rate : kRates) {
        pc::TickSchedule schedule(rate);
        const int64_t frames = int64_t{600} * rate;
        while (schedule.next_tick_frame() < frames) schedule.advance();
        EXPECT_EQ(schedule.ticks(), 10'923) << rate;
        EXPECT_EQ(schedule.ticks(), pc::TickSchedule::ticks_before(frames, rate));
        const int64_t last_frame = pc::TickSchedule::tick_frame(schedule.ticks(), rate);
        const double exact_frame = double(schedule.ticks()) * 65536.0 / 1193182.0 * rate;
        EXPECT_GE(double(last_frame), exact_frame);
        EXPECT_LT(double(last_frame), exact_frame + 1.0) << rate;
    }
}

// The card raises the tick at exactly its frame, whatever the size of the pieces the
// audio is asked for in, and the same when nobody hears it.
TEST(SoundCard, RaisesEveryTickOnItsFrameAcrossRandomBufferSizes) {
    for (bool heard : {true, false}) {
        for (int rate : kRates) {
            pc::VirtualClock clock;
            pc::Machine machine(clock);
            pc::SoundCard card(machine, rate);
            std::vector<int64_t> tick_frames;
            machine.vectors().set(pc::kIntUserTick,
                                  machine.vectors().register_handler("probe", [&] {
                                      tick_frames.push_back(card.frames_rendered());
                                  }));
            std::mt19937 random(rate);
            std::vector<int16_t> buffer(4096);
            const int64_t frames = int64_t{20} * rate;
            while (card.frames_rendered() < frames) {
                const int chunk =
                    int(std::min<int64_t>(1 + random() % 4096, frames - card.frames_rendered()));
                if (heard) {
                    card.render(buffer.data(), chunk);
                } else {
                    card.run_unheard(chunk);
                }
            }
            ASSERT_EQ(int64_t(tick_frames.size()), pc::TickSchedule::ticks_before(frames, rate))
                << rate << (heard ? " heard" : " unheard");
            ASSERT_EQ(card.ticks_raised(), int64_t(tick_frames.size()));
            for (size_t k = 0; k < tick_frames.size(); ++k)
                ASSERT_EQ(tick_frames[k], pc::TickSchedule::tick_frame(int64_t(k) + 1, rate))
                    << rate << " tick " << k + 1 << (heard ? " heard" : " unheard");
        }
    }
}

TEST(SoundCard, IsSilentUntilProgrammedAndDetachesWhenGone) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    {
        pc::SoundCard card(machine, 44'100);
        std::vector<int16_t> buffer(10'000, 123);
        card.render(buffer.data(), int(buffer.size()));
        for (int16_t sample : buffer) ASSERT_EQ(sample, 0);
    }
    machine.out_port(pc::kPortOplIndex, 0xB0);
    machine.out_port(pc::kPortOplData, 0x20);  // no card, no sink: nothing happens
    machine.opl().reset_chip();
}

// A tone through the filter keeps its frequency and level; a constant stays exact.
TEST(FirResampler, PassesToneAndDcUnchanged) {
    for (int rate : {44'100, 48'000}) {
        pc::FirResampler resampler(pc::kOplNativeRateHz, rate);
        const double tone_hz = 1000.0;
        const int frames = rate;  // one second
        std::vector<float> tone(size_t(resampler.newest_input_for(frames)) + 1);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(std::lround(10'000.0 * std::sin(2 * std::numbers::pi * tone_hz *
                                                            double(i) / pc::kOplNativeRateHz)));
        std::vector<int16_t> out(size_t(frames) - 100);
        resampler.frames(100, frames - 100, tone.data(), 0, out.data());
        double peak = 0, energy_at_tone_re = 0, energy_at_tone_im = 0;
        for (int j = 100; j < frames; ++j) {
            const double y = out[size_t(j) - 100];
            peak = std::max(peak, std::abs(y));
            energy_at_tone_re += y * std::cos(2 * std::numbers::pi * tone_hz * j / rate);
            energy_at_tone_im += y * std::sin(2 * std::numbers::pi * tone_hz * j / rate);
        }
        const double amplitude =
            2.0 * std::hypot(energy_at_tone_re, energy_at_tone_im) / (frames - 100);
        EXPECT_NEAR(peak, 10'000.0, 60.0) << rate;
        EXPECT_NEAR(amplitude, 10'000.0, 60.0) << rate;
        const std::vector<float> constant(1200, -1234.0f);
        std::vector<int16_t> flat(960);
        resampler.frames(40, 960, constant.data(), 0, flat.data());
        for (int16_t sample : flat) ASSERT_EQ(sample, -1234);
    }
}

// Frames are worked out several at a time: the same samples come out whether they are
// asked for all at once, one by one or in pieces of any size, full scale included, and
// at the chip's own rate the input passes unchanged. Down and up, by more or less than
// a whole input sample a frame.
TEST(FirResampler, SameFramesHoweverTheyAreSplit) {
    for (int rate : {22'050, 44'100, 48'000, pc::kOplNativeRateHz, 96'000}) {
        pc::FirResampler resampler(pc::kOplNativeRateHz, rate);
        std::mt19937 random(rate);
        // Far enough in that every rate's first frame has its kTaps of history (at 96 kHz
        // frame 100 reads back from input sample 20).
        const int first = 100, count = 15'000;
        std::vector<float> input(size_t(resampler.newest_input_for(first + count)) + 1);
        for (float& sample : input) sample = float(int16_t(random()));
        std::vector<int16_t> whole(count);
        resampler.frames(first, count, input.data(), 0, whole.data());
        std::vector<int16_t> one_by_one(count), pieces(count);
        for (int j = 0; j < count; ++j)
            resampler.frames(first + j, 1, input.data(), 0, &one_by_one[size_t(j)]);
        for (int j = 0; j < count;) {
            const int piece = std::min(count - j, int(1 + random() % 37));
            // The input may start anywhere before what the frames read.
            const int64_t input_first = resampler.newest_input_for(first + j) - 40;
            resampler.frames(first + j, piece, input.data() + input_first, input_first,
                             &pieces[size_t(j)]);
            j += piece;
        }
        EXPECT_EQ(one_by_one, whole) << rate;
        EXPECT_EQ(pieces, whole) << rate;
        if (rate == pc::kOplNativeRateHz) {
            for (int j = 0; j < count; ++j) ASSERT_EQ(whole[size_t(j)], input[size_t(first + j)]);
        }
    }
}

}  // namespace
