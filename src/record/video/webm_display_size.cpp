/*
 * Changes the display width and height in a WebM file without moving a byte. The start of the file
 * is read into memory and searched downwards, from the segment through the tracks and the first
 * track entry to its video element. The two numbers are overwritten within their old lengths, the
 * checksums around them are renewed, and the buffer is written back up to the end of the tracks.
 * Elements are offsets into that one buffer, so its length must not change once the search has
 * begun.
 */
#include "record/video/webm_display_size.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "record/record_error.h"

namespace record {

namespace {

// Matroska element IDs (marker bits kept, as they are written).
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kDisplayWidth = 0x54B0;
constexpr uint32_t kDisplayHeight = 0x54BA;
constexpr uint32_t kCrc32 = 0xBF;
// The tracks come before the first cluster, well inside the file's first megabyte.
constexpr size_t kHeadBytes = 1 << 20;

struct Element {
    uint32_t id;
    size_t data;  // where its data starts
    size_t end;   // where it ends (cut at its parent's end, which an unknown size means)
    // Set only where a known size runs past the parent's end; an unknown size also ends there but
    // leaves this false.
    bool cut = false;
};

// A variable-length integer at `at`: its value (marker removed unless `keep_marker`) and
// length, or none where the bytes cannot be one.
std::optional<std::pair<uint64_t, size_t>> ReadVint(const std::vector<uint8_t>& bytes, size_t at,
                                                    bool keep_marker) {
    // A zero first byte has no marker bit within the eight allowed lengths, and the loop below
    // would not end on it.
    if (at >= bytes.size() || bytes[at] == 0) return std::nullopt;
    size_t length = 1;
    while (!(bytes[at] & (0x80 >> (length - 1)))) ++length;
    if (at + length > bytes.size()) return std::nullopt;
    // For 40 7F the second bit is the marker, so the length is 2; the mask 0x3F leaves 0 of the
    // first byte, and the second makes the value 127.
    uint64_t value = keep_marker ? bytes[at] : bytes[at] & (0xFF >> length);
    for (size_t i = 1; i < length; ++i) value = value << 8 | bytes[at + i];
    return std::pair{value, length};
}

std::optional<Element> ReadElement(const std::vector<uint8_t>& bytes, size_t at,
                                   size_t parent_end) {
    const auto id = ReadVint(bytes, at, true);
    // Four bytes at most, so that the ID fits the 32 bits of Element::id.
    if (!id || id->second > 4) return std::nullopt;
    const auto size = ReadVint(bytes, at + id->second, false);
    if (!size) return std::nullopt;
    const size_t data = at + id->second + size->second;
    const bool unknown = size->first == (uint64_t(1) << (7 * size->second)) - 1;
    if (data > parent_end) return std::nullopt;
    const bool cut = unknown || data + size->first > parent_end;
    return Element{static_cast<uint32_t>(id->first), data, cut ? parent_end : data + size->first,
                   cut && !unknown};
}

// The first child of `parent` with `id`.
std::optional<Element> FindChild(const std::vector<uint8_t>& bytes, const Element& parent,
                                 uint32_t id) {
    // Goes from sibling to sibling without looking inside them. A header takes at least two bytes,
    // so the position moves on even past an empty element. Bytes that cannot be read as an element
    // end the search like a missing child.
    for (size_t at = parent.data; at < parent.end;) {
        const auto child = ReadElement(bytes, at, parent.end);
        if (!child) return std::nullopt;
        if (child->id == id) return child;
        at = child->end;
    }
    return std::nullopt;
}

uint64_t ReadUint(const std::vector<uint8_t>& bytes, const Element& element) {
    uint64_t value = 0;
    for (size_t i = element.data; i < element.end; ++i) value = value << 8 | bytes[i];
    return value;
}

bool WriteUint(std::vector<uint8_t>& bytes, const Element& element, uint64_t value) {
    const size_t length = element.end - element.data;
    // The length stays as it is, with zeros in front where the value is shorter: 532 fills two
    // bytes as 02 14 but is refused for one, since 532 >> 8 is 2. Testing the length first avoids
    // a shift by 64 bits.
    if (length < 8 && value >> (8 * length) != 0) return false;
    for (size_t i = element.end; i > element.data; --i, value >>= 8)
        bytes[i - 1] = static_cast<uint8_t>(value);
    return true;
}

// A CRC-32 element first in `parent` covers the rest of it: made anew after a change.
void UpdateCrc(std::vector<uint8_t>& bytes, const Element& parent) {
    const auto crc = ReadElement(bytes, parent.data, parent.end);
    if (!crc || crc->id != kCrc32 || crc->end - crc->data != 4) return;
    uLong sum = crc32(0L, Z_NULL, 0);
    sum = crc32(sum, bytes.data() + crc->end, static_cast<uInt>(parent.end - crc->end));
    // Lowest byte first, unlike the integers above.
    for (size_t i = 0; i < 4; ++i) bytes[crc->data + i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

void SetWebmDisplayAspect(const std::string& path, int aspect_width, int aspect_height) {
    const auto fail = [&path](const char* why) {
        throw RecordError("cannot set the display aspect of " + path + ": " + why);
    };
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) process::ThrowSystemError("cannot set the display aspect of " + path);
    std::vector<uint8_t> bytes(kHeadBytes);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    const Element whole{0, 0, bytes.size()};
    const auto segment = FindChild(bytes, whole, kSegment);
    const auto tracks = segment ? FindChild(bytes, *segment, kTracks) : std::nullopt;
    // The segment may be cut, as a long file's is, but the tracks must be complete: their checksum
    // covers them to their end.
    const auto entry =
        tracks && !tracks->cut ? FindChild(bytes, *tracks, kTrackEntry) : std::nullopt;
    const auto video = entry ? FindChild(bytes, *entry, kVideo) : std::nullopt;
    if (!video) {
        std::fclose(file);
        fail("no video track in its first megabyte");
    }
    const auto width = FindChild(bytes, *video, kDisplayWidth);
    const auto height = FindChild(bytes, *video, kDisplayHeight);
    if (!width || !height) {
        std::fclose(file);
        return;
    }
    // For 533x400 at 4:3, 533 / 4 and 400 / 3 both give 133, hence 532x399. Taking the smaller one
    // keeps both results no larger than the numbers they replace.
    const uint64_t scale = std::min(ReadUint(bytes, *width) / uint64_t(aspect_width),
                                    ReadUint(bytes, *height) / uint64_t(aspect_height));
    if (scale == 0 || !WriteUint(bytes, *width, scale * aspect_width) ||
        !WriteUint(bytes, *height, scale * aspect_height)) {
        std::fclose(file);
        fail("its display size has no room for it");
    }
    // From the inside out, because an outer checksum also covers the bytes of the checksums within
    // it.
    for (const Element& parent : {*video, *entry, *tracks}) UpdateCrc(bytes, parent);
    const size_t changed = tracks->end;  // everything changed lies in the tracks
    // The seek is also what C requires between reading and writing on the same stream.
    const bool written = std::fseek(file, 0, SEEK_SET) == 0 &&
                         std::fwrite(bytes.data(), 1, changed, file) == changed;
    // fclose stands first so that the file is closed even after a failed write, and an error while
    // flushing counts as well.
    if (std::fclose(file) != 0 || !written)
        process::ThrowSystemError("cannot set the display aspect of " + path);
}

}  // namespace record
