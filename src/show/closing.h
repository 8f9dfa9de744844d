#pragma once
// The last scene: the board's name, telephone number and credits on one line, in the
// standard colours, left on screen after the program ends.

#include <string_view>

#include "show/program.h"

namespace show {

// The board's dial-up number, (nnn)nnn-nnnn.
inline constexpr std::string_view kBoardPhoneNumber = "(212)555-0196";

// Clears the screen and writes the 78-character closing line on row 1, with no line end.
void ClosingLine(Stage& stage);

}  // namespace show
