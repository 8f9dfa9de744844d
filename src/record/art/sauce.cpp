/*
 * Lays a record out as 128 fixed bytes. Each Put helper fills one field and returns where the next
 * begins, so the order of calls in EncodeSauce is the layout itself, and the widths have to go on
 * adding up to kSauceRecordBytes.
 */
#include "record/art/sauce.h"

#include <algorithm>
#include <cstring>

namespace record {

namespace {

constexpr uint8_t kLetterSpacing9 = 2 << 1;  // bits 1-2: 10b
constexpr uint8_t kAspectLegacy = 1 << 3;    // bits 3-4: 01b, stretched as on a CRT

// A fixed-width field, padded with spaces as the format wants for texts.
uint8_t* PutText(uint8_t* out, const std::string& text, size_t width, char pad = ' ') {
    // A longer text is cut without notice, and one that fills the field has no terminator.
    const size_t length = std::min(text.size(), width);
    std::memcpy(out, text.data(), length);
    std::memset(out + length, pad, width - length);
    return out + width;
}

uint8_t* PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
    // Low byte first whatever the host's order: 4000 (0FA0h) in two bytes gives A0h, 0Fh.
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

}  // namespace

uint8_t SauceVgaTextFlags() {
    // 04h and 08h make 0Ch; bit 0 stays clear, which leaves blink as blink.
    return kLetterSpacing9 | kAspectLegacy;
}

std::array<uint8_t, kSauceRecordBytes> EncodeSauce(const SauceRecord& record) {
    std::array<uint8_t, kSauceRecordBytes> bytes{};
    uint8_t* out = bytes.data();
    out = PutText(out, "SAUCE00", 7);
    out = PutText(out, record.title, 35);
    out = PutText(out, record.author, 20);
    out = PutText(out, record.group, 20);
    out = PutText(out, record.date, 8);
    out = PutLittleEndian(out, record.file_size, 4);
    *out++ = record.data_type;
    *out++ = record.file_type;
    out = PutLittleEndian(out, record.columns, 2);
    out = PutLittleEndian(out, record.rows, 2);
    out = PutLittleEndian(out, 0, 2);  // TInfo3
    out = PutLittleEndian(out, 0, 2);  // TInfo4
    *out++ = 0;                        // no comment lines
    *out++ = record.flags;
    // Unlike the other texts, the font name is padded with zero bytes.
    PutText(out, record.font_name, 22, '\0');
    return bytes;
}

}  // namespace record
