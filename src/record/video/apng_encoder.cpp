/*
 * Builds an animated PNG piece by piece, returning bytes for the caller to store: start, then
 * frame for each picture in order, then end. The first frame is stored whole; later ones hold only
 * the rectangle that differs from the picture before, which previous_ keeps. One zlib stream is
 * reused for all frames, and sequence_ numbers the animation chunks across them.
 */
#include "record/video/apng_encoder.h"

#include <zlib.h>

#include <cstring>

#include "record/record_error.h"

namespace record {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kFilterSub = 1;
// These two let a frame hold just its changes: the earlier picture stays on the canvas, and the
// new rectangle overwrites its part.
constexpr uint8_t kDisposeNone = 0;
constexpr uint8_t kBlendSource = 0;

// PNG stores integers with the high byte first, so 0x01020304 goes out as 01 02 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

// Finds the smallest rectangle around all differing pixels, both pictures being tightly packed
// RGB. If only (3,2) and (6,5) differ, the result is x 3, y 2, width 4, height 4. Equal pictures
// give the empty rectangle, which frame recognises by its zero width.
ChangedRect FindChangedRect(const uint8_t* before, const uint8_t* after, int width_px,
                            int height_px) {
    const size_t row_bytes = size_t(width_px) * 3;
    int top = -1, bottom = -1;
    for (int y = 0; y < height_px; ++y) {
        if (std::memcmp(before + y * row_bytes, after + y * row_bytes, row_bytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    if (top < 0) return {};
    int left = width_px, right = -1;
    // Each row is searched only outside the columns already found, so left can only shrink and
    // right only grow.
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* a = before + y * row_bytes;
        const uint8_t* b = after + y * row_bytes;
        for (int x = 0; x < left; ++x) {
            if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) {
                left = x;
                break;
            }
        }
        for (int x = width_px - 1; x > right; --x) {
            if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) {
                right = x;
                break;
            }
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

std::vector<uint8_t> PngChunk(const char type[4], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    // The 12 bytes are length, type and checksum, four each.
    chunk.reserve(data.size() + 12);
    Put32(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    Append(chunk, data);
    // The checksum covers type and data but not the length field, hence the offset of 4.
    const uint32_t crc = crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    Put32(chunk, crc);
    return chunk;
}

ApngEncoder::ApngEncoder(const ApngLayout& layout) : layout_(layout) {
    auto* stream = new z_stream{};
    // Level 1: text screens are long runs and repeated glyphs, found at once.
    if (deflateInit(stream, 1) != Z_OK) {
        // The destructor does not run when a constructor throws, so the stream is freed here.
        delete stream;
        throw RecordError("APNG encoder: out of memory");
    }
    deflate_ = stream;
}

ApngEncoder::~ApngEncoder() {
    auto* stream = static_cast<z_stream*>(deflate_);
    deflateEnd(stream);
    delete stream;
}

std::vector<uint8_t> ApngEncoder::actl_chunk(uint32_t frames) const {
    std::vector<uint8_t> data;
    Put32(data, frames);
    Put32(data, layout_.plays);
    return PngChunk("acTL", data);
}

// The frame count must be known here, as acTL precedes the image data. It starts at byte 54, after
// the signature (8), IHDR (25) and pHYs (21), and its size is the same for any count.
std::vector<uint8_t> ApngEncoder::start(uint32_t frames) const {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    Put32(header, static_cast<uint32_t>(layout_.width_px));
    Put32(header, static_cast<uint32_t>(layout_.height_px));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
    Append(out, PngChunk("IHDR", header));
    std::vector<uint8_t> phys;
    Put32(phys, layout_.phys_x);
    Put32(phys, layout_.phys_y);
    phys.push_back(0);  // unit unknown: a shape, not a size
    Append(out, PngChunk("pHYs", phys));
    Append(out, actl_chunk(frames));
    return out;
}

// Returns the rectangle as a complete zlib stream of its own. Rows are filtered as if the
// rectangle were a whole image, so its first pixel has no left neighbour even when the picture
// does.
std::vector<uint8_t> ApngEncoder::compress(const uint8_t* rgb, const ChangedRect& rect) {
    const size_t row_bytes = size_t(rect.width) * 3;
    filtered_.resize((row_bytes + 1) * rect.height);
    uint8_t* out = filtered_.data();
    for (int y = 0; y < rect.height; ++y) {
        const uint8_t* row = rgb + (size_t(rect.y + y) * layout_.width_px + rect.x) * 3;
        // Sub: each byte less the same colour byte of the pixel on its left, so a flat
        // run becomes zeros.
        *out++ = kFilterSub;
        // Differences wrap modulo 256, as the decoder's additions do: 5 less 10 is stored as 251.
        // Two pixels of 10 20 30 become 10 20 30 0 0 0.
        for (size_t i = 0; i < row_bytes; ++i)
            *out++ = static_cast<uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
    }
    auto* stream = static_cast<z_stream*>(deflate_);
    deflateReset(stream);
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete; the
    // unused tail is cut off below.
    std::vector<uint8_t> compressed(deflateBound(stream, filtered_.size()));
    stream->next_in = filtered_.data();
    stream->avail_in = static_cast<uInt>(filtered_.size());
    stream->next_out = compressed.data();
    stream->avail_out = static_cast<uInt>(compressed.size());
    if (deflate(stream, Z_FINISH) != Z_STREAM_END)
        throw RecordError("APNG encoder: deflate failed");
    compressed.resize(compressed.size() - stream->avail_out);
    return compressed;
}

std::vector<uint8_t> ApngEncoder::frame(const uint8_t* rgb) {
    const size_t frame_bytes = size_t(layout_.width_px) * layout_.height_px * 3;
    // The first frame is also the file's plain image and must fill the size given in IHDR.
    ChangedRect rect{0, 0, layout_.width_px, layout_.height_px};
    if (frames_ > 0) {
        rect = FindChangedRect(previous_.data(), rgb, layout_.width_px, layout_.height_px);
        // Nothing changed: the frame still has to be there, so one pixel is drawn again.
        if (rect.width == 0) rect = {0, 0, 1, 1};
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> control;
    // fcTL and fdAT share one numbering, while IDAT carries no number: the first frame uses 0, the
    // second 1 and 2, the third 3 and 4.
    Put32(control, sequence_++);
    Put32(control, static_cast<uint32_t>(rect.width));
    Put32(control, static_cast<uint32_t>(rect.height));
    Put32(control, static_cast<uint32_t>(rect.x));
    Put32(control, static_cast<uint32_t>(rect.y));
    // The delay is a fraction of a second, 1/fps, so it needs no rounding.
    Put16(control, 1);
    Put16(control, static_cast<uint16_t>(layout_.fps));
    control.push_back(kDisposeNone);
    control.push_back(kBlendSource);
    Append(out, PngChunk("fcTL", control));
    std::vector<uint8_t> data = compress(rgb, rect);
    if (frames_ == 0) {
        Append(out, PngChunk("IDAT", data));
    } else {
        std::vector<uint8_t> numbered;
        numbered.reserve(data.size() + 4);
        Put32(numbered, sequence_++);
        Append(numbered, data);
        Append(out, PngChunk("fdAT", numbered));
    }
    // The whole picture is kept, not just the rectangle, since the next comparison covers the full
    // canvas.
    previous_.assign(rgb, rgb + frame_bytes);
    ++frames_;
    return out;
}

std::vector<uint8_t> ApngEncoder::end() const {
    return PngChunk("IEND", {});
}

}  // namespace record
