/*
 * Turns screens into GIF blocks while staying one screen behind, because a screen's delay is known
 * only when a different one arrives or the recording ends. add compares each screen with the
 * pending one and has put_pending write the old one when they differ; finish flushes the last and
 * closes the GIF. put_image draws only what differs from shown_, so shown_ must match what the
 * viewer sees at that point. giflib hands the finished bytes to the output callback through
 * WriteOut.
 */
#include "record/video/gif_encoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "record/record_error.h"

namespace record {

namespace {

// The delay field of a GIF is 16 bits wide.
constexpr int kMaxDelayCs = 65'535;
constexpr int kNoEntry = -1;

GifFileType* Gif(void* gif) {
    return static_cast<GifFileType*>(gif);
}

uint32_t Key(pc::Rgb8 c) {
    return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

int WriteOut(GifFileType* gif, const GifByteType* data, int size) {
    (*static_cast<GifEncoder::Output*>(gif->UserData))(data, size_t(size));
    // The callback returns nothing, so the full size is reported and giflib takes the write as
    // done; a failure can only surface as an exception.
    return size;
}

// First and last output row showing screen rows first_row..last_row.
int FirstOutputRow(int screen_row) {
    // Rounds up, as the inverse of ScreenRowOf: screen row 1 gives (540 + 399) / 400 = 2, and
    // output row 2 maps back to 1 while output row 1 still maps to 0.
    return (screen_row * kGifHeightPx + picture::kScreenHeightPx - 1) / picture::kScreenHeightPx;
}
int ScreenRowOf(int output_row) {
    return output_row * picture::kScreenHeightPx / kGifHeightPx;
}

// Screen coordinates, both ends included.
struct Box {
    // Starts inside out, so the first changed pixel sets all four edges through min and max.
    int left = picture::kScreenWidthPx, top = picture::kScreenHeightPx, right = -1, bottom = -1;
};

}  // namespace

GifEncoder::GifEncoder(int fps, Output output) : fps_(fps), output_(std::move(output)) {
    int error = 0;
    GifFileType* gif = EGifOpen(&output_, WriteOut, &error);
    if (!gif) throw RecordError(std::string("cannot start the GIF: ") + GifErrorString(error));
    gif_ = gif;
    // Set before the screen descriptor, since the version goes out with it; extension blocks need
    // the 89a form.
    EGifSetGifVersion(gif, true);
    // No global colour table is given, so each image has to bring its own.
    check(EGifPutScreenDesc(gif, picture::kScreenWidthPx, kGifHeightPx, 8, 0, nullptr));
    // The NETSCAPE2.0 block: loop for ever.
    static const GifByteType kLoop[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
    check(EGifPutExtensionBlock(gif, sizeof kLoop, kLoop));
    check(EGifPutExtensionTrailer(gif));
}

GifEncoder::~GifEncoder() {
    if (gif_) EGifCloseFile(Gif(gif_), nullptr);
}

void GifEncoder::check(int result) {
    if (result == GIF_OK) return;
    throw RecordError(std::string("cannot write the GIF: ") + GifErrorString(Gif(gif_)->Error));
}

void GifEncoder::add(const picture::ScreenImage& image, bool changed) {
    // Colours are compared, not palette indices, so a screen whose palette and indices both moved
    // but looks the same counts as a repeat. The first screen is stored whatever `changed` says.
    const bool differs = frames_ == 0 || (changed && [&] {
                             for (size_t i = 0; i < image.pixels.size(); ++i)
                                 if (Key(image.palette[image.pixels[i]]) !=
                                     Key(pending_.palette[pending_.pixels[i]]))
                                     return true;
                             return false;
                         }());
    if (differs) {
        // The end is exclusive: the pending screen covers pending_first_ up to frames_ - 1.
        if (frames_ > 0) put_pending(frames_);
        pending_ = image;
        pending_first_ = frames_;
    }
    ++frames_;
}

void GifEncoder::finish() {
    if (frames_ > 0) put_pending(frames_);
    GifFileType* gif = Gif(gif_);
    // Given up before closing, so the destructor does not close it a second time if this throws.
    gif_ = nullptr;
    int error = 0;
    if (EGifCloseFile(gif, &error) != GIF_OK)
        throw RecordError(std::string("cannot write the GIF: ") + GifErrorString(error));
}

void GifEncoder::put_pending(int64_t end_frame) {
    // Subtracting rounded start times keeps rounding errors from adding up: at 30 fps the frames
    // start at 0, 3, 7 and 10, giving delays of 3, 4 and 3.
    int delay_cs = int(GifFrameStartCs(end_frame, fps_) - GifFrameStartCs(pending_first_, fps_));
    // A stillness of 100,000 hundredths becomes this image with 65,535 and one pause with 34,465.
    put_image(std::min(delay_cs, kMaxDelayCs));
    // A longer stillness than one delay holds goes on in empty frames.
    for (delay_cs -= kMaxDelayCs; delay_cs > 0; delay_cs -= kMaxDelayCs)
        put_pause(std::min(delay_cs, kMaxDelayCs));
    shown_ = pending_;
    shown_any_ = true;
}

void GifEncoder::put_control(int delay_cs, int transparent_index) {
    GraphicsControlBlock control{};
    // The picture stays on the canvas after its delay; partial rectangles and pauses both build on
    // that.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = transparent_index;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(Gif(gif_), GRAPHICS_EXT_FUNC_CODE, int(length), extension));
}

// Spends time without changing the canvas: a single pixel whose index 0 is declared transparent.
void GifEncoder::put_pause(int delay_cs) {
    put_control(delay_cs, 0);
    GifColorType colors[2] = {};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    const int result = EGifPutImageDesc(Gif(gif_), 0, 0, 1, 1, false, map);
    // Freed before the check, which may throw.
    GifFreeMapObject(map);
    check(result);
    GifPixelType transparent = 0;
    check(EGifPutLine(Gif(gif_), &transparent, 1));
}

void GifEncoder::put_image(int delay_cs) {
    const picture::ScreenImage& now = pending_;
    std::array<uint32_t, 16> now_key{}, shown_key{};
    for (int i = 0; i < 16; ++i) {
        now_key[i] = Key(now.palette[i]);
        shown_key[i] = Key(shown_.palette[i]);
    }
    // Which pixels must be drawn: all of the first frame, then those whose colour changed.
    std::vector<uint8_t> changed(now.pixels.size(), 1);
    Box box{0, 0, picture::kScreenWidthPx - 1, picture::kScreenHeightPx - 1};
    bool any_kept = false;
    if (shown_any_) {
        box = Box{};
        for (int y = 0; y < picture::kScreenHeightPx; ++y) {
            for (int x = 0; x < picture::kScreenWidthPx; ++x) {
                const size_t i = size_t(y) * picture::kScreenWidthPx + x;
                changed[i] = now_key[now.pixels[i]] != shown_key[shown_.pixels[i]];
                if (!changed[i]) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                // Rows are scanned downwards, so the latest changed row is the lowest.
                box.bottom = y;
            }
        }
        // Never empty: a screen that shows nothing new lengthened the frame before.
        for (int y = box.top; y <= box.bottom && !any_kept; ++y)
            for (int x = box.left; x <= box.right && !any_kept; ++x)
                any_kept = !changed[size_t(y) * picture::kScreenWidthPx + x];
    }

    // The colour table: the colours drawn, then the transparent entry if pixels are kept,
    // then, in the entries left free up to the table's size, the colours of kept pixels,
    // so a kept pixel can go on a run of its own colour.
    std::vector<uint32_t> table;
    std::array<int, 16> entry_of{};
    entry_of.fill(kNoEntry);
    std::array<bool, 16> drawn{}, kept{};
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) {
            const size_t i = size_t(y) * picture::kScreenWidthPx + x;
            (changed[i] ? drawn : kept)[now.pixels[i]] = true;
        }
    auto add_colour = [&](int index) {
        // Palette indices with the same colour share one entry, which keeps the table small.
        for (size_t e = 0; e < table.size(); ++e)
            if (table[e] == now_key[index]) {
                entry_of[index] = int(e);
                return;
            }
        entry_of[index] = int(table.size());
        table.push_back(now_key[index]);
    };
    for (int i = 0; i < 16; ++i)
        if (drawn[i]) add_colour(i);
    int transparent = NO_TRANSPARENT_COLOR;
    if (any_kept) {
        transparent = int(table.size());
        table.push_back(0);
    }
    // Colour tables hold a power of two entries: five drawn colours and the transparent one need
    // 6, so the size is 8 and two entries are left for kept colours. Sixteen drawn colours plus
    // transparent need 32.
    size_t table_size = 2;
    while (table_size < table.size()) table_size *= 2;
    for (int i = 0; i < 16; ++i) {
        if (!kept[i] || entry_of[i] != kNoEntry) continue;
        // The transparent entry is stored as 0, which is also the key of black, so it must not
        // pass for a kept black pixel's own colour.
        for (size_t e = 0; e < table.size(); ++e)
            if (table[e] == now_key[i] && int(e) != transparent) entry_of[i] = int(e);
        if (entry_of[i] == kNoEntry && table.size() < table_size) {
            entry_of[i] = int(table.size());
            table.push_back(now_key[i]);
        }
    }

    put_control(delay_cs, transparent);
    std::vector<GifColorType> colors(table_size);
    for (size_t e = 0; e < table.size(); ++e)
        colors[e] = {GifByteType(table[e] >> 16), GifByteType(table[e] >> 8),
                     GifByteType(table[e])};
    const int top = FirstOutputRow(box.top);
    // One less than the first output row of the next screen row, so every repeat of the last
    // changed row is included; screen row 399 ends at output row 539.
    const int bottom = FirstOutputRow(box.bottom + 1) - 1;
    const int width = box.right - box.left + 1;
    ColorMapObject* map = GifMakeMapObject(int(table_size), colors.data());
    const int result =
        EGifPutImageDesc(Gif(gif_), box.left, top, width, bottom - top + 1, false, map);
    GifFreeMapObject(map);
    check(result);

    std::vector<GifPixelType> line(width);
    int line_row = -1;
    for (int out_y = top; out_y <= bottom; ++out_y) {
        const int y = ScreenRowOf(out_y);
        // An output row repeating the same screen row reuses the line already built.
        if (y != line_row) {
            line_row = y;
            // Take a changed red pixel, then kept red, kept blue without an entry, and kept red:
            // the symbols are red, red, transparent, transparent. The last stays transparent
            // because that continues the run. A changed pixel has an entry by now, so it never
            // falls back to transparent.
            int previous = kNoEntry;
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * picture::kScreenWidthPx + box.left + x;
                const int own = entry_of[now.pixels[i]];
                int symbol = own;
                // A kept pixel may be its own colour or transparent: whichever goes on
                // the run before it.
                if (!changed[i] && (own == kNoEntry || own != previous)) symbol = transparent;
                line[x] = GifPixelType(symbol);
                previous = symbol;
            }
        }
        check(EGifPutLine(Gif(gif_), line.data(), width));
    }
}

}  // namespace record
