/*
 * Turns a captured screen into text and compares it with a stored file line by line. FrameText
 * builds the text, SplitLines cuts both versions into lines, and ExpectMatchesGolden reports the
 * differences as test failures. In update mode it writes the file and returns without comparing
 * anything.
 */
#pragma once
// A frame as text that diffs readably: 25 lines of characters (code page 437 shown in
// UTF-8), 25 lines of attributes (two hex digits a cell), the 16 attribute colours and
// the cursor. Goldens under tests/golden/ are checked against it; set
// VELVET_UPDATE_GOLDEN=1 to rewrite them from the program's output.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "picture/cp437_table.h"

namespace velvet_test {

// Code points below 0x80 take one byte, those below 0x800 two and the rest three, so the table
// must stay below 0x10000. U+2588 becomes E2 96 88.
inline std::string Cp437ToUtf8(uint8_t character) {
    const char32_t code = picture::kCp437ToUnicode[character];
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

inline std::string FrameText(const pc::Frame& frame) {
    std::ostringstream out;
    out << "# characters\n";
    for (int row = 0; row < pc::kTextRows; ++row) {
        for (int column = 0; column < pc::kTextColumns; ++column)
            out << Cp437ToUtf8(frame.cell(column, row).character);
        out << '\n';
    }
    out << "# attributes\n";
    for (int row = 0; row < pc::kTextRows; ++row) {
        for (int column = 0; column < pc::kTextColumns; ++column) {
            // Two digits and the terminating zero.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", frame.cell(column, row).attribute);
            out << hex;
        }
        out << '\n';
    }
    out << "# colours: attribute colour, red, green, blue\n";
    // The int{} makes the stream print a number where an 8-bit component would come out as a
    // character.
    for (int color = 0; color < 16; ++color)
        out << color << ' ' << int{frame.colors[color].red} << ' ' << int{frame.colors[color].green}
            << ' ' << int{frame.colors[color].blue} << '\n';
    out << "# cursor: column, row (1-based), visible\n"
        << frame.cursor_column + 1 << ' ' << frame.cursor_row + 1 << ' '
        << (frame.cursor_visible() ? 1 : 0) << '\n';
    return out.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares with tests/golden/NAME and names the first lines that differ.
inline void ExpectMatchesGolden(const pc::Frame& frame, const std::string& name) {
    const std::string path = std::string(VELVET_SOURCE_DIR) + "/tests/golden/" + name;
    const std::string actual = FrameText(frame);
    // Being set is enough, whatever the value.
    if (std::getenv("VELVET_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "missing golden " << path << " (VELVET_UPDATE_GOLDEN=1 writes it)";
    std::stringstream expected;
    expected << file.rdbuf();
    const std::vector<std::string> want = SplitLines(expected.str());
    const std::vector<std::string> got = SplitLines(actual);
    // Stops here on a different line count, because the loop below indexes got by the length of
    // want.
    ASSERT_EQ(got.size(), want.size()) << name;
    int reported = 0;
    for (size_t i = 0; i < want.size() && reported < 5; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << name << " line " << i + 1 << "\n  want: " << want[i]
                          << "\n  got:  " << got[i];
            ++reported;
        }
}

}  // namespace velvet_test
