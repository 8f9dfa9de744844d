#pragma once
// The HSC module player: one entry point with function codes, playing a module on the
// OPL2 from the user timer tick (int 1Ch). AdPlug's HSC replay code plays the rows; the
// fixed parts around it (how the chip is prepared, the tick hook, the fade, the stop)
// are this player's own.

#include <adplug/hsc.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "music/fade_opl.h"
#include "pc/registers.h"

namespace pc {
class Machine;
}

namespace music {

// Function codes of the entry point.
inline constexpr uint8_t kPlayerStart = 0;
inline constexpr uint8_t kPlayerPollStep = 1;
inline constexpr uint8_t kPlayerStop = 2;
inline constexpr uint8_t kPlayerFadeOut = 3;
inline constexpr uint8_t kPlayerFindChip = 4;
inline constexpr uint8_t kPlayerTimingDisplay = 5;
inline constexpr uint8_t kPlayerAfterTickRoutine = 6;
inline constexpr uint8_t kPlayerCopyState = 7;

inline constexpr int kStartSpeedTicksPerRow = 2;

struct PlayerCall {
    uint8_t function = kPlayerStart;
    std::span<const uint8_t> module{};  // start: the module, which stays in place while it plays
    uint8_t play_mode = 0;              // start: 0 = play from the tick, else polled steps
    uint8_t chain_flag = 0;             // start: non-zero = call the old tick handler too
};

class ModulePlayer {
  public:
    explicit ModulePlayer(pc::Machine& machine);
    ~ModulePlayer();
    ModulePlayer(const ModulePlayer&) = delete;
    ModulePlayer& operator=(const ModulePlayer&) = delete;

    // The entry point. Codes 4 to 7 (chip search, timing display, after-tick routine,
    // state copy) are not needed by this program and do nothing.
    void Entry(const PlayerCall& call);

    bool playing() const { return playing_; }
    int fade_level() const { return fade_.fade_level(); }
    int position() { return static_cast<int>(replay_.getorder()); }
    int row() { return static_cast<int>(replay_.getrow()); }
    int speed() { return static_cast<int>(replay_.getspeed()); }
    pc::FarPtr handler_address() const { return handler_address_; }
    pc::FarPtr saved_tick_vector() const { return saved_tick_vector_; }

  private:
    void Start(const PlayerCall& call);
    void Stop();
    void PollStep();
    void OnTick();
    void LoadInstrument(int channel, int instrument);
    void write_port(uint8_t reg, uint8_t value);

    pc::Machine& machine_;
    FadeOpl fade_;
    ChscPlayer replay_;
    pc::FarPtr handler_address_;
    pc::FarPtr saved_tick_vector_;
    std::span<const uint8_t> module_;
    bool playing_ = false;
    uint8_t play_mode_ = 0;
    uint8_t chain_flag_ = 0;
    bool step_due_ = false;
    // Set by a fade request from the main flow, read by the tick: a byte, no lock.
    std::atomic<bool> fade_requested_{false};
};

}  // namespace music
