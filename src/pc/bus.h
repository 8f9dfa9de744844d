#pragma once
// The bus: the I/O ports and the memory the program reaches, and the devices behind
// them (the VGA and the AdLib card's ports).

#include <cstdint>

#include "pc/opl2_bus.h"
#include "pc/registers.h"
#include "pc/vga.h"

namespace pc {

// The BIOS data area's current video mode byte.
inline constexpr FarPtr kBiosVideoModeByte{0x0040, 0x0049};

class Bus {
  public:
    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    Opl2Bus& opl() { return opl_; }

    void out_port(uint16_t port, uint8_t value);
    uint8_t in_port(uint16_t port);
    // A memory byte as the program reads it: the BIOS video mode byte and video memory
    // are modelled; every other address reads as 0.
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;

  private:
    Vga vga_;
    Opl2Bus opl_;
};

}  // namespace pc
