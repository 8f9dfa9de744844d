#pragma once
// The SAUCE record that art viewers read at the end of a file: what the file is, who
// made it, and how its letters are to be drawn (width of a letter, pixel shape).

#include <array>
#include <cstdint>
#include <string>

namespace record {

inline constexpr size_t kSauceRecordBytes = 128;
// Ends the file's own data, so a viewer that types the file stops before the record.
inline constexpr uint8_t kSauceEndOfFile = 0x1A;

struct SauceRecord {
    std::string title;       // up to 35 characters, code page 437
    std::string author;      // up to 20
    std::string group;       // up to 20
    std::string date;        // CCYYMMDD
    uint32_t file_size = 0;  // the data before the end-of-file byte
    uint8_t data_type = 1;   // character
    uint8_t file_type = 1;   // ANSi
    uint16_t columns = 80;
    uint16_t rows = 25;
    uint8_t flags = 0;
    std::string font_name;  // up to 22, e.g. "IBM VGA"
};

// ANSiFlags: letters 9 pixels wide (the VGA's text mode), drawn on the PC's
// non-square pixels, blink meaning blink (not bright backgrounds).
uint8_t SauceVgaTextFlags();

std::array<uint8_t, kSauceRecordBytes> EncodeSauce(const SauceRecord& record);

}  // namespace record
