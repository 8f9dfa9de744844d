#include "terminal/screen_encoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/color_path.h"
#include "terminal/color_cube.h"
#include "terminal/cp437.h"

namespace terminal {

namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kCursorShow = "\x1b[?25h";
constexpr std::string_view kCursorHide = "\x1b[?25l";

// to_chars rather than snprintf: this runs for every cursor move and colour of a frame,
// and printf's format parsing was a fifth of the silent show's CPU.
void AppendNumber(int value, std::string& out) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// How many bytes a number >= 0 takes in decimal.
int DecimalLength(int value) {
    int length = 1;
    for (; value >= 10; value /= 10) ++length;
    return length;
}

// CSI n <final>, with n left out where it is 1 (the default of every move used here).
int CsiMoveLength(int count) {
    return 3 + (count != 1 ? DecimalLength(count) : 0);
}
void AppendCsiMove(int count, char final_byte, std::string& out) {
    out += "\x1b[";
    if (count != 1) AppendNumber(count, out);
    out += final_byte;
}

void AppendHex2(uint8_t value, std::string& out) {
    constexpr char kHex[] = "0123456789abcdef";
    out += kHex[value >> 4];
    out += kHex[value & 15];
}

uint32_t PackRgb(pc::Rgb8 c) {
    return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// The 16 ANSI colours as the VGA (and CTerm) shows them, in ANSI's order.
constexpr pc::Rgb8 kAnsiColors[16] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

// The nearest of the first `count` ANSI colours (squared distance in RGB).
uint32_t NearestAnsiColor(pc::Rgb8 color, int count) {
    uint32_t best = 0;
    int best_distance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int dr = color.red - kAnsiColors[i].red;
        const int dg = color.green - kAnsiColors[i].green;
        const int db = color.blue - kAnsiColors[i].blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// Rows up to the last one showing a glyph or a background that is not black.
int RowsInUse(const std::array<pc::TextCell, pc::kScreenCells>& cells,
              const std::array<pc::Rgb6, 16>& colors) {
    for (int row0 = pc::kTextRows - 1; row0 >= 0; --row0) {
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0) {
            const pc::TextCell cell = cells[row0 * pc::kTextColumns + column0];
            if (!IsBlankGlyph(cell.character) ||
                !(colors[picture::AttributeCellColors(cell.attribute, true).background] ==
                  pc::Rgb6{}))
                return row0 + 1;
        }
    }
    return 0;
}

}  // namespace

const char* ColorModeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::kTruecolor:
            return "truecolor";
        case ColorMode::kIndexed256:
            return "256";
        case ColorMode::kIndexed16:
            return "16";
        case ColorMode::kIndexed8:
            return "8";
        case ColorMode::kPalette:
            return "palette";
        case ColorMode::kAnsi16:
            return "ansi16";
    }
    return "?";
}

ScreenEncoder::ScreenEncoder(ColorMode mode, int origin_row)
    : mode_(mode), origin_row_(origin_row) {}

void ScreenEncoder::set_mode(ColorMode mode) {
    mode_ = mode;
    invalidate();
}

void ScreenEncoder::set_origin_row(int terminal_row) {
    if (terminal_row == origin_row_) return;
    origin_row_ = terminal_row;
    invalidate();
}

void ScreenEncoder::invalidate() {
    shown_valid_ = false;
    palette_valid_ = false;
    sgr_ = SgrState{};
    cursor_row0_ = kUnknown;
    cursor_column0_ = kUnknown;
    cursor_visible_ = kUnknown;
}

uint32_t ScreenEncoder::color_key(const pc::Frame& frame, int attribute_color) const {
    switch (mode_) {
        case ColorMode::kTruecolor:
            return PackRgb(picture::AttributeColorRgb8(frame, attribute_color));
        case ColorMode::kIndexed256:
            return Nearest256Color(picture::AttributeColorRgb8(frame, attribute_color));
        case ColorMode::kIndexed16:
        case ColorMode::kIndexed8:
            return Nearest16Color(picture::AttributeColorRgb8(frame, attribute_color));
        case ColorMode::kPalette:
            return static_cast<uint32_t>(attribute_color);
        case ColorMode::kAnsi16:
            return NearestAnsiColor(picture::AttributeColorRgb8(frame, attribute_color), 16);
    }
    return 0;
}

ScreenEncoder::ColorKeys ScreenEncoder::color_keys(const pc::Frame& frame) const {
    // Asked at every look and every judgement: a colour as it was keeps its keys, and a
    // fade's step changes a few.
    const bool known = keyed_ && keyed_mode_ == mode_;
    if (known && keyed_colors_ == frame.colors) return keyed_keys_;
    ColorKeys& keys = keyed_keys_;
    for (int color = 0; color < 16; ++color) {
        if (known && keyed_colors_[color] == frame.colors[color]) continue;
        keys.foreground[color] = color_key(frame, color);
        // ANSI, and a terminal whose terminfo says 8 colours, have eight background
        // colours, so a background is the nearest of those.
        if (mode_ == ColorMode::kAnsi16)
            keys.background[color] = NearestAnsiColor(picture::AttributeColorRgb8(frame, color), 8);
        else if (mode_ == ColorMode::kIndexed8)
            keys.background[color] = Nearest8Color(picture::AttributeColorRgb8(frame, color));
        else
            keys.background[color] = keys.foreground[color];
    }
    keyed_ = true;
    keyed_mode_ = mode_;
    keyed_colors_ = frame.colors;
    return keys;
}

ScreenEncoder::Look ScreenEncoder::look_of(pc::TextCell cell, const ColorKeys& keys) {
    // The colours come from the attribute's bits as AttributeCellColors takes them.
    Look look;
    const int background = (cell.attribute >> 4) & 7;
    const int foreground = cell.attribute & 15;
    look.background = keys.background[background];
    if (IsBlankGlyph(cell.character)) {
        // 00h and 20h are the same space on the terminal; FFh stays a no-break space.
        look.glyph = cell.character == 0x00 ? ' ' : cell.character;
    } else {
        look.glyph = cell.character;
        // It blinks where its off phase looks different: the foreground goes.
        look.blink = (cell.attribute & 0x80) != 0 && foreground != background;
        look.foreground = keys.foreground[foreground];
    }
    return look;
}

template <typename Visit>
void ScreenEncoder::for_each_damaged(const pc::Frame& frame, const ColorKeys& keys,
                                     Visit visit) const {
    if (!shown_valid_) {
        for (int i = 0; i < pc::kScreenCells; ++i)
            if (!visit(i)) return;
        return;
    }
    uint32_t fg_changed = 0, bg_changed = 0;
    for (int color = 0; color < 16; ++color) {
        fg_changed |= uint32_t{keys.foreground[color] != shown_keys_.foreground[color]} << color;
        bg_changed |= uint32_t{keys.background[color] != shown_keys_.background[color]} << color;
    }
    const bool recoloured_any = fg_changed != 0 || bg_changed != 0;
    const bool same_cells =
        std::memcmp(frame.cells.data(), shown_cells_.data(), sizeof shown_cells_) == 0;
    // Most looks find the same cells in the same colours.
    if (same_cells && !recoloured_any) return;
    // A cell painted with the same character and attribute looks different only through
    // a colour whose key changed: for each attribute, bit 0 for a glyph, bit 1 for a blank.
    std::array<uint8_t, 256> recoloured{};
    if (recoloured_any) {
        uint8_t reached = 0;
        for (int attribute = 0; attribute < 256; ++attribute) {
            const uint32_t background = (bg_changed >> ((attribute >> 4) & 7)) & 1;
            const uint32_t foreground = (fg_changed >> (attribute & 15)) & 1;
            recoloured[attribute] =
                static_cast<uint8_t>((background | foreground) | background << 1);
            reached |= recoloured[attribute] & shown_uses_[attribute];
        }
        // A fade's step that changes only colours no cell shows changes nothing.
        if (same_cells && reached == 0) return;
    }
    auto differs = [&](int i) {
        const pc::TextCell cell = frame.cells[i];
        const pc::TextCell shown = shown_cells_[i];
        return cell == shown
                   ? ((recoloured[cell.attribute] >> IsBlankGlyph(cell.character)) & 1) != 0
                   : look_of(cell, keys) != look_of(shown, shown_keys_);
    };
    if (recoloured_any) {
        for (int i = 0; i < pc::kScreenCells; ++i)
            if (differs(i) && !visit(i)) return;
        return;
    }
    // The same colours: only cells that changed can look different, and runs of cells
    // that did not are passed over a few at a time.
    constexpr int kRun = sizeof(uint64_t) / sizeof(pc::TextCell);
    static_assert(pc::kScreenCells % kRun == 0);
    for (int run = 0; run < pc::kScreenCells; run += kRun) {
        uint64_t now_bits, shown_bits;
        std::memcpy(&now_bits, &frame.cells[run], sizeof now_bits);
        std::memcpy(&shown_bits, &shown_cells_[run], sizeof shown_bits);
        if (now_bits == shown_bits) continue;
        for (int i = run; i < run + kRun; ++i)
            if (differs(i) && !visit(i)) return;
    }
}

void ScreenEncoder::note_shown_cells(const pc::Frame& frame) {
    if (shown_valid_ &&
        std::memcmp(frame.cells.data(), shown_cells_.data(), sizeof shown_cells_) == 0)
        return;
    shown_cells_ = frame.cells;
    shown_uses_.fill(0);
    for (const pc::TextCell cell : shown_cells_)
        shown_uses_[cell.attribute] |= static_cast<uint8_t>(1 << IsBlankGlyph(cell.character));
}

void ScreenEncoder::append_color(uint32_t key, bool background, std::string& out) const {
    switch (mode_) {
        case ColorMode::kTruecolor:
            out += background ? "48;2;" : "38;2;";
            AppendNumber(static_cast<int>(key >> 16), out);
            out += ';';
            AppendNumber(static_cast<int>((key >> 8) & 0xFF), out);
            out += ';';
            AppendNumber(static_cast<int>(key & 0xFF), out);
            break;
        case ColorMode::kIndexed256:
            out += background ? "48;5;" : "38;5;";
            AppendNumber(static_cast<int>(key), out);
            break;
        case ColorMode::kIndexed16:
        case ColorMode::kIndexed8:
        case ColorMode::kPalette:
        case ColorMode::kAnsi16: {
            // Colours 8-15 are the bright set, SGR 90-97 and 100-107 (the backgrounds of
            // ANSI and of 8 colours never reach them: they are the nearest of the first 8).
            const int index = static_cast<int>(key);
            AppendNumber((background ? 40 : 30) + (index < 8 ? index : 60 + index - 8), out);
            break;
        }
    }
}

void ScreenEncoder::append_sgr(const Look& look, std::string& out) {
    // The parameters go straight into `out`; the introducer is taken back if none is needed.
    const size_t start = out.size();
    out += "\x1b[";
    const size_t first_parameter = out.size();
    auto separate = [&out, first_parameter] {
        if (out.size() > first_parameter) out += ';';
    };
    if (!sgr_.known) {
        out += '0';
        sgr_ = SgrState{true, kAnyColor, kAnyColor, false};
    }
    if (look.foreground != kAnyColor && look.foreground != sgr_.foreground) {
        separate();
        const bool indexed = mode_ == ColorMode::kIndexed16 || mode_ == ColorMode::kPalette ||
                             mode_ == ColorMode::kAnsi16;
        if (bright_sticks_ && indexed) {
            const bool bright = look.foreground >= 8;
            if (sgr_.bright && !bright) out += "22;";
            sgr_.bright = bright;
        }
        append_color(look.foreground, false, out);
        sgr_.foreground = look.foreground;
    }
    if (look.background != sgr_.background) {
        separate();
        append_color(look.background, true, out);
        sgr_.background = look.background;
    }
    // A blank shows no foreground, so its blink does not matter either.
    if (look.foreground != kAnyColor && look.blink != sgr_.blink) {
        separate();
        out += look.blink ? "5" : "25";
        sgr_.blink = look.blink;
    }
    if (out.size() == first_parameter) {
        out.resize(start);
        return;
    }
    out += 'm';
}

bool ScreenEncoder::can_retype_gap(int row0, int from_column0, int to_column0, size_t& cost) const {
    cost = 0;
    for (int column = from_column0; column < to_column0; ++column) {
        const Look look = shown_look(row0 * pc::kTextColumns + column);
        if (look.background != sgr_.background) return false;
        if (look.foreground != kAnyColor &&
            (look.foreground != sgr_.foreground || look.blink != sgr_.blink))
            return false;
        const GlyphBytes& glyph = glyphs_[look.glyph];
        if (glyph.alternate != in_alternate_) return false;
        cost += glyph.bytes.size();
    }
    return true;
}

void ScreenEncoder::move_to(int row0, int column0, std::string& out) {
    if (row0 == cursor_row0_ && column0 == cursor_column0_) return;

    // The moves are weighed by their lengths, in this order, a later one taken only where
    // it is shorter; only the one taken is written.
    enum class Way { kAbsolute, kFromStart, kColumn, kRight, kRetype, kLeft, kBack, kVertical };
    Way best = Way::kAbsolute;
    int best_length =
        3 + DecimalLength(origin_row_ + row0) + (column0 > 0 ? 1 + DecimalLength(column0 + 1) : 0);
    auto consider = [&best, &best_length](Way way, int length) {
        if (length < best_length) {
            best = way;
            best_length = length;
        }
    };
    const int rows_down = cursor_row0_ != kUnknown ? row0 - cursor_row0_ : 0;
    // Down by line feeds where they are no longer than CSI B.
    const bool line_feeds = rows_down > 0 && rows_down <= CsiMoveLength(rows_down);
    const int vertical_length = rows_down > 0 ? (line_feeds ? rows_down : CsiMoveLength(rows_down))
                                : rows_down < 0 ? CsiMoveLength(-rows_down)
                                                : 0;
    const int columns_right = column0 - cursor_column0_;
    if (cursor_row0_ != kUnknown) {
        // From column 1: a carriage return ends a pending wrap as well.
        consider(Way::kFromStart, 1 + vertical_length + (column0 > 0 ? CsiMoveLength(column0) : 0));
        consider(Way::kColumn,
                 vertical_length + 3 + (column0 > 0 ? DecimalLength(column0 + 1) : 0));
        if (cursor_column0_ >= 0) {
            if (columns_right > 0) {
                consider(Way::kRight, vertical_length + CsiMoveLength(columns_right));
                size_t retype_cost = 0;
                if (rows_down == 0 && can_retype_gap(row0, cursor_column0_, column0, retype_cost))
                    consider(Way::kRetype, static_cast<int>(retype_cost));
            } else if (columns_right < 0) {
                consider(Way::kLeft, vertical_length + CsiMoveLength(-columns_right));
                if (-columns_right <= 2) consider(Way::kBack, vertical_length - columns_right);
            } else {
                consider(Way::kVertical, vertical_length);
            }
        }
    }

    auto append_vertical = [&] {
        if (line_feeds) {
            out.append(static_cast<size_t>(rows_down), '\n');
        } else if (rows_down > 0) {
            AppendCsiMove(rows_down, 'B', out);
        } else if (rows_down < 0) {
            AppendCsiMove(-rows_down, 'A', out);
        }
    };
    switch (best) {
        case Way::kAbsolute:
            out += "\x1b[";
            AppendNumber(origin_row_ + row0, out);
            if (column0 > 0) {
                out += ';';
                AppendNumber(column0 + 1, out);
            }
            out += 'H';
            break;
        case Way::kFromStart:
            out += '\r';
            append_vertical();
            if (column0 > 0) AppendCsiMove(column0, 'C', out);
            break;
        case Way::kColumn:
            append_vertical();
            out += "\x1b[";
            if (column0 > 0) AppendNumber(column0 + 1, out);
            out += 'G';
            break;
        case Way::kRight:
            append_vertical();
            AppendCsiMove(columns_right, 'C', out);
            break;
        case Way::kRetype:
            for (int column = cursor_column0_; column < column0; ++column)
                out += glyphs_[shown_look(row0 * pc::kTextColumns + column).glyph].bytes;
            break;
        case Way::kLeft:
            append_vertical();
            AppendCsiMove(-columns_right, 'D', out);
            break;
        case Way::kBack:
            append_vertical();
            out.append(static_cast<size_t>(-columns_right), '\b');
            break;
        case Way::kVertical:
            append_vertical();
            break;
    }
    cursor_row0_ = row0;
    cursor_column0_ = column0;
}

void ScreenEncoder::put_cell(int index, std::string& out) {
    const int row0 = index / pc::kTextColumns;
    const int column0 = index % pc::kTextColumns;
    move_to(row0, column0, out);
    const Look look = shown_look(index);
    append_sgr(look, out);
    append_glyph(look.glyph, out);
    // At the last column the terminal holds the cursor there with a wrap pending.
    cursor_column0_ = column0 + 1 < pc::kTextColumns ? column0 + 1 : kWrapPending;
}

void ScreenEncoder::append_glyph(uint8_t glyph, std::string& out) {
    const GlyphBytes& bytes = glyphs_[glyph];
    if (bytes.alternate != in_alternate_) {
        out += bytes.alternate ? glyphs_.enter_alternate() : glyphs_.exit_alternate();
        in_alternate_ = bytes.alternate;
    }
    out += bytes.bytes;
}

void ScreenEncoder::paint_damage(std::string& out) {
    shown_valid_ = true;
    const std::span<const uint16_t> damaged(damaged_.data(), static_cast<size_t>(damaged_count_));

    // Two orders, and the shorter is sent: along the rows, which suits text, or one
    // attribute after another, which suits colours that alternate from cell to cell (the
    // opening scene's bands) by setting each colour once and skipping between its cells.
    const PaintState start = paint_state();
    const bool start_alternate = in_alternate_;
    const size_t rows_start = out.size();
    for (int index : damaged) put_cell(index, out);
    const size_t along_rows_size = out.size() - rows_start;
    const PaintState after_rows = paint_state();
    const bool after_rows_alternate = in_alternate_;

    // A cell's attributes (its look but the glyph) follow from its attribute byte and
    // whether it is blank: each pair is matched to its group once.
    group_looks_.clear();
    std::array<int16_t, 512> group_of_attribute;
    group_of_attribute.fill(-1);
    for (size_t k = 0; k < damaged.size(); ++k) {
        const pc::TextCell cell = shown_cells_[damaged[k]];
        int16_t& group = group_of_attribute[cell.attribute | (IsBlankGlyph(cell.character) << 8)];
        if (group < 0) {
            Look attributes = shown_look(damaged[k]);
            attributes.glyph = 0;
            const auto found = std::find(group_looks_.begin(), group_looks_.end(), attributes);
            group = static_cast<int16_t>(found - group_looks_.begin());
            if (found == group_looks_.end()) group_looks_.push_back(attributes);
        }
        group_of_[k] = static_cast<uint16_t>(group);
    }
    if (group_looks_.size() < 2) return;

    // The cells in group order, each group's in the order along the rows.
    group_starts_.assign(group_looks_.size() + 1, 0);
    for (size_t k = 0; k < damaged.size(); ++k) ++group_starts_[group_of_[k] + 1];
    for (size_t g = 1; g < group_starts_.size(); ++g) group_starts_[g] += group_starts_[g - 1];
    for (size_t k = 0; k < damaged.size(); ++k)
        by_group_[group_starts_[group_of_[k]]++] = damaged[k];

    set_paint_state(start);
    in_alternate_ = start_alternate;
    by_attribute_.clear();
    for (size_t k = 0; k < damaged.size(); ++k) put_cell(by_group_[k], by_attribute_);
    if (along_rows_size <= by_attribute_.size()) {
        set_paint_state(after_rows);
        in_alternate_ = after_rows_alternate;
    } else {
        out.resize(rows_start);
        out += by_attribute_;
    }
}

void ScreenEncoder::append_palette_changes(const pc::Frame& frame, std::string& out) {
    bool packed_open = false;
    for (int color = 0; color < 16; ++color) {
        if (palette_valid_ && palette_shown_[color] == frame.colors[color]) continue;
        const pc::Rgb8 rgb = picture::AttributeColorRgb8(frame, color);
        if (palette_sequences_ == PaletteSequences::kLinuxConsole) {
            // ESC ] P, the entry as one hex digit, rrggbb; no terminator.
            out += "\x1b]P";
            out += "0123456789abcdef"[color];
            AppendHex2(rgb.red, out);
            AppendHex2(rgb.green, out);
            AppendHex2(rgb.blue, out);
            continue;
        }
        if (palette_sequences_ == PaletteSequences::kOsc4Packed) {
            out += packed_open ? ";" : "\x1b]4;";
            packed_open = true;
        } else {
            out += "\x1b]4;";
        }
        AppendNumber(color, out);
        out += ";rgb:";
        AppendHex2(rgb.red, out);
        out += '/';
        AppendHex2(rgb.green, out);
        out += '/';
        AppendHex2(rgb.blue, out);
        if (palette_sequences_ == PaletteSequences::kOsc4) out += '\x07';
    }
    if (packed_open) out += "\x1b\\";
    palette_shown_ = frame.colors;
    palette_valid_ = true;
}

ScreenEncoder::Differences ScreenEncoder::differences(const pc::Frame& frame) const {
    Differences d;
    d.keys = color_keys(frame);
    d.palette = mode_ == ColorMode::kPalette && (!palette_valid_ || palette_shown_ != frame.colors);
    d.cursor_on_screen = frame.cursor_visible() && frame.cursor_row >= 0 &&
                         frame.cursor_row < rows_shown_ && frame.cursor_column >= 0 &&
                         frame.cursor_column < pc::kTextColumns;
    d.cursor = cursor_visible_ != (d.cursor_on_screen ? 1 : 0) ||
               (d.cursor_on_screen &&
                (cursor_row0_ != frame.cursor_row || cursor_column0_ != frame.cursor_column));
    return d;
}

void ScreenEncoder::find_damage(const pc::Frame& frame, const ColorKeys& keys) {
    damaged_count_ = 0;
    const int shown_cells = rows_shown_ * pc::kTextColumns;
    for_each_damaged(frame, keys, [this, shown_cells](int index) {
        if (index >= shown_cells) return false;
        damaged_[damaged_count_++] = static_cast<uint16_t>(index);
        return true;
    });
}

bool ScreenEncoder::would_change(const pc::Frame& frame) const {
    const Differences d = differences(frame);
    if (d.palette || d.cursor) return true;
    bool damaged = false;
    const int shown_cells = rows_shown_ * pc::kTextColumns;
    for_each_damaged(frame, d.keys, [&damaged, shown_cells](int index) {
        damaged = index < shown_cells;
        return false;
    });
    return damaged;
}

void ScreenEncoder::encode(const pc::Frame& frame, std::string& out) {
    last_colors_ = frame.colors;
    have_last_frame_ = true;

    const Differences d = differences(frame);
    find_damage(frame, d.keys);
    const bool palette_differs = d.palette;
    const bool cells_differ = !shown_valid_ || damaged_count_ > 0;
    const bool cursor_on_screen = d.cursor_on_screen;
    // Painted or not, what the terminal shows is this frame's cells in its colours.
    note_shown_cells(frame);
    shown_keys_ = d.keys;
    if (!palette_differs && !cells_differ && !d.cursor) return;

    if (synchronized_) out += kSyncBegin;
    if (cells_differ && cursor_visible_ != 0) {
        out += kCursorHide;
        cursor_visible_ = 0;
    }
    if (palette_differs) append_palette_changes(frame, out);
    if (cells_differ) paint_damage(out);
    if (cursor_on_screen) {
        move_to(frame.cursor_row, frame.cursor_column, out);
        if (cursor_visible_ != 1) out += kCursorShow;
        cursor_visible_ = 1;
    } else if (cursor_visible_ != 0) {
        out += kCursorHide;
        cursor_visible_ = 0;
    }
    if (synchronized_) out += kSyncEnd;
}

int ScreenEncoder::rows_in_use(const pc::Frame& frame) {
    return RowsInUse(frame.cells, frame.colors);
}

void ScreenEncoder::finish(std::string& out) {
    const int used_rows =
        std::min(have_last_frame_ ? RowsInUse(shown_cells_, last_colors_) : 0, rows_shown_);
    if (in_alternate_) {
        out += glyphs_.exit_alternate();
        in_alternate_ = false;
    }
    out += "\x1b[0m";
    sgr_ = SgrState{true, kAnyColor, kAnyColor, false};
    if (used_rows < rows_shown_) {
        move_to(used_rows, 0, out);
    } else {
        // Under the region's last row: a line feed there scrolls the terminal if need be.
        move_to(rows_shown_ - 1, 0, out);
        out += "\r\n";
        cursor_row0_ = kUnknown;
        cursor_column0_ = kUnknown;
    }
    // Whatever the show painted below stands in the terminal's own colours again, so
    // the cursor and the prompt look as they did before it (a cursor drawn in the
    // default foreground on a painted black, or in the cell's last colour, does not).
    out += "\x1b[J";
    out += kCursorShow;
    cursor_visible_ = 1;
}

std::string ScreenEncoder::hand_back(const pc::Frame& frame, std::optional<ColorMode> redraw_mode,
                                     std::string_view palette_restore) {
    std::string bytes;
    encode(frame, bytes);
    if (mode_ == ColorMode::kPalette) {
        // The palette goes back to the user's, so what stays on screen (the closing line)
        // is drawn again in colours that do not depend on it.
        if (redraw_mode) {
            set_mode(*redraw_mode);
            encode(frame, bytes);
        }
        bytes += palette_restore;
    }
    finish(bytes);
    return bytes;
}

std::string ScreenEncoder::modes_hand_back(std::string_view palette_restore) const {
    std::string bytes = glyphs_.exit_alternate();
    bytes += palette_restore;
    bytes += "\x1b[0m";
    bytes += kCursorShow;
    bytes += "\r\n";
    return bytes;
}

}  // namespace terminal
