/*
 * Plain value types that do no checking: the byte accessors split and rebuild the 16-bit fields,
 * so a word and its halves share one storage and cannot disagree.
 */
#pragma once
// Register sets and far pointers as the program saw them on the 8086.

#include <compare>
#include <cstdint>

namespace pc {

// Comparison goes by segment, then offset, with no normalising: 0040:0000 and 0000:0400 reach the
// same 8086 address yet compare unequal.
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool is_nil() const { return segment == 0 && offset == 0; }
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads a defaulted <=>
    auto operator<=>(const FarPtr&) const = default;
};

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, ds = 0, es = 0;
    bool carry = false;

    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    // The mask keeps the low byte: with ax = 0x34CD, set_ah(0x12) leaves 0x12CD and al() still
    // gives 0xCD.
    void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
    void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void set_ch(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
    void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void set_dh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
};

}  // namespace pc
