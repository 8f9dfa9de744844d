#pragma once
// Raw pictures for ffmpeg, each distinct one sent once with its time and how long it
// stays: a Matroska stream of uncompressed I420 (yuv420p) blocks, one cluster each, times
// in microseconds. ffmpeg repeats each picture for its duration (-fps_mode cfr), so the
// encoder sees every frame as a plain stream at the frame rate would give it, without
// the repeats crossing the pipe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

// The EBML header, a segment of unknown length, its time scale (1 us) and the one track.
std::vector<uint8_t> RawVideoStreamHeader(int width_px, int height_px);

// What goes before a picture of `picture_bytes` bytes shown from `start_us` for
// `duration_us`: its cluster, block group and block headers.
std::vector<uint8_t> RawVideoBlockHeader(int64_t start_us, int64_t duration_us,
                                         size_t picture_bytes);

}  // namespace record
