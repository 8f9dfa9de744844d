#pragma once
// A screen as ANSI art: the cells' characters in code page 437 and their attributes as
// SGR sequences, every row all 80 columns with no line break (art viewers move to the
// next row after the 80th column). ANSI names colours, it does not define them,
// so only a screen in the standard 16 colours can be written this way.

#include <string>

#include "pc/frame.h"

namespace record {

// Whether the 16 text colours are those a VGA has just after setting text mode.
bool HasStandardTextColors(const pc::Frame& frame);

// Why `frame` cannot be written as ANSI (a palette of its own, or a character that
// ANSI readers take as a control), or an empty text when it can.
std::string AnsiRefusal(const pc::Frame& frame);

// The ANSI bytes, without end-of-file byte or SAUCE record; `frame` must pass AnsiRefusal.
std::string EncodeAnsi(const pc::Frame& frame);

}  // namespace record
