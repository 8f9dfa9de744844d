#pragma once
// The music wrapper: the program's start-up routine for its background song and the four
// calls through which the show starts, fades, stops and frees it. Each call is reported
// to the machine's observers ("music start", ...).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "music/module_player.h"

namespace pc {
class Machine;
}

namespace music {

// Name, version and makers' mark: 20 characters.
inline constexpr std::string_view kMusicIdent = "TICKPLAY 2.1 (c) VRC";
// The command-line switch that shows it.
inline constexpr std::string_view kIdentSwitch = "/#";

// Where a song buffer's memory goes back to; tests pass their own to see releases.
using HeapRelease = std::function<void(void* block, std::size_t bytes)>;
void ReleaseToHeap(void* block, std::size_t bytes);

class Music {
  public:
    explicit Music(pc::Machine& machine, HeapRelease release = ReleaseToHeap);
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    // Start-up: with "/#" as the last command-line parameter, prints "- " and MusicIdent.
    void MusicInit();
    void MusicStart(std::span<const uint8_t> song_module);
    void MusicFadeOut();
    void MusicStop();
    // Releases the song buffer when there is one; with SongBufferSize 0, nothing.
    void MusicFree();

    uint8_t MusicStartMode() const { return music_start_mode_; }
    uint16_t SongBufferSize() const { return song_buffer_size_; }

    // The program never sets a buffer; tests give one to see MusicFree release it.
    void set_song_buffer(void* block, uint16_t size_bytes) {
        song_buffer_ = block;
        song_buffer_size_ = size_bytes;
    }

    ModulePlayer& player() { return *player_; }

  private:
    pc::Machine& machine_;
    HeapRelease release_;
    // Shared with the machine's shutdown hook, which stops the song on every exit and
    // must not outlive it.
    std::shared_ptr<ModulePlayer> player_;
    uint8_t music_start_mode_ = 0;
    uint16_t song_buffer_size_ = 0;
    void* song_buffer_ = nullptr;
};

}  // namespace music
