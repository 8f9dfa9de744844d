#pragma once
// The VGA as the program touches it: the DAC behind ports 3C7h-3C9h, the fixed
// attribute-controller map of colour text mode, text memory and the cursor registers.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/colors.h"
#include "pc/subscription.h"
#include "pc/text_mode.h"

namespace pc {

inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;

class Vga {
  public:
    // Observers see every completed DAC entry write and every store into a text cell.
    using DacWriteObserver = std::function<void(int index, Rgb6 color)>;
    using CellStoreObserver = std::function<void(int column, int row, TextCell cell)>;

    Vga();

    void out_port(uint16_t port, uint8_t value);
    uint8_t in_port(uint16_t port);

    // Front-end views: no port side effects.
    Rgb6 dac_entry(int index) const { return dac_[index]; }
    static uint8_t palette_register(int attribute_color) {
        return kAttributePaletteMap[attribute_color & 15];
    }
    Rgb6 attribute_color(int attribute_color) const {
        return dac_[palette_register(attribute_color)];
    }

    // Video memory from B000:0000 up to B800:FFFF, reached by segment and offset.
    bool is_video_address(uint16_t segment, uint16_t offset) const;
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;
    void write_word(uint16_t segment, uint16_t offset, uint16_t value);

    // The displayed page: text mode 7 shows B000h, every other mode B800h.
    uint8_t bios_video_mode() const { return bios_video_mode_; }
    void set_bios_video_mode(uint8_t mode) { bios_video_mode_ = mode; }
    uint16_t display_segment() const {
        return bios_video_mode_ == 7 ? kMonoTextSegment : kColorTextSegment;
    }
    TextCell displayed_cell(int column0, int row0) const;
    // The whole displayed page at once, as every frame sampled takes it.
    void copy_displayed_cells(TextCell* cells) const;

    // CRTC cursor: start and end scan line (start bit 5 disables it), position in cells.
    void set_cursor_shape(uint8_t start, uint8_t end) {
        cursor_start_ = start;
        cursor_end_ = end;
    }
    uint8_t cursor_start() const { return cursor_start_; }
    uint8_t cursor_end() const { return cursor_end_; }
    void set_cursor_position(int column0, int row0) {
        cursor_column_ = column0;
        cursor_row_ = row0;
    }
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }

    // Each observer is called until its subscription is gone.
    Subscription add_dac_observer(DacWriteObserver observer) {
        return dac_observers_.add(std::move(observer));
    }
    Subscription add_cell_observer(CellStoreObserver observer) {
        return cell_observers_.add(std::move(observer));
    }

    // Counts every change of DAC or text memory (a write of what is there already is
    // none), so front ends can skip idle frames.
    uint64_t change_serial() const { return change_serial_; }

    static constexpr std::array<uint8_t, 16> kAttributePaletteMap = {
        0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

  private:
    static constexpr uint32_t kVideoBase = 0xB0000;
    static constexpr uint32_t kVideoEnd = 0xB8000 + 0x10000;

    void notify_cell(uint32_t linear);

    std::array<Rgb6, 256> dac_{};
    uint8_t dac_read_index_ = 0;
    uint8_t dac_write_index_ = 0;
    int dac_read_component_ = 0;
    int dac_write_component_ = 0;
    std::array<uint8_t, 3> dac_write_latch_{};
    bool dac_last_access_was_read_ = false;

    std::vector<uint8_t> video_memory_;
    uint8_t bios_video_mode_ = 3;
    uint8_t cursor_start_ = 6;
    uint8_t cursor_end_ = 7;
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    uint64_t change_serial_ = 0;

    ObserverList<DacWriteObserver> dac_observers_;
    ObserverList<CellStoreObserver> cell_observers_;
};

// The EGA-compatible 64-colour set the VGA BIOS loads into DAC entries 0-63 in text mode.
Rgb6 PowerOnDacColor(int index);

}  // namespace pc
