/*
 * Encodes pictures as PNG bytes in memory through libpng. Both public functions set up a
 * PngOutput, hand it to libpng as error and write target, and run a writer that sets its own jump
 * point. The writer returns false after a libpng error; the libpng structs are then destroyed, and
 * only after that does a RecordError leave.
 */
#include "record/image/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <string>

#include "record/record_error.h"

namespace record {

namespace {

struct PngOutput {
    std::vector<uint8_t> bytes;
    std::string error;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// Bytes go straight to memory. A null flush function would make libpng use its stdio one, which
// takes the io pointer for a FILE*.
void NoFlush(png_structp) {}

// libpng is C: errors leave through longjmp, never through C++ exceptions.
void OnPngError(png_structp png, png_const_charp message) {
    // Copied before the jump, which abandons the stack frames that may hold the text.
    static_cast<PngOutput*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Only trivially destructible objects live between setjmp and the calls that may jump.
bool WritePng(png_structp png, png_infop info, const picture::ScreenImage& image, uint8_t* row) {
    // setjmp returns 0 when called directly; a later libpng error comes back here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, picture::kScreenWidthPx, picture::kScreenHeightPx, 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue};
    png_set_PLTE(png, info, palette, 16);
    png_set_pHYs(png, info, kPhysPixelsPerUnitX, kPhysPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < picture::kScreenHeightPx; ++y) {
        const uint8_t* pixel = &image.pixels[y * picture::kScreenWidthPx];
        // Two pixels share a byte, the left one in the high half: colours 3 and 12 give 0x3C.
        for (int x = 0; x < picture::kScreenWidthPx / 2; ++x)
            row[x] = static_cast<uint8_t>(pixel[2 * x] << 4 | (pixel[2 * x + 1] & 15));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool WriteRgbPng(png_structp png, png_infop info, const uint8_t* rgb, int width_px, int height_px) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, 1);
    // Each byte is stored as its difference from the same channel one pixel to the left, so flat
    // runs become zeros.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width_px, height_px, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_pHYs(png, info, 1, 1, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    // Widened before multiplying, so the offset is not computed in int.
    for (int y = 0; y < height_px; ++y) png_write_row(png, rgb + size_t(y) * width_px * 3);
    png_write_end(png, nullptr);
    return true;
}

template <typename Write>
std::vector<uint8_t> EncodeWith(Write write) {
    PngOutput out;
    out.bytes.reserve(32 * 1024);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnPngError, OnPngWarning);
    // If either struct cannot be made, info is null, the writing is skipped and the error below is
    // thrown.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &out, AppendBytes, NoFlush);
        written = write(png, info);
    }
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw RecordError("PNG encoder: " + (out.error.empty() ? "out of memory" : out.error));
    // A member of a local is not moved by a plain return; without std::move the bytes would be
    // copied.
    return std::move(out.bytes);
}

}  // namespace

std::vector<uint8_t> EncodeRgbPng(const uint8_t* rgb, int width_px, int height_px) {
    return EncodeWith([&](png_structp png, png_infop info) {
        return WriteRgbPng(png, info, rgb, width_px, height_px);
    });
}

std::vector<uint8_t> EncodePng(const picture::ScreenImage& image) {
    PngOutput out;
    out.bytes.reserve(32 * 1024);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated outside WritePng, so that a longjmp inside it skips no destructor.
    std::vector<uint8_t> row(picture::kScreenWidthPx / 2);
    bool written = false;
    if (info) {
        png_set_write_fn(png, &out, AppendBytes, NoFlush);
        written = WritePng(png, info, image, row.data());
    }
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw RecordError("PNG encoder: " + (out.error.empty() ? "out of memory" : out.error));
    return std::move(out.bytes);
}

}  // namespace record
