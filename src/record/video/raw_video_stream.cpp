/*
 * Builds the Matroska bytes that go around raw pictures. Small elements are made from the inside
 * out: a child is finished as a byte vector before its parent is, so the parent's size is known
 * when its header is written. The stream header comes once; after it, each picture needs a block
 * header directly followed by the picture's own bytes. Those bytes are not passed in here, so the
 * sizes around them are added up beforehand from their count.
 */
#include "record/video/raw_video_stream.h"

#include <initializer_list>
#include <string_view>

namespace record {

namespace {

using Bytes = std::vector<uint8_t>;

// Element IDs with their length-marker bits included, as they stand in a Matroska file.
constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                   kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                   kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285;
constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1,
                   kMuxingApp = 0x4D80, kWritingApp = 0x5741;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                   kTrackUid = 0x73C5, kTrackType = 0x83, kFlagLacing = 0x9C, kCodecId = 0x86,
                   kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA, kColourSpace = 0x2EB524;
constexpr uint32_t kCluster = 0x1F43B675, kTimestamp = 0xE7, kBlockGroup = 0xA0, kBlock = 0xA1,
                   kBlockDuration = 0x9B;
// Nanoseconds in one tick: at 1000 a tick is a microsecond, so the times given to
// RawVideoBlockHeader go in unconverted.
constexpr uint64_t kTimestampScaleNs = 1000;
constexpr uint8_t kVideoTrackType = 1;
// A size field of eight bytes, whatever the size: the length of what follows a block's
// header is known only as a number.
constexpr int kLongSizeBytes = 8;

// The marker bits are part of the ID, so its value alone tells its length: 0x4286 is above 0xFF
// and goes out as two bytes, 42 then 86.
void PutId(Bytes& out, uint32_t id) {
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (bytes-- > 0) out.push_back(uint8_t(id >> (8 * bytes)));
}

// Size 5 in one byte is 5 | 0x80 = 0x85; in eight bytes the marker is bit 56, so the first byte is
// 01. The size must be below 2^(7 * bytes), or it would run into the marker.
void PutSize(Bytes& out, uint64_t size, int bytes) {
    // The length marker bit, then the value in the 7 bits a byte of size gives.
    const uint64_t coded = size | uint64_t{1} << (7 * bytes);
    while (bytes-- > 0) out.push_back(uint8_t(coded >> (8 * bytes)));
}

void PutSize(Bytes& out, uint64_t size) {
    // Takes the shortest field that fits. All value bits set is reserved for an unknown size,
    // hence the "- 1": 127 does not go out as FF but as the two bytes 40 7F.
    int bytes = 1;
    while (bytes < kLongSizeBytes && size >= (uint64_t{1} << (7 * bytes)) - 1) ++bytes;
    PutSize(out, size, bytes);
}

void PutElement(Bytes& out, uint32_t id, const Bytes& content) {
    PutId(out, id);
    PutSize(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

Bytes Uint(uint32_t id, uint64_t value) {
    Bytes digits;
    // Highest byte first, without leading zeros: 1000 becomes 03 E8. The test comes last so that
    // zero still gets one digit.
    do {
        digits.insert(digits.begin(), uint8_t(value));
        value >>= 8;
    } while (value != 0);
    Bytes out;
    PutElement(out, id, digits);
    return out;
}

Bytes Text(uint32_t id, std::string_view text) {
    Bytes out;
    PutElement(out, id, Bytes(text.begin(), text.end()));
    return out;
}

Bytes Master(uint32_t id, std::initializer_list<Bytes> children) {
    Bytes content;
    for (const Bytes& child : children) content.insert(content.end(), child.begin(), child.end());
    Bytes out;
    PutElement(out, id, content);
    return out;
}

}  // namespace

Bytes RawVideoStreamHeader(int width_px, int height_px) {
    Bytes out =
        Master(kEbml, {Uint(kEbmlVersion, 1), Uint(kEbmlReadVersion, 1), Uint(kEbmlMaxIdLength, 4),
                       Uint(kEbmlMaxSizeLength, 8), Text(kDocType, "matroska"),
                       Uint(kDocTypeVersion, 4), Uint(kDocTypeReadVersion, 2)});
    // A stream: the segment's length is "unknown" (all ones).
    PutId(out, kSegment);
    // With the marker bit added this is 01 followed by seven FF bytes.
    PutSize(out, (uint64_t{1} << 56) - 1, kLongSizeBytes);
    const Bytes info = Master(kInfo, {Uint(kTimestampScale, kTimestampScaleNs),
                                      Text(kMuxingApp, "velvet1"), Text(kWritingApp, "velvet1")});
    const Bytes tracks = Master(
        kTracks, {Master(kTrackEntry, {Uint(kTrackNumber, 1), Uint(kTrackUid, 1),
                                       Uint(kTrackType, kVideoTrackType), Uint(kFlagLacing, 0),
                                       Text(kCodecId, "V_UNCOMPRESSED"),
                                       Master(kVideo, {Uint(kPixelWidth, uint64_t(width_px)),
                                                       Uint(kPixelHeight, uint64_t(height_px)),
                                                       Text(kColourSpace, "I420")})})});
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), tracks.begin(), tracks.end());
    return out;
}

Bytes RawVideoBlockHeader(int64_t start_us, int64_t duration_us, size_t picture_bytes) {
    // Block: track 1 as a one-byte number, time 0 from the cluster's, no flags.
    const Bytes block_start = {0x81, 0x00, 0x00, 0x00};
    const Bytes duration = Uint(kBlockDuration, uint64_t(duration_us));
    const uint64_t block_size = block_start.size() + picture_bytes;
    // The 1 is the length of the one-byte kBlock ID. With a 432000-byte picture and a duration of
    // 14286 us (a 4-byte element) the block is 432004 bytes and the group 4 + 1 + 8 + 432004 =
    // 432017. The cluster size below counts the kBlockGroup ID in the same way, so a longer ID
    // would need both sums changed.
    const uint64_t group_size = duration.size() + 1 + kLongSizeBytes + block_size;
    // The full time stands in the cluster, which lets the block's own 16-bit relative time stay
    // zero. It must not be negative, as the cast would make it a huge number.
    const Bytes timestamp = Uint(kTimestamp, uint64_t(start_us));
    const uint64_t cluster_size = timestamp.size() + 1 + kLongSizeBytes + group_size;

    Bytes out;
    PutId(out, kCluster);
    PutSize(out, cluster_size, kLongSizeBytes);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    PutId(out, kBlockGroup);
    PutSize(out, group_size, kLongSizeBytes);
    // The duration before the block, so the picture's bytes come last.
    out.insert(out.end(), duration.begin(), duration.end());
    // This size already counts the picture, so exactly picture_bytes bytes must follow the
    // returned header; otherwise a reader would look for the next cluster in the wrong place.
    PutId(out, kBlock);
    PutSize(out, block_size, kLongSizeBytes);
    out.insert(out.end(), block_start.begin(), block_start.end());
    return out;
}

}  // namespace record
