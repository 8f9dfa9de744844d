#pragma once
// The end of the show: the closing line with the board's name, telephone number and
// credits, left on screen after the program ends, and the wait before the music stops.

#include <functional>
#include <string_view>

#include "pc/console.h"
#include "show/program.h"

namespace show {

// The board's dial-up number, (nnn)nnn-nnnn.
inline constexpr std::string_view kBoardPhoneNumber = "(212)555-0196";

// Clears the screen and writes the 78-character closing line on row 1, with no line end.
void ClosingLine(Stage& stage);

// Returns once the time of day has moved on by three seconds, giving a time slice away
// before each new reading.
void WaitThreeSeconds(pc::Console& console, const std::function<void()>& give_time_slice);

}  // namespace show
