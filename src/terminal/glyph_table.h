#pragma once
// The bytes that show each CP437 character on the user's terminal: UTF-8 where the
// locale's character set is UTF-8; otherwise the character in the locale's own set, or
// the terminal's line-drawing (alternate) set, or a look-alike (a double line drawn
// single) where neither has it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// A terminal's alternate (line-drawing) character set as terminfo describes it: acsc
// pairs (VT100 line-drawing name, byte to send), the sequences that enter and leave it,
// and the one that makes it available (often empty).
struct AlternateCharset {
    std::string acsc, enter, exit, enable;
};

struct GlyphBytes {
    std::string bytes;
    bool alternate = false;  // sent inside the alternate character set
};

// "UTF-8", "utf8" and their spellings.
bool IsUtf8Codeset(std::string_view codeset);

// The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG); where
// that locale is not installed, the set its name ends with (".UTF-8").
std::string LocaleCodeset();

class GlyphTable {
  public:
    // UTF-8.
    GlyphTable();

    // Code page 437 itself, one byte a character, for terminals that speak it (those of
    // bulletin boards); control bytes, which such terminals act on, become '?'.
    static GlyphTable cp437();

    // The table for `codeset` on a terminal with `alternate`; null with a one-line
    // message when the set and the terminal together cannot draw lines.
    static std::optional<GlyphTable> for_charset(const std::string& codeset,
                                                 const AlternateCharset& alternate,
                                                 std::string& error);

    const GlyphBytes& operator[](uint8_t character) const { return glyphs_[character]; }
    bool utf8() const { return utf8_; }
    // Sent once before the first glyph (makes the alternate set available), to enter it,
    // and to leave it.
    const std::string& enable_alternate() const { return enable_alternate_; }
    const std::string& enter_alternate() const { return enter_alternate_; }
    const std::string& exit_alternate() const { return exit_alternate_; }

  private:
    std::array<GlyphBytes, 256> glyphs_;
    bool utf8_ = true;
    std::string enable_alternate_, enter_alternate_, exit_alternate_;
};

}  // namespace terminal
