/*
 * Routes port accesses to the OPL ports or, for every other port number, to the VGA, and answers
 * memory reads from the VGA's state.
 */
#include "pc/bus.h"

#include "pc/vga.h"

namespace pc {

namespace {

bool IsOplPort(uint16_t port) {
    return port == kPortOplIndex || port == kPortOplData;
}

// Different segment:offset pairs can name the same byte: 0040:0049 and 0000:0449 both give 449h,
// so addresses are compared in this form.
uint32_t Linear(FarPtr p) {
    return uint32_t{p.segment} * 16 + p.offset;
}

}  // namespace

Bus::Bus() : vga_(std::make_unique<Vga>()) {}

Bus::~Bus() = default;

void Bus::out_port(uint16_t port, uint8_t value) {
    if (IsOplPort(port)) {
        opl_.out_port(port, value);
    } else {
        vga_->out_port(port, value);
    }
}

uint8_t Bus::in_port(uint16_t port) {
    if (IsOplPort(port)) return opl_.in_port(port);
    return vga_->in_port(port);
}

uint8_t Bus::read_byte(uint16_t segment, uint16_t offset) const {
    if (Linear({segment, offset}) == Linear(kBiosVideoModeByte)) return vga_->bios_video_mode();
    if (vga_->is_video_address(segment, offset)) return vga_->read_byte(segment, offset);
    return 0;
}

}  // namespace pc
