// Build-time tool: the desktop icon, cut from one of the show's own recorded frames. A
// square of the screen is enlarged by a whole factor, each pixel a block, so the text
// mode's glyphs stay sharp.
// Usage: show_icon FRAME.png X Y SIDE FACTOR OUTPUT.png

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the exit status 1, so main can report an error and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "show_icon: %s\n", message.c_str());
    return 1;
}

// Writes value only on success. The end pointer turns away empty text and trailing characters, so
// "12px" fails, and the 0..4096 range keeps the sums and the product main forms from these numbers
// within int.
bool ParseNumber(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 4096) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return Fail("usage: show_icon FRAME.png X Y SIDE FACTOR OUTPUT.png");
    int x0 = 0, y0 = 0, side = 0, factor = 0;
    if (!ParseNumber(argv[2], x0) || !ParseNumber(argv[3], y0) || !ParseNumber(argv[4], side) ||
        !ParseNumber(argv[5], factor) || side == 0 || factor == 0)
        return Fail("X, Y, SIDE and FACTOR must be whole numbers, SIDE and FACTOR above 0");

    png_image frame{};
    frame.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&frame, argv[1]))
        return Fail(std::string(argv[1]) + ": " + frame.message);
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it; libpng then
    // converts whatever the PNG holds to three bytes a pixel.
    frame.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(frame));
    if (!png_image_finish_read(&frame, nullptr, pixels.data(), 0, nullptr))
        return Fail(std::string(argv[1]) + ": " + frame.message);
    const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
    // ParseNumber admits no negatives, so only the right and bottom edges need checking; a square
    // ending exactly on an edge passes.
    if (x0 + side > width || y0 + side > height)
        return Fail("the square lies outside the " + std::to_string(width) + "x" +
                    std::to_string(height) + " frame");

    const int out_side = side * factor;
    std::vector<png_byte> icon(static_cast<size_t>(out_side) * out_side * 3);
    // Integer division repeats each source pixel: with factor 4, output columns 0..3 read column
    // x0 and 4..7 read x0 + 1, and rows work the same way.
    for (int y = 0; y < out_side; ++y)
        for (int x = 0; x < out_side; ++x)
            for (int c = 0; c < 3; ++c)
                icon[(static_cast<size_t>(y) * out_side + x) * 3 + c] =
                    pixels[(static_cast<size_t>(y0 + y / factor) * width + x0 + x / factor) * 3 +
                           c];

    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(out_side);
    out.height = static_cast<png_uint_32>(out_side);
    out.format = PNG_FORMAT_RGB;
    // The row stride of 0 means tightly packed rows, which is how the loop filled icon.
    if (!png_image_write_to_file(&out, argv[6], 0, icon.data(), 0, nullptr))
        return Fail(std::string(argv[6]) + ": " + out.message);
    return 0;
}
