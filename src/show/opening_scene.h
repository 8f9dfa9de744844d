#pragma once
// The opening title scene: a line wiped away, the screen flashed white, the board's name
// woven over the whole screen in diagonal colour bands that emerge and then travel.

#include <string>

#include "show/program.h"

namespace show {

// "Velvet Circuits " repeated to exactly 80 characters, as written on the top row.
std::string NameStrip();

// Starts on a black screen; returns with all 16 text colours black and the name pattern
// in text memory.
void OpeningScene(Stage& stage);

}  // namespace show
