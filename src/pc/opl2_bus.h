#pragma once
// The AdLib card's two ports: 388h latches a register index, 389h writes a value to it.
// The chip behind them is whatever sink is attached (an emulator, a register log).

#include <cstdint>
#include <functional>

namespace pc {

inline constexpr uint16_t kPortOplIndex = 0x388;
inline constexpr uint16_t kPortOplData = 0x389;

class Opl2Bus {
  public:
    using RegisterSink = std::function<void(uint8_t reg, uint8_t value)>;

    void set_sink(RegisterSink sink) { sink_ = std::move(sink); }
    // The card's reset: every generator of the chip back at rest, as after power-on.
    // Register writes alone cannot do it at once: a keyed-off note with release rate 0
    // holds its level, and clearing the frequency freezes it into a constant offset.
    void set_reset_sink(std::function<void()> reset) { reset_ = std::move(reset); }
    void reset_chip() {
        if (reset_) reset_();
    }
    void out_port(uint16_t port, uint8_t value) {
        if (port == kPortOplIndex) {
            index_ = value;
        } else if (port == kPortOplData && sink_) {
            sink_(index_, value);
        }
    }
    // Status port: no timer flags ever set, as on a card nobody programs the timers of.
    uint8_t in_port(uint16_t) const { return 0x06; }

  private:
    uint8_t index_ = 0;
    RegisterSink sink_;
    std::function<void()> reset_;
};

}  // namespace pc
