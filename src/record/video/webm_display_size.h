#pragma once
// A WebM stores how its picture is shown as a display width and height in pixels, and
// ffmpeg writes the coded height with the width it rounds to (533x400 for 720x400 at
// 4:3), which players and ffprobe read back as 533:400. Written in place here as the
// largest exact multiple of the aspect that fits beside it (532x399), in the same bytes.

#include <string>

namespace record {

// Makes the video track's display size of the WebM file at `path` an exact
// `aspect_width`:`aspect_height`; a track with no display size (square pixels that are
// shown as they are) is left alone. Throws RecordError.
void SetWebmDisplayAspect(const std::string& path, int aspect_width, int aspect_height);

}  // namespace record
