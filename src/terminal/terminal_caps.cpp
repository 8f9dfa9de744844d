/*
 * Works out what a terminal may be asked at start, builds the bytes of those questions, and picks
 * the answers out of its input. The tests on TERM, COLORTERM and the multiplexer variables depend
 * on their arguments alone; StartRequest turns known facts into a ProbeRequest, which StartQueries
 * spells as escape sequences. Input then goes byte by byte through ReplyParser, which keeps its
 * place between calls and, when a sequence ends, hands the collected text to a finish method that
 * appends a TerminalReply or drops it. Palette colours stay in the terminal's own spelling from
 * finish_osc on, so that they can be sent back unchanged.
 */
#include "terminal/terminal_caps.h"

#include <algorithm>
#include <cctype>

namespace terminal {

// The match is exact and case-sensitive, so "TrueColor" and an empty name give nullopt.
// ColorMode::kAnsi16 has no name here and cannot be chosen this way.
std::optional<ColorMode> ParseColorMode(std::string_view name) {
    if (name == "truecolor") return ColorMode::kTruecolor;
    if (name == "palette") return ColorMode::kPalette;
    if (name == "256") return ColorMode::kIndexed256;
    if (name == "16") return ColorMode::kIndexed16;
    if (name == "8") return ColorMode::kIndexed8;
    return std::nullopt;
}

// A name shorter than the prefix needs no length check, since substr(0, n) stops at the end of the
// text and the comparison then fails.
bool InsideMultiplexer(std::string_view term, bool tmux_variable_set, bool screen_variable_set) {
    return tmux_variable_set || screen_variable_set || term.substr(0, 4) == "tmux" ||
           term.substr(0, 6) == "screen";
}

bool InsideScreen(std::string_view term, bool tmux_variable_set, bool screen_variable_set) {
    // Tested before the other two, so with both variables set this says false while
    // InsideMultiplexer still says true.
    if (tmux_variable_set) return false;
    return screen_variable_set || term.substr(0, 6) == "screen";
}

bool HasDirectColor(std::string_view term, std::string_view colorterm, bool terminfo_rgb,
                    bool inside_multiplexer) {
    if (inside_multiplexer) return false;
    if (terminfo_rgb) return true;
    // Comes after the terminfo test: a screen* TERM whose entry has RGB is believed, but COLORTERM
    // alone is not, even when the caller did not report a multiplexer.
    if (term.substr(0, 6) == "screen") return false;
    return colorterm == "truecolor" || colorterm == "24bit";
}

// The hyphen is part of the prefix, so "linux-16color" counts and a longer word that merely starts
// with "linux" does not.
bool IsLinuxConsole(std::string_view term) {
    return term == "linux" || term.substr(0, 6) == "linux-";
}

std::optional<std::string> CannotAddressCursor(const std::string& term,
                                               const TerminfoFacts& facts) {
    // facts.cursor_addressing is false by default, also for an entry that was not found, so it has
    // a meaning only together with facts.known. The returned text starts with a verb; the caller
    // supplies the subject.
    if (term == "dumb" || (facts.known && !facts.cursor_addressing))
        return "needs a terminal that can move its cursor, and TERM=" + term + " cannot";
    return std::nullopt;
}

ProbeRequest StartRequest(const TerminalWays& ways, const TerminalTraits& traits,
                          bool utf8_glyphs) {
    ProbeRequest request;
    // These two are settled before the early return below because they do not depend on colour
    // questions: a terminal that takes none of those can still get the UTF-8 and synchronized
    // output questions.
    request.utf8 = utf8_glyphs && ways.utf8_test;
    request.synchronized = ways.mode_questions;
    if (!ways.colour_questions) return request;
    request.palette = !traits.forced_mode || *traits.forced_mode == ColorMode::kPalette;
    request.direct_color = !traits.direct_color;
    request.version = true;
    return request;
}

std::string StartQueries(const ProbeRequest& request) {
    std::string queries;
    // Entry 0 is asked as ESC ]4;0;? BEL, one string per entry, which matches finish_osc: it reads
    // a single index and colour from a string.
    if (request.palette)
        for (int index = 0; index < 16; ++index)
            queries += "\x1b]4;" + std::to_string(index) + ";?\x07";
    if (request.direct_color) {
        // The order is set, read back, reset: the report (DECRQSS) has to be asked while the probe
        // colour is in force, and the reset keeps that colour off what is written next.
        queries += std::string("\x1b[") + kProbeSgr + "m\x1bP$qm\x1b\\\x1b[0m";
        queries += "\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\";  // "RGB" and "Tc" in hex
    }
    if (request.synchronized) queries += "\x1b[?2026$p";
    if (request.version) queries += "\x1b[>0q";
    if (request.utf8) {
        // The return to column 1 gives the test character a known starting point. Without it the
        // reported column would depend on where the cursor stood and could not be compared with
        // kUtf8ProbeColumn.
        queries += '\r';
        queries += kUtf8ProbeCharacter;
    }
    // Asked right after the test character and before the carriage return below, so the answer
    // tells how far that character moved the cursor: column 2 if it was decoded as one character,
    // column 3 if its two bytes were shown as two.
    queries += "\x1b[6n";
    if (request.direct_color || request.utf8) queries += "\r\x1b[K";
    queries += "\x1b[c";
    return queries;
}

namespace {

// rgb:h/h/h (1 to 4 hex digits each) as 8-bit components; false for another form.
bool ColorTextRgb8(std::string_view text, int (&components)[3]) {
    // Guarantees three fields of one to four hex digits, on which the loop relies: the digit
    // arithmetic needs no checks and top cannot be zero.
    if (!IsRgbColorText(text)) return false;
    text.remove_prefix(4);
    for (int& component : components) {
        const size_t end = std::min(text.find('/'), text.size());
        const std::string_view digits = text.substr(0, end);
        long value = 0;
        for (const char c : digits)
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // The largest value that many digits can hold, so that each width scales to 0-255, with
        // top / 2 added to round to nearest. "8" gives (8 * 255 + 7) / 15 = 136, and "88" and
        // "8888" give 136 as well.
        const long top = (1L << (4 * digits.size())) - 1;
        component = static_cast<int>((value * 255 + top / 2) / top);
        // The last field has no slash after it, so end + 1 would lie past the end of the text,
        // which remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return true;
}

}  // namespace

// False as soon as either text is not in the rgb: form, even if the two are identical strings.
bool SameColorText(std::string_view a, std::string_view b) {
    int first[3], second[3];
    return ColorTextRgb8(a, first) && ColorTextRgb8(b, second) && first[0] == second[0] &&
           first[1] == second[1] && first[2] == second[2];
}

// Reading back proves a write only if the colour differs from the one the entry held, hence the
// second colour for an entry that already shows the first. An original that cannot be parsed
// compares as different and gets the first.
std::string PaletteProbeColorText(const std::string& original_color_text) {
    constexpr char kProbe[] = "rgb:12/34/56";
    return SameColorText(original_color_text, kProbe) ? "rgb:65/43/21" : kProbe;
}

// For an original other than the probe colour this gives ESC ]4;5;rgb:12/34/56 BEL, then ESC
// ]4;5;? BEL, then the attributes query.
std::string PaletteWriteQueries(const std::string& original_color_text) {
    const std::string entry = "\x1b]4;" + std::to_string(kPaletteProbeEntry) + ";";
    return entry + PaletteProbeColorText(original_color_text) + "\x07" + entry + "?\x07\x1b[c";
}

std::string PaletteRestoreEntry(const std::string& original_color_text) {
    return "\x1b]4;" + std::to_string(kPaletteProbeEntry) + ";" + original_color_text + "\x07";
}

bool SgrReportHasProbeColor(std::string_view parameters) {
    // Terminals write the colour as 38:2::1:2:3, 38:2:1:2:3 or 38;2;1;2;3.
    std::string normal(parameters);
    // With one separator, the colon spellings and the semicolon spelling shrink to two patterns,
    // with and without the empty field after the 2. "0;38:2::1:2:3" becomes "0;38;2;;1;2;3" and
    // matches the first.
    for (char& c : normal)
        if (c == ':') c = ';';
    for (const std::string_view spelling : {";38;2;;1;2;3;", ";38;2;1;2;3;"})
        if ((";" + normal + ";").find(spelling) != std::string::npos) return true;
    return false;
}

// Replies are appended to `out`, which is not cleared. A sequence may be split over calls at any
// byte, since the state and the text collected so far stay in the parser.
void ReplyParser::feed(std::string_view bytes, std::vector<TerminalReply>& out) {
    for (const char c : bytes) take_byte(c, out);
}

// Moves the state machine on by one byte. Where a byte breaks off a sequence and has a meaning of
// its own, the state is changed first and the byte is then taken again; in the other order the
// call would meet the same state and recurse without end.
void ReplyParser::take_byte(char c, std::vector<TerminalReply>& out) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
        case State::kGround:
            if (byte == 0x1B) {
                state_ = State::kEscape;
            } else {
                // Counted whether or not keys are listed, so keys() works in both modes.
                ++keys_;
                if (list_keys_) {
                    TerminalReply key;
                    key.key = c;
                    out.push_back(key);
                }
            }
            break;
        case State::kEscape:
            // Both are reset here, at the first byte after ESC, so a sequence that was dropped or
            // broken off leaves nothing behind for the next one.
            sequence_.clear();
            spoiled_ = false;
            if (byte == '[') {
                state_ = State::kCsi;
            } else if (byte == ']' || byte == 'P' || byte == '_') {
                string_kind_ = c;
                state_ = State::kString;
            } else if (byte == 0x1B) {
                // ESC ESC: the second starts the sequence.
            } else if (byte < 0x20 && byte != 0x07) {
                // Esc pressed alone, then a control key: that key counts.
                state_ = State::kGround;
                take_byte(c, out);
            } else {
                // ESC with another character, as Alt and a letter sends, is dropped as a pair and
                // counts as no key.
                state_ = State::kGround;
            }
            break;
        case State::kCsi:
            // The range of CSI final bytes. Arrow keys and the like end here too; finish_csi
            // matches none of its forms and appends nothing.
            if (byte >= 0x40 && byte <= 0x7E) {
                if (!spoiled_) finish_csi(c, out);
                state_ = State::kGround;
            } else if (byte == 0x1B) {
                state_ = State::kEscape;  // broken off: something new starts
            } else if (byte < 0x20 || byte > 0x7E || sequence_.size() >= kMaxSequence) {
                // Too long to be an answer, or broken into: a terminal writes its answer
                // in one piece, so a control byte inside one is line noise, not a key the
                // user typed, and the answer is not trusted either. Read to its final
                // byte and dropped whole.
                spoiled_ = true;
            } else {
                sequence_ += c;
            }
            break;
        case State::kString:
            if (byte == 0x07 && string_kind_ == ']') {
                if (!spoiled_) finish_string(out);
                state_ = State::kGround;
            } else if (byte == 0x1B) {
                state_ = State::kStringEscape;
            } else if (byte < 0x20 && byte != 0x07) {
                // A string has no final byte that typing would reach: a control key
                // typed after a stray ESC ] or ESC P ends it and counts.
                state_ = State::kGround;
                take_byte(c, out);
            } else if (sequence_.size() < kMaxSequence) {
                sequence_ += c;
            } else {
                spoiled_ = true;  // too long to be an answer
            }
            break;
        case State::kStringEscape:
            if (byte == '\\') {
                if (!spoiled_) finish_string(out);
                state_ = State::kGround;
            } else {
                // ESC starts something new: the string was broken off.
                state_ = State::kEscape;
                // Taken again as the byte after an ESC: a '[' here starts a CSI, and a control
                // byte passes through kEscape to kGround and counts as a key.
                take_byte(c, out);
            }
            break;
    }
}

namespace {

// "12;34" into 12 and 34; false unless it is exactly two decimal numbers.
bool ParseTwoNumbers(std::string_view text, int& first, int& second) {
    const size_t separator = text.find(';');
    // An empty half has to be refused here, because parse() would accept it as 0.
    if (separator == std::string_view::npos || separator == 0 || separator + 1 == text.size())
        return false;
    auto parse = [](std::string_view digits, int& value) {
        // Five digits stay at or below 99999, so the sum cannot overflow an int. A second ';'
        // fails the digit test, which is how "1;2;3" is refused.
        if (digits.size() > 5) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    return parse(text.substr(0, separator), first) && parse(text.substr(separator + 1), second);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal numbers split by ';' (at most `limit`, 6 digits each); false for anything else.
bool Numbers(std::string_view text, std::vector<int>& numbers, size_t limit = 16) {
    numbers.clear();
    while (true) {
        const size_t end = text.find(';');
        const std::string_view field = text.substr(0, end);
        // Refuses an empty text, a doubled ';' and a trailing one, each of which leaves an empty
        // field. Numbers read before the failure stay in the vector, so callers use it only after
        // true.
        if (field.empty() || field.size() > 6 || numbers.size() == limit) return false;
        int value = 0;
        for (const char c : field) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        numbers.push_back(value);
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

int CtermRevision(std::string_view parameters) {
    constexpr std::string_view kCterm = "=67;84;101;114;109;";
    if (parameters.substr(0, kCterm.size()) != kCterm) return -1;
    std::vector<int> numbers;
    // Revisions before CTerm wrote its major number answer with the minor alone.
    if (!Numbers(parameters.substr(kCterm.size()), numbers, 2)) return -1;
    // "=67;84;101;114;109;332" has the minor number alone and is taken as major 1, giving 1332,
    // the same as "1;332" at the end gives. Old and new answers can thus be compared as plain
    // numbers.
    if (numbers.size() == 1) return 1000 + numbers[0];
    return numbers[0] * 1000 + numbers[1];
}

// The branches test different final bytes, so a parse that fails after filling part of `reply`
// does not reach another branch and nothing is appended.
void ReplyParser::finish_csi(char final_byte, std::vector<TerminalReply>& out) {
    const std::string_view text = sequence_;
    TerminalReply reply;
    std::vector<int> numbers;
    if (final_byte == 'R' && ParseTwoNumbers(text, reply.row, reply.column)) {
        reply.kind = TerminalReply::Kind::kCursorPosition;
        // Rows and columns go out as the terminal sent them, with no check against a screen size.
        out.push_back(reply);
    } else if (final_byte == 'c' && !text.empty() && (text[0] == '?' || text[0] == '=')) {
        // CTerm answers with '=' where others answer with '?'.
        reply.kind = TerminalReply::Kind::kDeviceAttributes;
        reply.cterm_revision = CtermRevision(text);
        out.push_back(reply);
    } else if (final_byte == 'y' && text.size() > 2 && text[0] == '?' && text.back() == '$' &&
               ParseTwoNumbers(text.substr(1, text.size() - 2), reply.index, reply.value)) {
        reply.kind = TerminalReply::Kind::kModeReport;
        out.push_back(reply);
    } else if (final_byte == 'n' && text.substr(0, 3) == "=7;" &&
               Numbers(text.substr(3), numbers)) {
        // CTerm's audio answers: the decoder (100;b), a file format (101;f;s;b), a
        // channel playing or not (c;b).
        if (numbers.size() == 2 && numbers[0] == 100) {
            reply.kind = TerminalReply::Kind::kAudioDecoder;
        } else if (numbers.size() == 4 && numbers[0] == 101) {
            reply.kind = TerminalReply::Kind::kAudioFormat;
            reply.index = numbers[1];
            reply.value = numbers[2];
        } else if (numbers.size() == 2 && numbers[0] < 100) {
            reply.kind = TerminalReply::Kind::kAudioChannel;
            reply.index = numbers[0];
        } else {
            return;
        }
        // The flag b is the last number in all three forms, and a value other than 1 counts as
        // false.
        reply.present = numbers.back() == 1;
        out.push_back(reply);
    }
}

void ReplyParser::finish_string(std::vector<TerminalReply>& out) {
    // An APC string ('_') matches neither line: it is read to its end so that its bytes do not
    // count as keys, then dropped.
    if (string_kind_ == ']') finish_osc(out);
    if (string_kind_ == 'P') finish_dcs(out);
}

void ReplyParser::finish_dcs(std::vector<TerminalReply>& out) {
    const std::string_view text = sequence_;
    TerminalReply reply;
    // The version answer has no leading 0 or 1, so it is taken out before ParseDcsReport, which
    // would refuse it.
    if (text.substr(0, 2) == ">|") {
        reply.kind = TerminalReply::Kind::kVersion;
        reply.text = std::string(text.substr(2));
        out.push_back(reply);
        return;
    }
    DcsReport report = ParseDcsReport(text);
    if (report.kind == DcsReport::Kind::kNone) return;
    reply.kind = report.kind == DcsReport::Kind::kSgrReport ? TerminalReply::Kind::kSgrReport
                                                            : TerminalReply::Kind::kCapability;
    reply.text = std::move(report.text);
    reply.present = report.present;
    out.push_back(reply);
}

DcsReport ParseDcsReport(std::string_view text) {
    DcsReport report;
    // The length test comes first because the two characters after the digit are read below.
    if (text.size() < 3 || (text[0] != '0' && text[0] != '1')) return report;
    if (text.substr(1, 2) == "$r" && text.size() > 3 && text.back() == 'm') {
        report.kind = DcsReport::Kind::kSgrReport;
        // Cuts the three leading characters and the final 'm': "1$r0;1m" gives "0;1". The leading
        // digit is not kept for this kind, and `present` stays false.
        report.text = std::string(text.substr(3, text.size() - 4));
    } else if (text.substr(1, 2) == "+r") {
        const std::string_view rest = text.substr(3);
        // Without a '=' find() gives npos and the whole rest is the name, as in the answer for an
        // unknown capability. A value after '=' is ignored.
        const std::string_view name = rest.substr(0, rest.find('='));
        if (name.empty() || name.size() % 2 != 0) return report;
        // Two hex digits make one character: "524742" is read as 52, 47, 42 and gives "RGB".
        for (size_t i = 0; i < name.size(); i += 2) {
            const int high = HexDigitValue(name[i]), low = HexDigitValue(name[i + 1]);
            // A fresh report, so that the characters decoded before the bad digit are not handed
            // out.
            if (high < 0 || low < 0) return DcsReport{};
            report.text += static_cast<char>(high << 4 | low);
        }
        report.kind = DcsReport::Kind::kCapability;
        report.present = text[0] == '1';
    }
    return report;
}

void ReplyParser::finish_osc(std::vector<TerminalReply>& out) {
    // 4;index;colour
    const std::string_view text = sequence_;
    if (text.substr(0, 2) != "4;") return;
    const size_t separator = text.find(';', 2);
    // The index starts at position 2, so a separator at 3 or 4 means one or two digits; 2 would be
    // an empty index.
    if (separator == std::string_view::npos || separator == 2 || separator > 4) return;
    int index = 0;
    for (char c : text.substr(2, separator - 2)) {
        if (c < '0' || c > '9') return;
        index = index * 10 + (c - '0');
    }
    const std::string_view color_text = text.substr(separator + 1);
    // The colour test also drops a query that comes back as an echo, whose colour field is "?".
    if (index > 15 || !IsRgbColorText(color_text)) return;
    TerminalReply reply;
    reply.kind = TerminalReply::Kind::kPaletteColor;
    reply.index = index;
    reply.color_text = std::string(color_text);
    out.push_back(reply);
}

// Beyond the prefix it admits hex digits and slashes alone, so a text that passes holds no control
// byte or ';' that could end or split the OSC string it is sent back in.
bool IsRgbColorText(std::string_view color_text) {
    if (color_text.substr(0, 4) != "rgb:") return false;
    int fields = 1;
    int digits = 0;
    for (char c : color_text.substr(4)) {
        if (c == '/') {
            if (digits == 0) return false;
            ++fields;
            digits = 0;
        } else if (std::isxdigit(static_cast<unsigned char>(c)) && digits < 4) {
            ++digits;
        } else {
            return false;
        }
    }
    // The digits test covers the last field, which no slash closes: "rgb:ff/80/" has three fields
    // but is refused.
    return fields == 3 && digits > 0;
}

bool SavedPalette::complete() const {
    for (const std::string& color_text : color_texts)
        if (color_text.empty()) return false;
    return true;
}

std::string SavedPalette::restore_sequence() const {
    std::string bytes;
    // The reset must come before the entries: OSC 104 without an index resets the whole palette
    // and would undo those written ahead of it. With nothing saved, the reset is all that is sent.
    if (!complete()) bytes += "\x1b]104\x07";
    for (int index = 0; index < 16; ++index) {
        if (color_texts[index].empty()) continue;
        bytes += "\x1b]4;" + std::to_string(index) + ";" + color_texts[index] + "\x07";
    }
    return bytes;
}

}  // namespace terminal
