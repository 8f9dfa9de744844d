/*
 * Gathers the GIF bytes that the encoder hands to its callback in memory, and writes them to the
 * staged output after each frame and once more at the end, before the commit.
 */
#include "record/video/gif_file_sink.h"

#include "record/record_error.h"

namespace record {

// The callback appends to bytes_, so that member is declared before encoder_: it already exists
// should the encoder emit bytes while being constructed.
GifFileSink::GifFileSink(const std::string& path, int fps)
    : output_(path, process::StagedOutput::Content::kStream),
      encoder_(fps, [this](const uint8_t* data, size_t size) {
          bytes_.insert(bytes_.end(), data, data + size);
      }) {}

void GifFileSink::flush() {
    output_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
    // A failed write ends the recording now, with its reason.
    if (output_.failed()) output_.commit();
}

void GifFileSink::write_frame(int64_t, const picture::ScreenImage& image, bool changed) {
    try {
        encoder_.add(image, changed);
    } catch (const RecordError& error) {
        throw RecordError(output_.name() + ": " + error.what());
    }
    flush();
}

void GifFileSink::finish() {
    try {
        encoder_.finish();
    } catch (const RecordError& error) {
        throw RecordError(output_.name() + ": " + error.what());
    }
    flush();
    output_.commit();
}

}  // namespace record
