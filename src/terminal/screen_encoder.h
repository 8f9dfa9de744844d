#pragma once
// Turns frames of the modelled screen into terminal output. Only what looks different
// from what the terminal already shows is sent: damaged cells, with the attributes and
// the cursor position the terminal holds kept between cells and between frames, and in
// palette mode the terminal's 16 palette entries in place of cell colours.
//
// The output assumes a terminal in raw mode (no output post-processing: a line feed
// moves down and keeps the column) and a region of 25 rows by 80 columns that fits on
// the terminal from origin_row down.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frame.h"
#include "terminal/glyph_table.h"

namespace terminal {

enum class ColorMode {
    kTruecolor,   // 24-bit SGR colours per cell
    kIndexed256,  // the nearest of the 240 fixed colours of the 256-colour palette
    kIndexed16,   // the nearest of the 16 colours of a terminal that has no more
    kIndexed8,    // as kIndexed16, with backgrounds of the first 8: terminfo says 8 colours
    kPalette,     // attribute colour i is terminal palette entry i, redefined by OSC 4
    kAnsi16,      // the nearest of the VGA's 16 in ANSI's order, backgrounds of its first 8:
                  // a board caller's terminal that has no other
};

const char* ColorModeName(ColorMode mode);

// How palette mode redefines entries. One entry per OSC 4 string is what every emulator
// takes (st applies only a string's first entry, alacritty drops a string of eight or
// more); CTerm wants the changed entries packed into one string ended by ST; the Linux
// console has its own ESC ] P n rrggbb.
enum class PaletteSequences { kOsc4, kOsc4Packed, kLinuxConsole };

class ScreenEncoder {
  public:
    explicit ScreenEncoder(ColorMode mode, int origin_row = 1);

    ColorMode mode() const { return mode_; }
    // A new mode repaints every cell on the next frame.
    void set_mode(ColorMode mode);
    // Terminal row (1-based) that shows the model's row 1.
    int origin_row() const { return origin_row_; }
    void set_origin_row(int terminal_row);

    // Forgets what the terminal shows (resize, resume): the next frame repaints it all.
    void invalidate();

    void set_palette_sequences(PaletteSequences sequences) { palette_sequences_ = sequences; }
    // Whether frames are wrapped in synchronized output (DEC mode 2026); on by default.
    void set_synchronized(bool synchronized) { synchronized_ = synchronized; }
    void set_glyphs(const GlyphTable& glyphs) { glyphs_ = glyphs; }
    // For a terminal that keeps SGR 90-97's brightness for a later 30-37 until SGR 22
    // (CTerm, as the BBS terminals it follows): a change from a bright foreground to a
    // normal one says 22 first.
    void set_bright_sticks(bool sticks) { bright_sticks_ = sticks; }
    // The terminal shows the model's first `rows` rows only (a caller's 24-row screen):
    // the rows under them are never painted, and the hand-back stays above them.
    void set_rows_shown(int rows) { rows_shown_ = rows; }

    // Appends the bytes that turn the terminal's picture into `frame`, wrapped in
    // synchronized output; appends nothing when the terminal already shows it.
    void encode(const pc::Frame& frame, std::string& out);
    // Whether encode(frame) would append anything now.
    bool would_change(const pc::Frame& frame) const;

    // Appends the bytes that hand the terminal back after the last frame: attributes and
    // character set reset, cursor shown at column 1 of the line under the last model row
    // in use, everything from there down erased in the terminal's default colours.
    void finish(std::string& out);

    // The bytes that end the show on a terminal that shows what this encoder sent: the
    // last frame; in palette mode drawn again in `redraw_mode` where there is one, and the
    // palette put back by `palette_restore`; then finish().
    std::string hand_back(const pc::Frame& frame, std::optional<ColorMode> redraw_mode,
                          std::string_view palette_restore);

    // What gives the terminal back when no frame can be drawn (a signal's emergency, a
    // terminal shrunk below the screen): the character set, the attributes and the cursor
    // of the user's and `palette_restore`, on a line of its own.
    std::string modes_hand_back(std::string_view palette_restore) const;

    // Model rows (from the top) up to the last one showing anything: a glyph, or a
    // background that is not black.
    static int rows_in_use(const pc::Frame& frame);

  private:
    static constexpr uint32_t kAnyColor = 0xFFFFFFFF;
    static constexpr int kUnknown = -1;
    static constexpr int kWrapPending = -2;

    // How one cell looks, in the mode's colour terms; a blank glyph has no foreground.
    struct Look {
        uint8_t glyph = 0;
        bool blink = false;
        uint32_t foreground = kAnyColor;
        uint32_t background = 0;
        bool operator==(const Look&) const = default;
    };

    struct SgrState {
        bool known = false;
        uint32_t foreground = kAnyColor;  // kAnyColor = the terminal's default
        uint32_t background = kAnyColor;
        bool blink = false;
        bool bright = false;  // SGR 90-97 sent since the last 0 or 22
    };

    // Where the terminal's cursor and attributes stand while cells are painted.
    struct PaintState {
        SgrState sgr;
        int row0, column0;
    };
    PaintState paint_state() const { return {sgr_, cursor_row0_, cursor_column0_}; }
    void set_paint_state(const PaintState& state) {
        sgr_ = state.sgr;
        cursor_row0_ = state.row0;
        cursor_column0_ = state.column0;
    }

    // The mode's colour for each attribute colour, as a foreground and as a background.
    struct ColorKeys {
        std::array<uint32_t, 16> foreground{}, background{};
        bool operator==(const ColorKeys&) const = default;
    };
    // How a cell looks with the mode's colours `keys`.
    static Look look_of(pc::TextCell cell, const ColorKeys& keys);
    // How the terminal shows cell `index`: what was painted there last.
    Look shown_look(int index) const { return look_of(shown_cells_[index], shown_keys_); }
    // Calls visit(index) for each cell the terminal shows differently from `frame` in
    // `keys`, in order, while it returns true.
    template <typename Visit>
    void for_each_damaged(const pc::Frame& frame, const ColorKeys& keys, Visit visit) const;
    // `frame`'s cells are what the terminal shows (once painted, where they differ).
    void note_shown_cells(const pc::Frame& frame);
    // What of `frame` the terminal does not show yet, its cells aside.
    struct Differences {
        bool palette = false, cursor = false, cursor_on_screen = false;
        ColorKeys keys;
    };
    Differences differences(const pc::Frame& frame) const;
    // The cells of `frame` that look different from what the terminal shows, into damaged_.
    void find_damage(const pc::Frame& frame, const ColorKeys& keys);
    ColorKeys color_keys(const pc::Frame& frame) const;
    uint32_t color_key(const pc::Frame& frame, int attribute_color) const;
    void append_palette_changes(const pc::Frame& frame, std::string& out);
    void append_glyph(uint8_t glyph, std::string& out);
    void append_sgr(const Look& look, std::string& out);
    void append_color(uint32_t key, bool background, std::string& out) const;
    void move_to(int row0, int column0, std::string& out);
    bool can_retype_gap(int row0, int from_column0, int to_column0, size_t& cost) const;
    void put_cell(int index, std::string& out);
    // Paints the cells in damaged_, which shown_cells_ and shown_keys_ already describe.
    void paint_damage(std::string& out);

    ColorMode mode_;
    int origin_row_;
    PaletteSequences palette_sequences_ = PaletteSequences::kOsc4;
    bool synchronized_ = true;
    bool bright_sticks_ = false;
    int rows_shown_ = pc::kTextRows;
    GlyphTable glyphs_;
    bool in_alternate_ = false;  // the terminal is in its alternate character set
    // What the terminal shows: these cells in these colours' keys. A frame with both the
    // same (most of a fade's steps, once rounded) looks the same without a look at each
    // cell, and no copy of each cell's look is kept.
    std::array<pc::TextCell, pc::kScreenCells> shown_cells_{};
    ColorKeys shown_keys_;
    bool shown_valid_ = false;
    // For each attribute, whether shown_cells_ has it on a glyph (bit 0), on a blank (bit 1).
    std::array<uint8_t, 256> shown_uses_{};
    // The last colours' keys, kept for the next frame with the same colours.
    mutable bool keyed_ = false;
    mutable ColorMode keyed_mode_ = ColorMode::kTruecolor;
    mutable std::array<pc::Rgb6, 16> keyed_colors_{};
    mutable ColorKeys keyed_keys_;
    std::array<pc::Rgb6, 16> palette_shown_{};
    bool palette_valid_ = false;
    SgrState sgr_;
    int cursor_row0_ = kUnknown;
    int cursor_column0_ = kUnknown;
    int cursor_visible_ = kUnknown;  // 0, 1 or kUnknown
    // The last frame's colours (its cells are shown_cells_), for the rows finish() keeps.
    std::array<pc::Rgb6, 16> last_colors_{};
    bool have_last_frame_ = false;
    // Scratch of paint_damage, kept so a frame allocates nothing: the damaged cells, each
    // one's attribute group, the groups' looks, the cells in group order, the second order.
    std::array<uint16_t, pc::kScreenCells> damaged_{};
    int damaged_count_ = 0;
    std::array<uint16_t, pc::kScreenCells> group_of_{};
    std::vector<Look> group_looks_;
    std::array<uint16_t, pc::kScreenCells> by_group_{};
    std::vector<int> group_starts_;
    std::string by_attribute_;
};

}  // namespace terminal
