/*
 * Gives callers a read-only view of the song bytes built into the program.
 */
#include "music/song_module.h"

#include "song_module_bytes.h"

namespace music {

static_assert(sizeof(generated::kSongModuleBytes) == kSongModuleSize);

std::span<const uint8_t> SongModule() {
    return generated::kSongModuleBytes;
}

}  // namespace music
