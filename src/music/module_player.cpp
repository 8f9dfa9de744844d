#include "music/module_player.h"

#include <mutex>

#include "music/memory_file_provider.h"
#include "music/song_layout.h"
#include "pc/machine.h"

namespace music {

namespace {

using Regs = pc::Opl2Registers;

// The stop clears every operator and channel register below the waveform selects.
constexpr uint8_t kClearFirstReg = Regs::kOpCharacter;
constexpr uint8_t kClearLastReg = Regs::kOpWaveform - 1;

}  // namespace

ModulePlayer::ModulePlayer(pc::Machine& machine)
    : machine_(machine), fade_(machine), replay_(&fade_) {
    handler_address_ =
        machine_.vectors().register_handler("module player tick", [this] { OnTick(); });
}

ModulePlayer::~ModulePlayer() {
    Stop();
}

void ModulePlayer::Entry(const PlayerCall& call) {
    switch (call.function) {
        case kPlayerStart:
            Start(call);
            break;
        case kPlayerPollStep:
            PollStep();
            break;
        case kPlayerStop:
            Stop();
            break;
        case kPlayerFadeOut:
            fade_requested_.store(true);
            break;
        default:
            break;
    }
}

void ModulePlayer::Start(const PlayerCall& call) {
    std::scoped_lock cli(machine_.interrupt_lock());
    Stop();
    // Instruments 0..8 are read from the module itself: it must hold at least its header.
    if (call.module.size() < kPatternsOffset) return;
    MemoryFileProvider file(call.module);
    fade_.set_discarding(true);
    const bool loaded = replay_.load("song.hsc", file);
    fade_.set_discarding(false);
    // A module the replay code refuses (too large to be one) is not played.
    if (!loaded) return;
    module_ = call.module;

    fade_.reset();
    fade_requested_.store(false);
    machine_.opl().reset_chip();
    fade_.write(Regs::kWaveSelectEnable, 0x20);
    fade_.write(Regs::kNoteSelect, 0x40);  // keyboard split: note select
    fade_.write(Regs::kRhythm, 0x00);      // no rhythm mode, no deep tremolo or vibrato
    for (int channel = 0; channel < Regs::kChannels; ++channel) LoadInstrument(channel, channel);
    // The replay code's load ended with its rewind: speed 2, position 0, row 0.

    play_mode_ = call.play_mode;
    chain_flag_ = call.chain_flag;
    step_due_ = false;

    saved_tick_vector_ = pc::DosGetVector(machine_, pc::kIntUserTick);
    playing_ = true;
    pc::DosSetVector(machine_, pc::kIntUserTick, handler_address_);
}

void ModulePlayer::Stop() {
    std::scoped_lock cli(machine_.interrupt_lock());
    if (!playing_) return;
    pc::DosSetVector(machine_, pc::kIntUserTick, saved_tick_vector_);
    for (int reg = kClearFirstReg; reg <= kClearLastReg; ++reg) write_port(uint8_t(reg), 0);
    // The cleared registers leave a note's envelope where it was and freeze its phase:
    // a click and then a constant offset. The card's reset puts every generator at rest.
    machine_.opl().reset_chip();
    fade_.reset();
    fade_requested_.store(false);
    playing_ = false;
}

void ModulePlayer::PollStep() {
    std::scoped_lock cli(machine_.interrupt_lock());
    if (!playing_ || play_mode_ == 0 || !step_due_) return;
    step_due_ = false;
    replay_.update();
}

void ModulePlayer::OnTick() {
    std::scoped_lock lock(machine_.interrupt_lock());
    if (!playing_) return;
    if (fade_requested_.load() && fade_.fade_level() < kFadeSilentLevel)
        fade_.set_fade_level(fade_.fade_level() + 1);
    if (play_mode_ == 0) {
        replay_.update();
    } else {
        step_due_ = true;
    }
    if (chain_flag_ != 0) machine_.vectors().call(saved_tick_vector_);
}

void ModulePlayer::LoadInstrument(int channel, int instrument) {
    const uint8_t* record = module_.data() + kInstrumentRecordSize * instrument;
    const uint8_t mod = Regs::modulator_offset(channel);
    const uint8_t car = Regs::carrier_offset(channel);
    fade_.write(Regs::kChKeyOnBlock + channel, 0x00);  // key off what the channel played
    fade_.write(Regs::kChFeedbackConnect + channel, record[8]);
    // An HSC instrument record gives each pair of operator registers carrier first.
    fade_.write(Regs::kOpCharacter + car, record[0]);
    fade_.write(Regs::kOpCharacter + mod, record[1]);
    fade_.write(Regs::kOpLevel + car, record[2]);
    fade_.write(Regs::kOpLevel + mod, record[3]);
    fade_.write(Regs::kOpAttackDecay + car, record[4]);
    fade_.write(Regs::kOpAttackDecay + mod, record[5]);
    fade_.write(Regs::kOpSustainRelease + car, record[6]);
    fade_.write(Regs::kOpSustainRelease + mod, record[7]);
    fade_.write(Regs::kOpWaveform + car, record[9]);
    fade_.write(Regs::kOpWaveform + mod, record[10]);
}

void ModulePlayer::write_port(uint8_t reg, uint8_t value) {
    machine_.out_port(pc::kPortOplIndex, reg);
    machine_.out_port(pc::kPortOplData, value);
}

}  // namespace music
