#pragma once
// The song the program carries in its image: an HSC-Tracker module of 9 patterns,
// compiled at build time from the score in src/music/song/velvet_song.txt.

#include <cstdint>
#include <span>

namespace music {

inline constexpr size_t kSongModuleSize = 11'955;

std::span<const uint8_t> SongModule();

}  // namespace music
