/*
 * Turns a byte stream into a screen that tests can inspect. Bytes given to feed pass one at a time
 * through a state machine, which gathers escape sequences and hands each finished one to its
 * interpreter, while plain bytes go on to be printed. The interpreters change the grid, the
 * cursor, the pen colours and the palette, append to the replies, or note an error. The parser's
 * state outlives a feed call, so a sequence or a UTF-8 character may be split between two calls.
 */
#pragma once
// A small terminal for tests: it applies the bytes a front end sends (UTF-8 text or a
// single-byte character set, the VT100 line-drawing set, the cursor moves, SGR colours,
// cursor visibility, synchronized output, OSC 4 palette sets and the Linux console's own)
// to a grid of cells, as xterm and the console do, and records anything it does not
// understand. It answers the start's queries as the Answers say, as terminals people use
// do: all of them (xterm), the palette's but not its writes (konsole), none (Eterm).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/colors.h"
#include "terminal/color_cube.h"

namespace testing_terminal {

// A palette colour keeps its index, not its value, so a later palette change also alters cells
// already drawn. Equality compares all the fields, so those a kind does not use are left at zero.
struct Color {
    enum class Kind { kDefault, kRgb, kPalette } kind = Kind::kDefault;
    pc::Rgb8 rgb{};
    int index = 0;
    bool operator==(const Color&) const = default;
};

// A dot marks a cell that nothing has written or erased since it came into the grid, and touched
// is set by printing alone. A printed space and an erased one can thus be told apart.
struct Cell {
    char32_t code_point = U'.';
    Color foreground, background;
    bool blink = false;
    bool touched = false;
};

// Which queries the terminal answers, and how.
struct Answers {
    bool device_attributes = true;        // DA and the cursor position report
    bool palette_queries = true;          // OSC 4 ;i;? answered
    bool palette_writes = true;           // OSC 4 ;i;rgb:.. applied
    bool control_strings = true;          // DECRQSS of SGR, XTGETTCAP (unknown names) and DECRQM
    bool prints_unknown_strings = false;  // the text of a DCS it does not know stands on screen
    std::string version;                  // XTVERSION's answer, e.g. "XTerm(379)"; "" none
    // A palette query answered with the entry as it stands after all the bytes of the
    // same read (alacritty), not as it stood at the query.
    bool palette_answers_after_read = false;
};

class VirtualTerminal {
  public:
    VirtualTerminal(int width, int height)
        : width_(width), height_(height), cells_(width * height) {
        palette_ = theme();
    }

    // The terminal's own palette, which OSC 104 brings back.
    static std::array<pc::Rgb8, 16> theme() {
        // The red value names the entry: entry 5 is {15, 1, 2} and entry 15 is {45, 1, 2}.
        std::array<pc::Rgb8, 16> colors{};
        for (int i = 0; i < 16; ++i) colors[i] = pc::Rgb8{static_cast<uint8_t>(i * 3), 1, 2};
        return colors;
    }

    void feed(std::string_view bytes) {
        // One call stands for one read by the terminal. With deferred answers, a query for entry 1
        // followed in the same call by a new colour for it is answered with the new colour.
        for (char c : bytes) feed_byte(static_cast<uint8_t>(c));
        for (const int index : deferred_palette_answers_) answer_palette(index);
        deferred_palette_answers_.clear();
    }

    void set_answers(const Answers& answers) { answers_ = answers; }
    // SGR 100-107 drawn as 40-47, the dark backgrounds, as Eterm (terminfo: 8 colours) does.
    void set_dark_bright_backgrounds(bool dark) { dark_bright_backgrounds_ = dark; }
    // What the terminal has sent back since the last call.
    std::string take_replies() { return std::exchange(replies_, std::string()); }

    // Text arrives in a single-byte character set: each byte is one character.
    void set_byte_decoder(std::function<char32_t(uint8_t)> decoder) {
        // An empty function brings back UTF-8, since ground asks whether a decoder is set.
        byte_decoder_ = std::move(decoder);
    }
    // True when the set now in use, G1 after a shift out and G0 otherwise, is the line-drawing
    // one.
    bool in_alternate() const { return (shifted_ ? g1_graphics_ : g0_graphics_); }

    // Both coordinates count from 0 and must lie inside the grid; rows are stored one after
    // another.
    const Cell& cell(int column0, int row0) const { return cells_[row0 * width_ + column0]; }
    pc::Rgb8 resolve(const Color& color) const {
        // The palette is looked up at the moment of the call. A default colour has no value of its
        // own and comes back as zeros.
        return color.kind == Color::Kind::kPalette ? palette_[color.index] : color.rgb;
    }
    pc::Rgb8 palette(int index) const { return palette_[index]; }

    int cursor_row() const { return row_; }
    // After a character in the last column this stays on that column until the next one wraps.
    int cursor_column() const { return column_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool in_sync() const { return in_sync_; }
    int scrolled_lines() const { return scrolled_lines_; }
    int glyphs_printed() const { return glyphs_printed_; }
    int sgr_sequences() const { return sgr_sequences_; }
    int absolute_moves() const { return absolute_moves_; }
    const std::vector<std::string>& errors() const { return errors_; }

    // Places the cursor without any bytes, so it does not count as an absolute move. A pending
    // wrap is dropped, or the next character would land a row further down.
    void set_cursor(int column0, int row0) {
        column_ = column0;
        row_ = row0;
        wrap_pending_ = false;
    }
    void reset_counters() {
        // The grid, the cursor, the palette and the noted errors stay as they are.
        glyphs_printed_ = sgr_sequences_ = absolute_moves_ = scrolled_lines_ = 0;
    }

  private:
    // Each state says how the next byte is read. The states for strings share sequence_, which is
    // emptied as they are entered from kEscape.
    enum class State {
        kGround,
        kEscape,
        kDesignateG0,
        kDesignateG1,
        kCsi,
        kOsc,
        kOscEscape,
        kDcs,
        kDcsEscape,
        kConsolePalette
    };

    void feed_byte(uint8_t byte) {
        switch (state_) {
            case State::kGround:
                return ground(byte);
            case State::kEscape:
                if (byte == '[') {
                    state_ = State::kCsi;
                    sequence_.clear();
                } else if (byte == ']') {
                    state_ = State::kOsc;
                    sequence_.clear();
                } else if (byte == 'P') {
                    state_ = State::kDcs;
                    sequence_.clear();
                } else if (byte == '(' || byte == ')') {
                    state_ = byte == '(' ? State::kDesignateG0 : State::kDesignateG1;
                } else {
                    // The unknown byte is consumed with the ESC and does not appear on the screen.
                    error("ESC " + std::string(1, static_cast<char>(byte)));
                    state_ = State::kGround;
                }
                return;
            case State::kDesignateG0:
            case State::kDesignateG1:
                // '0' selects line drawing and 'B' ASCII; any other set is reported and then
                // treated as ASCII.
                if (byte != '0' && byte != 'B') error("character set " + std::string(1, byte));
                (state_ == State::kDesignateG0 ? g0_graphics_ : g1_graphics_) = byte == '0';
                state_ = State::kGround;
                return;
            case State::kConsolePalette:
                // ESC ] P n rrggbb: seven hex digits, no terminator.
                sequence_ += static_cast<char>(byte);
                // "1ff8000" sets entry 1 to red 255, green 128, blue 0. The digits are checked
                // first because std::stoi throws on text that is no number.
                if (sequence_.size() == 7) {
                    if (sequence_.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        error("console palette " + sequence_);
                    else
                        palette_[std::stoi(sequence_.substr(0, 1), nullptr, 16)] = pc::Rgb8{
                            static_cast<uint8_t>(std::stoi(sequence_.substr(1, 2), nullptr, 16)),
                            static_cast<uint8_t>(std::stoi(sequence_.substr(3, 2), nullptr, 16)),
                            static_cast<uint8_t>(std::stoi(sequence_.substr(5, 2), nullptr, 16))};
                    state_ = State::kGround;
                }
                return;
            case State::kCsi:
                // The final byte lies from 40h to 7Eh; digits, ';', '?', '>' and '$' lie below
                // that and are collected for csi.
                if (byte >= 0x40 && byte <= 0x7E) {
                    csi(sequence_, static_cast<char>(byte));
                    state_ = State::kGround;
                } else {
                    sequence_ += static_cast<char>(byte);
                }
                return;
            case State::kOsc:
                // P and R count as the console's own forms only straight after ESC ]. They have no
                // terminator, so waiting for one would swallow the text that follows.
                if (sequence_.empty() && byte == 'P') {
                    state_ = State::kConsolePalette;
                } else if (sequence_.empty() && byte == 'R') {
                    palette_ = theme();
                    state_ = State::kGround;
                } else if (byte == 0x07) {
                    osc(sequence_);
                    state_ = State::kGround;
                } else if (byte == 0x1B) {
                    // This ESC should begin the two-byte terminator ESC \, so the next byte
                    // decides whether the string is used.
                    state_ = State::kOscEscape;
                } else {
                    sequence_ += static_cast<char>(byte);
                }
                return;
            case State::kOscEscape:
                if (byte == '\\')
                    osc(sequence_);
                else
                    error("OSC not ended by ST");
                state_ = State::kGround;
                return;
            case State::kDcs:
                // Only ESC leads out of a DCS; a BEL, which ends an OSC, is kept as part of the
                // text.
                if (byte == 0x1B)
                    state_ = State::kDcsEscape;
                else
                    sequence_ += static_cast<char>(byte);
                return;
            case State::kDcsEscape:
                if (byte != '\\') error("DCS not ended by ST");
                state_ = State::kGround;
                dcs(sequence_);
                return;
        }
    }

    void ground(uint8_t byte) {
        // An unfinished character takes the byte before anything else is tried. U+2500 arrives as
        // E2 94 80: the lead leaves 2, then 2 << 6 | 14h = 94h, then 94h << 6 | 0 = 2500h.
        if (utf8_pending_ > 0) {
            if ((byte & 0xC0) != 0x80) error("bad UTF-8");
            code_point_ = code_point_ << 6 | (byte & 0x3F);
            if (--utf8_pending_ == 0) print(code_point_);
            return;
        }
        if (byte == 0x1B) {
            state_ = State::kEscape;
        } else if (byte == '\r') {
            column_ = 0;
            // A return after a full line goes to the start of that same line; with the wrap left
            // pending, the next character would move down a row.
            wrap_pending_ = false;
        } else if (byte == '\n') {
            // The column is kept, as for a bare line feed on a terminal; the return has to be sent
            // separately.
            line_feed();
            wrap_pending_ = false;
        } else if (byte == '\b') {
            if (column_ > 0) --column_;
            wrap_pending_ = false;
        } else if (byte == 0x0E || byte == 0x0F) {
            shifted_ = byte == 0x0E;
        } else if (byte < 0x20 || byte == 0x7F) {
            error("control byte " + std::to_string(byte));
        } else if (in_alternate() && byte < 0x80) {
            // Line drawing goes before the decoder and UTF-8, so it works with either kind of
            // text. Bytes from 80h up are not part of the set and fall through to them.
            print(line_drawing(static_cast<char>(byte)));
        } else if (byte_decoder_) {
            print(byte_decoder_(byte));
        } else if (byte < 0x80) {
            print(byte);
        } else if ((byte & 0xE0) == 0xC0) {
            code_point_ = byte & 0x1F;
            utf8_pending_ = 1;
        } else if ((byte & 0xF0) == 0xE0) {
            code_point_ = byte & 0x0F;
            utf8_pending_ = 2;
        } else {
            // Four-byte leads and stray continuation bytes both end here, so characters above
            // U+FFFF count as errors.
            error("unexpected UTF-8 lead byte");
        }
    }

    void line_feed() {
        // On the last row the top row is dropped and a fresh one of untouched dots added, while
        // the cursor stays where it is. Elsewhere only the cursor moves.
        if (row_ == height_ - 1) {
            cells_.erase(cells_.begin(), cells_.begin() + width_);
            cells_.resize(width_ * height_);
            ++scrolled_lines_;
        } else {
            ++row_;
        }
    }

    void print(char32_t code_point) {
        // The wrap is put off until another character comes. On 80 columns the 80th leaves the
        // cursor at column 79, and the 81st goes to column 0 of the next row; so filling the
        // bottom right cell does not scroll by itself.
        if (wrap_pending_) {
            column_ = 0;
            line_feed();
            wrap_pending_ = false;
        }
        Cell& cell = cells_[row_ * width_ + column_];
        cell = Cell{code_point, foreground_, background_, blink_, true};
        ++glyphs_printed_;
        if (column_ == width_ - 1)
            wrap_pending_ = true;
        else
            ++column_;
    }

    static std::vector<int> parse_params(std::string_view text) {
        std::vector<int> params;
        // -1 marks a parameter left out: "5;;7" gives 5, -1, 7. Empty text gives a single -1, so
        // the result has at least one element and callers may read the first.
        int value = -1;
        for (char c : text) {
            if (c == ';') {
                params.push_back(value);
                value = -1;
            } else {
                // The subtraction expects a digit; csi rejects other characters before it calls
                // this.
                value = (value < 0 ? 0 : value * 10) + (c - '0');
            }
        }
        params.push_back(value);
        return params;
    }

    void dcs(const std::string& text) {
        if (answers_.prints_unknown_strings) {
            // Stands for a terminal that shows the string's body as text: the characters take up
            // cells and move the cursor like any others.
            for (char c : text) print(static_cast<uint8_t>(c));
            return;
        }
        if (!answers_.control_strings) return;
        // A request for the current SGR state. Only a direct foreground colour is reported besides
        // the 0: after 38;2;1;2;3 the answer holds "0;38:2::1:2:3m", which shows the sender that
        // the colour was kept.
        if (text == "$qm") {
            replies_ += "\x1bP1$r0";
            if (foreground_.kind == Color::Kind::kRgb)
                replies_ += ";38:2::" + std::to_string(foreground_.rgb.red) + ":" +
                            std::to_string(foreground_.rgb.green) + ":" +
                            std::to_string(foreground_.rgb.blue);
            replies_ += "m\x1b\\";
        } else if (text.rfind("+q", 0) == 0) {
            // The leading 0 means that the capability is not known; the names asked for are sent
            // back unchanged.
            replies_ += "\x1bP0+r" + text.substr(2) + "\x1b\\";
        } else {
            error("DCS " + text);
        }
    }

    void csi(std::string text, char final_byte) {
        // The queries are matched on their whole text before the parameters are checked, since the
        // check below would report '$' and '>' as errors. The answer 2 means that the mode is
        // known and reset, and it does not depend on in_sync_.
        if (text == "?2026$" && final_byte == 'p') {
            if (answers_.control_strings) replies_ += "\x1b[?2026;2$y";
            return;
        }
        if (text == ">0" && final_byte == 'q') {
            if (!answers_.version.empty()) replies_ += "\x1bP>|" + answers_.version + "\x1b\\";
            return;
        }
        if (text.empty() && final_byte == 'c') {
            if (answers_.device_attributes) replies_ += "\x1b[?62;22c";
            return;
        }
        if (text == "6" && final_byte == 'n') {
            // The report counts from 1 while row_ and column_ count from 0, so the top left cell
            // is 1;1.
            if (answers_.device_attributes)
                replies_ +=
                    "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "R";
            return;
        }
        // 38:2::r:g:b, the colon form of a direct colour, as 38;2;r;g;b.
        if (final_byte == 'm' && text.find(':') != std::string::npos) {
            // The doubled colon holds an empty colour space field. "38:2::1:2:3" loses one colon
            // and becomes "38;2;1;2;3"; with the field kept, the empty place would be read as red.
            const size_t empty = text.find("::");
            if (empty != std::string::npos) text.erase(empty, 1);
            std::replace(text.begin(), text.end(), ':', ';');
        }
        const bool is_private = !text.empty() && text[0] == '?';
        if (is_private) text.erase(0, 1);
        for (char c : text)
            if (c != ';' && (c < '0' || c > '9')) return error("CSI with " + text + final_byte);
        const std::vector<int> params = parse_params(text);
        // A missing parameter and a zero both give the fallback, so CSI C and CSI 0 C each move by
        // one column.
        auto param = [&params](size_t i, int fallback) {
            return i < params.size() && params[i] > 0 ? params[i] : fallback;
        };
        if (is_private) {
            if (final_byte != 'h' && final_byte != 'l')
                return error("private CSI " + text + final_byte);
            const bool set = final_byte == 'h';
            if (params[0] == 25) {
                cursor_visible_ = set;
            } else if (params[0] == 2026) {
                // Beginning twice or ending without a beginning is reported, as the new value then
                // equals the old one.
                if (set == in_sync_) error("synchronized output not balanced");
                in_sync_ = set;
            } else {
                error("private mode " + text);
            }
            return;
        }
        // A colour change after the last column leaves the wrap pending, so the next character
        // still starts a new row. Cursor moves and erasures cancel it.
        wrap_pending_ = final_byte == 'm' ? wrap_pending_ : false;
        switch (final_byte) {
            case 'H':
                // Positions arrive counted from 1 and are held inside the grid: row 99 on a 30-row
                // screen becomes index 29.
                row_ = clamp(param(0, 1) - 1, height_);
                column_ = clamp(param(1, 1) - 1, width_);
                ++absolute_moves_;
                return;
            case 'A':
                row_ = clamp(row_ - param(0, 1), height_);
                return;
            case 'B':
                row_ = clamp(row_ + param(0, 1), height_);
                return;
            case 'C':
                column_ = clamp(column_ + param(0, 1), width_);
                return;
            case 'D':
                column_ = clamp(column_ - param(0, 1), width_);
                return;
            case 'G':
                column_ = clamp(param(0, 1) - 1, width_);
                return;
            case 'm':
                ++sgr_sequences_;
                return sgr(params);
            case 'K':
                if (param(0, 0) != 0) return error("CSI K mode");
                // The erased part includes the cursor's own cell, and the cursor does not move.
                return erase(row_ * width_ + column_, (row_ + 1) * width_);
            case 'J':
                if (param(0, 0) == 2) return erase(0, width_ * height_);
                if (param(0, 0) != 0) return error("CSI J mode");
                return erase(row_ * width_ + column_, width_ * height_);
            default:
                return error(std::string("CSI final ") + final_byte);
        }
    }

    void sgr(const std::vector<int>& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            // A parameter left out counts as 0, so a bare CSI m resets the colours and the
            // blinking.
            const int p = params[i] < 0 ? 0 : params[i];
            if (p == 0) {
                foreground_ = background_ = Color{};
                blink_ = false;
            } else if (p == 5) {
                blink_ = true;
            } else if (p == 25) {
                blink_ = false;
            } else if (p >= 30 && p <= 37) {
                foreground_ = Color{Color::Kind::kPalette, {}, p - 30};
            } else if (p >= 90 && p <= 97) {
                foreground_ = Color{Color::Kind::kPalette, {}, p - 90 + 8};
            } else if (p >= 40 && p <= 47) {
                background_ = Color{Color::Kind::kPalette, {}, p - 40};
            } else if (p >= 100 && p <= 107) {
                // 104 gives entry 12, or entry 4 when bright backgrounds are drawn dark.
                background_ =
                    Color{Color::Kind::kPalette, {}, p - 100 + (dark_bright_backgrounds_ ? 0 : 8)};
            } else if (p == 39) {
                foreground_ = Color{};
            } else if (p == 49) {
                background_ = Color{};
            } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
                Color color;
                if (params[i + 1] == 2 && i + 4 < params.size()) {
                    color = Color{Color::Kind::kRgb,
                                  pc::Rgb8{static_cast<uint8_t>(params[i + 2]),
                                           static_cast<uint8_t>(params[i + 3]),
                                           static_cast<uint8_t>(params[i + 4])},
                                  0};
                    // Steps over the mode and the three components, and the loop's own step passes
                    // the last. Otherwise a component of 5 would be read as blinking.
                    i += 4;
                } else if (params[i + 1] == 5 && i + 2 < params.size()) {
                    const int n = params[i + 2];
                    // The first 16 numbers stay tied to the palette and follow its changes; those
                    // above are turned into fixed colours at once.
                    color = n < 16 ? Color{Color::Kind::kPalette, {}, n}
                                   : Color{Color::Kind::kRgb, terminal::Xterm256Color(n), 0};
                    i += 2;
                } else {
                    // The rest of the sequence is dropped, but parameters before this one have
                    // already taken effect.
                    return error("extended colour");
                }
                (p == 38 ? foreground_ : background_) = color;
            } else {
                return error("SGR " + std::to_string(p));
            }
        }
    }

    void osc(const std::string& text) {
        if (text == "104") {
            palette_ = theme();
            return;
        }
        // A query such as "4;1;?" is handled before the test for writes, so a terminal may answer
        // queries and still ignore new colours. std::stoi stops at the second semicolon and gives
        // 1.
        if (text.size() > 4 && text.rfind("4;", 0) == 0 && text.substr(text.size() - 2) == ";?") {
            const int index = std::stoi(text.substr(2));
            if (!answers_.palette_queries) return;
            if (answers_.palette_answers_after_read)
                deferred_palette_answers_.push_back(index);
            else
                answer_palette(index);
            return;
        }
        // Ignored without an error: a terminal that does not apply palette writes is one of the
        // cases tests can ask for.
        if (!answers_.palette_writes && text.rfind("4;", 0) == 0) return;
        if (text.rfind("4;", 0) != 0) return error("OSC " + text);
        // Pairs of index and colour text: 4;i;rgb:rr/gg/bb;j;rgb:...
        std::vector<std::string> fields;
        size_t start = 2;
        for (;;) {
            const size_t end = text.find(';', start);
            // "4;1;rgb:ff/00/80" gives the fields "1" and "rgb:ff/00/80". For the last field end
            // is npos, and the length reaches to the end of the text.
            fields.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (fields.size() % 2 != 0) return error("OSC 4 fields " + text);
        for (size_t i = 0; i < fields.size(); i += 2) {
            const int index = std::stoi(fields[i]);
            const std::string& color_text = fields[i + 1];
            // rgb:r/g/b, each of 1 to 4 hex digits scaled to its own width.
            std::array<int, 3> components{};
            size_t at = 4;
            bool good = index >= 0 && index <= 15 && color_text.rfind("rgb:", 0) == 0;
            for (int c = 0; c < 3 && good; ++c) {
                const size_t end = std::min(color_text.find('/', at), color_text.size());
                const std::string digits = color_text.substr(at, end - at);
                good = !digits.empty() && digits.size() <= 4 &&
                       digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
                if (good) {
                    const long value = std::stol(digits, nullptr, 16);
                    // The largest value for this number of digits, so "f", "ff" and "ffff" all
                    // become 255. Adding half of it rounds to the nearest: "8" gives (8 * 255 + 7)
                    // / 15 = 136.
                    const long top = (1L << (4 * digits.size())) - 1;
                    components[c] = static_cast<int>((value * 255 + top / 2) / top);
                }
                at = end + 1;
                // The first two components must be followed by a slash, and the third must end the
                // text.
                good = good && (c < 2 ? end < color_text.size() : end == color_text.size());
            }
            // Pairs are applied one by one, so those before a bad one stay in force.
            if (!good) return error("OSC 4 colour " + color_text);
            palette_[index] =
                pc::Rgb8{static_cast<uint8_t>(components[0]), static_cast<uint8_t>(components[1]),
                         static_cast<uint8_t>(components[2])};
        }
    }

    // The VT100 line-drawing set as xterm and the Linux console show it.
    static char32_t line_drawing(char byte) {
        // The two lists run in step: 'q' is at index 9, where the horizontal line stands. A name
        // and its shape must be added at the same place in both.
        constexpr std::string_view kNames = "`afgjklmnqtuvwxyz{|}~+,-.0h";
        constexpr char32_t kShapes[] = {U'◆', U'▒', U'°', U'±', U'┘', U'┐', U'┌', U'└', U'┼',
                                        U'─', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π',
                                        U'≠', U'£', U'·', U'→', U'←', U'↑', U'↓', U'█', U'░'};
        const size_t at = kNames.find(byte);
        return at == std::string_view::npos ? static_cast<char32_t>(byte) : kShapes[at];
    }

    void answer_palette(int index) {
        char reply[64];
        const pc::Rgb8 c = palette_[index];
        // Each component is sent as four digits by doubling its two: 0fh becomes 0f0f. Scaled by
        // 65535 when read back, that gives the same eight-bit value.
        std::snprintf(reply, sizeof reply, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", index,
                      c.red, c.red, c.green, c.green, c.blue, c.blue);
        replies_ += reply;
    }

    // Erased cells take the current background, as xterm's do (back colour erase).
    void erase(int from, int to) {
        // The range stops before to. The blanks are left untouched, so tests can tell them from
        // printed spaces.
        for (int i = from; i < to; ++i) cells_[i] = Cell{U' ', Color{}, background_, false, false};
    }

    static int clamp(int value, int limit) {
        return value < 0 ? 0 : value >= limit ? limit - 1 : value;
    }
    void error(std::string what) { errors_.push_back(std::move(what)); }

    int width_, height_;
    // Row by row, width_ * height_ cells; scrolling keeps that size.
    std::vector<Cell> cells_;
    std::array<pc::Rgb8, 16> palette_{};
    State state_ = State::kGround;
    std::string sequence_;
    std::function<char32_t(uint8_t)> byte_decoder_;
    // Designating a set and shifting between sets are separate: the flags of G0 and G1 hold while
    // the other set is in use.
    bool g0_graphics_ = false, g1_graphics_ = false, shifted_ = false;
    int utf8_pending_ = 0;
    char32_t code_point_ = 0;
    int row_ = 0, column_ = 0;
    // Set when the last column has been printed, with the cursor still on it; print acts on it at
    // the next character.
    bool wrap_pending_ = false;
    bool cursor_visible_ = true;
    bool in_sync_ = false;
    Color foreground_, background_;
    bool blink_ = false;
    int scrolled_lines_ = 0, glyphs_printed_ = 0, sgr_sequences_ = 0, absolute_moves_ = 0;
    std::vector<std::string> errors_;
    Answers answers_;
    bool dark_bright_backgrounds_ = false;
    std::string replies_;
    // Queries in the order they came, kept only until the end of the feed call that brought them.
    std::vector<int> deferred_palette_answers_;
};

}  // namespace testing_terminal
