#pragma once
// The hardware cursor's shape through BIOS int 10h.

#include <cstdint>

#include "pc/machine.h"

namespace textscreen {

inline constexpr uint8_t CursorHidden = 0;
inline constexpr uint8_t CursorUnderline = 1;
inline constexpr uint8_t CursorHalf = 2;
inline constexpr uint8_t CursorBlock = 3;

uint8_t GetDisplayCode(pc::Machine& machine);
void SetCursorShape(pc::Machine& machine, uint8_t start, uint8_t end);
// Reports "cursor S" to the machine's observers, then sets the shape (styles 0..3).
void SetCursorStyle(pc::Machine& machine, uint8_t style);

}  // namespace textscreen
