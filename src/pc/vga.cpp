/*
 * Turns port and memory traffic into the state a text screen is drawn from: DAC entries built from
 * three port writes, and character and attribute bytes in one flat array that starts at linear
 * B0000h. Both write paths store first and tell their observers afterwards, so an observer reading
 * back sees the new value. They raise change_serial_ when a stored value differs from the old one.
 * The displayed-cell methods start at the page the BIOS mode selects, so a mode change moves the
 * view without copying memory.
 */
#include "pc/vga.h"

#include <cstring>

namespace pc {

// Index 20 is 010100b: bit 2 gives red 42, bit 4 gives green 21, and blue stays 0, which is the
// brown that attribute colour 6 reaches through the palette map.
Rgb6 PowerOnDacColor(int index) {
    if (index >= 64) return {};
    // Each EGA colour bit pair (primary, secondary) gives 42 and 21 units.
    auto component = [index](int primary_bit, int secondary_bit) {
        return static_cast<uint8_t>(((index >> primary_bit) & 1) * 42 +
                                    ((index >> secondary_bit) & 1) * 21);
    };
    return {component(2, 5), component(1, 4), component(0, 3)};
}

Vga::Vga() : video_memory_(kVideoEnd - kVideoBase, 0) {
    for (int i = 0; i < 256; ++i) dac_[i] = PowerOnDacColor(i);
    // Power-on text page: blanks in light grey on black.
    for (uint32_t linear = 0xB8000; linear < 0xB8000 + 0x8000; linear += 2) {
        video_memory_[linear - kVideoBase] = ' ';
        video_memory_[linear - kVideoBase + 1] = 0x07;
    }
    // The mono page gets blanks too, since display_segment() shows it as soon as mode 7 is set.
    for (uint32_t linear = 0xB0000; linear < 0xB0000 + 0x8000; linear += 2) {
        video_memory_[linear - kVideoBase] = ' ';
        video_memory_[linear - kVideoBase + 1] = 0x07;
    }
}

void Vga::out_port(uint16_t port, uint8_t value) {
    switch (port) {
        case kPortDacReadIndex:
            dac_read_index_ = value;
            dac_read_component_ = 0;
            dac_last_access_was_read_ = true;
            break;
        // Selecting an index drops a half-sent colour: the next data byte counts as red again.
        // Reads keep their own index and component, so they do not disturb a write in progress.
        case kPortDacWriteIndex:
            dac_write_index_ = value;
            dac_write_component_ = 0;
            dac_last_access_was_read_ = false;
            break;
        case kPortDacData: {
            // The DAC keeps 6 bits; the entry changes only once all three arrived.
            dac_write_latch_[dac_write_component_++] = value & 0x3F;
            if (dac_write_component_ == 3) {
                const Rgb6 color{dac_write_latch_[0], dac_write_latch_[1], dac_write_latch_[2]};
                const int index = dac_write_index_;
                // A rewrite of the same colour changes nothing a front end would show:
                // the fades rewrite most steps unchanged, 6 bits being coarse.
                if (!(dac_[index] == color)) ++change_serial_;
                dac_[index] = color;
                dac_write_component_ = 0;
                // The 8-bit index wraps from 255 to 0, so one index write can be followed by any
                // number of triples. Observers get the index saved before this step.
                ++dac_write_index_;
                dac_observers_.notify([&](auto& observer) { observer(index, color); });
            }
            break;
        }
        default:
            break;
    }
}

uint8_t Vga::in_port(uint16_t port) {
    switch (port) {
        case kPortDacReadIndex:
            // DAC state register: 3 after a read-index write, 0 after a write-index write.
            return dac_last_access_was_read_ ? 3 : 0;
        case kPortDacWriteIndex:
            return dac_write_index_;
        case kPortDacData: {
            const Rgb6 entry = dac_[dac_read_index_];
            const uint8_t components[3] = {entry.red, entry.green, entry.blue};
            const uint8_t value = components[dac_read_component_++];
            // Blue was the third component, so the next read starts at the red of the following
            // entry, again wrapping after 255.
            if (dac_read_component_ == 3) {
                dac_read_component_ = 0;
                ++dac_read_index_;
            }
            return value;
        }
        default:
            return 0xFF;
    }
}

bool Vga::is_video_address(uint16_t segment, uint16_t offset) const {
    const uint32_t linear = uint32_t{segment} * 16 + offset;
    return linear >= kVideoBase && linear < kVideoEnd;
}

uint8_t Vga::read_byte(uint16_t segment, uint16_t offset) const {
    const uint32_t linear = uint32_t{segment} * 16 + offset;
    if (linear < kVideoBase || linear >= kVideoEnd) return 0xFF;
    return video_memory_[linear - kVideoBase];
}

void Vga::write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint32_t linear = uint32_t{segment} * 16 + offset;
    // A word needs both its bytes inside video memory: at B800:FFFF the high byte would fall on
    // C8000h, so the whole store is dropped.
    if (linear < kVideoBase || linear + 1 >= kVideoEnd) return;
    if (video_memory_[linear - kVideoBase] != (value & 0xFF) ||
        video_memory_[linear - kVideoBase + 1] != value >> 8)
        ++change_serial_;
    video_memory_[linear - kVideoBase] = value & 0xFF;
    video_memory_[linear - kVideoBase + 1] = value >> 8;
    notify_cell(linear);
}

void Vga::notify_cell(uint32_t linear) {
    if (cell_observers_.empty()) return;
    const uint32_t page = uint32_t{display_segment()} * 16;
    if (linear < page || ((linear - page) & 1) != 0) return;
    // With 80 columns, a store at B800:00A2 is byte 162, cell 81, reported as column 2, row 2.
    // Memory below the visible page counts on from there: byte 4000 is reported as row 26, so an
    // observer must expect rows past 25.
    const uint32_t cell_index = (linear - page) / 2;
    if (linear + 1 >= kVideoEnd) return;
    const TextCell cell{video_memory_[linear - kVideoBase], video_memory_[linear - kVideoBase + 1]};
    const int column = static_cast<int>(cell_index % kTextColumns) + 1;
    const int row = static_cast<int>(cell_index / kTextColumns) + 1;
    cell_observers_.notify([&](auto& observer) { observer(column, row, cell); });
}

void Vga::copy_displayed_cells(TextCell* cells) const {
    static_assert(sizeof(TextCell) == 2, "a cell is its character byte and attribute byte");
    const uint32_t linear = uint32_t{display_segment()} * 16;
    std::memcpy(cells, &video_memory_[linear - kVideoBase], sizeof(TextCell) * kScreenCells);
}

// Coordinates count from 0 here, while cell observers get them from 1; the caller keeps them
// within the screen.
TextCell Vga::displayed_cell(int column0, int row0) const {
    const uint32_t linear =
        uint32_t{display_segment()} * 16 + static_cast<uint32_t>(row0 * kTextColumns + column0) * 2;
    return {video_memory_[linear - kVideoBase], video_memory_[linear - kVideoBase + 1]};
}

}  // namespace pc
