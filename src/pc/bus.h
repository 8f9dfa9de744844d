#pragma once
// The bus: the I/O ports and the memory the program reaches, and the devices behind
// them (the VGA and the AdLib card's ports).

#include <cstdint>
#include <memory>

#include "pc/opl2_bus.h"
#include "pc/registers.h"

namespace pc {

class Vga;

// The BIOS data area's current video mode byte.
inline constexpr FarPtr kBiosVideoModeByte{0x0040, 0x0049};

class Bus {
  public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Vga& vga() { return *vga_; }
    const Vga& vga() const { return *vga_; }
    Opl2Bus& opl() { return opl_; }

    void out_port(uint16_t port, uint8_t value);
    uint8_t in_port(uint16_t port);
    // A memory byte as the program reads it: the BIOS video mode byte and video memory
    // are modelled; every other address reads as 0.
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;

  private:
    // Held apart so that the bus, and the machine around it, compile without the VGA.
    std::unique_ptr<Vga> vga_;
    Opl2Bus opl_;
};

}  // namespace pc
