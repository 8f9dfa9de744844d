/*
 * Builds the table that gives the bytes to send for each CP437 character, in UTF-8, in raw CP437
 * or in another character set. For another set, for_charset tries each character through iconv,
 * then through the terminal's line-drawing set, then repeats both for its look-alikes, and settles
 * for a question mark. It gives up with an error if the set cannot be opened or plain lines cannot
 * be drawn. LocaleCodeset supplies a codeset name of the kind for_charset expects.
 */
#include "terminal/glyph_table.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <vector>

#include "terminal/cp437.h"

namespace terminal {

namespace {

// The VT100 line-drawing names (terminfo's acsc keys) of the characters they draw.
struct AlternateName {
    char32_t code_point;
    char name;
};
constexpr AlternateName kAlternateNames[] = {
    {U'─', 'q'}, {U'│', 'x'}, {U'┌', 'l'}, {U'┐', 'k'}, {U'└', 'm'}, {U'┘', 'j'}, {U'├', 't'},
    {U'┤', 'u'}, {U'┬', 'w'}, {U'┴', 'v'}, {U'┼', 'n'}, {U'█', '0'}, {U'▒', 'a'}, {U'░', 'h'},
    {U'°', 'f'}, {U'±', 'g'}, {U'·', '~'}, {U'◆', '`'}, {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'},
    {U'≠', '|'}, {U'£', '}'}, {U'→', '+'}, {U'←', ','}, {U'↑', '-'}, {U'↓', '.'},
};

// Characters to try, in order, where `code_point` itself cannot be shown.
std::vector<char32_t> LookAlikes(char32_t code_point) {
    // U+2552-U+256C: double and mixed lines, in threes by the single line's shape.
    constexpr char32_t kSingleShapes[] = {U'┌', U'┐', U'└', U'┘', U'├', U'┤', U'┬', U'┴', U'┼'};
    // Each run of three code points shares one shape: U+2566 is 20 past the start, and 20 / 3 = 6
    // picks the single T pointing down.
    if (code_point >= 0x2552 && code_point <= 0x256C)
        return {kSingleShapes[(code_point - 0x2552) / 3]};
    switch (code_point) {
        case U'═':
            return {U'─'};
        case U'║':
            return {U'│'};
        case U'■':  // the closing line's separator
            return {U'█', U'·'};
        case U'▓':
            return {U'▒'};
        case U'∙':
            return {U'·'};
        case 0x00A0:  // no-break space
            return {U' '};
    }
    return {};
}

std::string Utf8Of(char32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

// One character converted by iconv, exactly (no transliteration); false where the set
// lacks it or it would come out as a control byte.
bool ConvertExactly(iconv_t converter, char32_t code_point, std::string& out) {
    std::string in = Utf8Of(code_point);
    char buffer[16];
    char* in_at = in.data();
    size_t in_left = in.size();
    char* out_at = buffer;
    size_t out_left = sizeof buffer;
    // One converter serves all the characters, so it is put back in its initial shift state first;
    // an earlier failure may have left it shifted.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) ||
        in_left != 0)
        return false;
    // Shift states end here, so each glyph's bytes stand alone.
    if (iconv(converter, nullptr, nullptr, &out_at, &out_left) == static_cast<size_t>(-1))
        return false;
    out.assign(buffer, static_cast<size_t>(out_at - buffer));
    // The shift sequences are checked too, so a character that needs an escape sequence (1Bh) to
    // reach it is refused here and another way is tried.
    for (const char c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return !out.empty();
}

// The byte the terminal's acsc sends for line-drawing name `name`; 0 when it has none.
char AlternateByte(const std::string& acsc, char name) {
    // acsc is a list of pairs, name then byte; the loop bound ignores an odd byte left at the end.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2)
        if (acsc[i] == name) return acsc[i + 1];
    return 0;
}

char AlternateNameOf(char32_t code_point) {
    for (const AlternateName& entry : kAlternateNames)
        if (entry.code_point == code_point) return entry.name;
    return 0;
}

}  // namespace

// Case, hyphens and underscores are dropped before comparing, so "UTF-8", "utf8" and "UTF_8" all
// match.
bool IsUtf8Codeset(std::string_view codeset) {
    std::string plain;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plain == "utf8";
}

std::string LocaleCodeset() {
    // This also sets the process's LC_CTYPE from the environment, which nl_langinfo then reports
    // on.
    if (std::setlocale(LC_CTYPE, "") != nullptr) return nl_langinfo(CODESET);
    // A locale that is not installed: its name still says what the terminal speaks.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first one with a value decides, even if it names
        // no codeset, in which case the search ends.
        if (value == nullptr || *value == '\0') continue;
        const std::string name = value;
        const size_t dot = name.find('.');
        if (dot == std::string::npos) break;
        // "de_DE.ISO-8859-15@euro" gives "ISO-8859-15". Without an @, find returns npos and the
        // count becomes huge, which substr cuts at the end of the name.
        return name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    return nl_langinfo(CODESET);
}

// A new table holds the UTF-8 glyphs; cp437 and for_charset start from it, clear utf8_ and replace
// every entry.
GlyphTable::GlyphTable() {
    for (int c = 0; c < 256; ++c)
        glyphs_[c].bytes = std::string(Cp437Utf8(static_cast<uint8_t>(c)));
}

GlyphTable GlyphTable::cp437() {
    GlyphTable table;
    table.utf8_ = false;
    for (int c = 0; c < 256; ++c) {
        const bool control = c < 0x20 || c == 0x7F;
        // Bytes from 80h up go out unchanged, while control codes become question marks because a
        // terminal would act on them instead of drawing them.
        table.glyphs_[c].bytes.assign(1, control ? '?' : static_cast<char>(c));
    }
    return table;
}

std::optional<GlyphTable> GlyphTable::for_charset(const std::string& codeset,
                                                  const AlternateCharset& alternate,
                                                  std::string& error) {
    if (IsUtf8Codeset(codeset)) return GlyphTable();
    const std::string what_to_set = "use a UTF-8 locale, e.g. LANG=C.UTF-8";
    iconv_t converter = iconv_open(codeset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        error = "cannot write in the character set " + codeset + "; " + what_to_set;
        return std::nullopt;
    }
    // All three strings are needed: without the exit string, the text after a line glyph would
    // stay in the alternate set.
    const bool has_alternate =
        !alternate.acsc.empty() && !alternate.enter.empty() && !alternate.exit.empty();
    GlyphTable table;
    table.utf8_ = false;
    // A failed conversion can still leave bytes in the glyph, so whatever follows must overwrite
    // them, as a later success or the question mark below does.
    auto find = [&](char32_t code_point, GlyphBytes& glyph) {
        if (ConvertExactly(converter, code_point, glyph.bytes)) {
            glyph.alternate = false;
            return true;
        }
        const char name = has_alternate ? AlternateNameOf(code_point) : 0;
        const char byte = name ? AlternateByte(alternate.acsc, name) : 0;
        // Zero means none at both steps, whether the character has no line-drawing name or the
        // terminal's acsc lacks that name.
        if (byte == 0) return false;
        glyph.bytes.assign(1, byte);
        glyph.alternate = true;
        return true;
    };
    bool lines = true;
    for (int c = 0; c < 256; ++c) {
        GlyphBytes& glyph = table.glyphs_[c];
        const char32_t code_point = Cp437CodePoint(static_cast<uint8_t>(c));
        if (find(code_point, glyph)) continue;
        bool found = false;
        for (const char32_t look_alike : LookAlikes(code_point))
            if ((found = find(look_alike, glyph))) break;
        if (found) continue;
        // Only the plain horizontal and vertical lines are essential; any other character that
        // cannot be shown just becomes a question mark.
        if (code_point == U'─' || code_point == U'│') lines = false;
        glyph.bytes = "?";
        glyph.alternate = false;
    }
    // Closed before the check on lines, so both returns below release it; find must not be called
    // after this.
    iconv_close(converter);
    if (!lines) {
        error = "cannot draw lines in " + codeset + " on this terminal; " + what_to_set;
        return std::nullopt;
    }
    // The enable string is not among those required above, so it may be empty here.
    if (has_alternate) {
        table.enable_alternate_ = alternate.enable;
        table.enter_alternate_ = alternate.enter;
        table.exit_alternate_ = alternate.exit;
    }
    return table;
}

}  // namespace terminal
