/*
 * Gives the show its start, fade, stop and free calls, each reporting an event before it acts. The
 * first three become function codes for the player's single entry point; freeing concerns only the
 * song buffer and does not stop a playing song.
 */
#include "music/music.h"

#include <new>
#include <string>

#include "pc/machine.h"

namespace music {

namespace {
// Zero keeps the player's tick from calling the handler it replaced.
constexpr uint8_t kChainFlag = 0;
}

void ReleaseToHeap(void* block, std::size_t bytes) {
    ::operator delete(block, bytes);
}

Music::Music(pc::Machine& machine, HeapRelease release)
    : machine_(machine),
      release_(std::move(release)),
      player_(std::make_shared<ModulePlayer>(machine)) {
    // The run-time error path and the host's termination never reach MusicStop: the
    // tick must still be unhooked and the chip silenced before the program ends.
    std::weak_ptr<ModulePlayer> player = player_;
    // Once the player is gone, lock() yields null and the hook does nothing. A stop after
    // MusicStop is harmless, since the player ignores it when not playing.
    machine_.add_shutdown_hook([player] {
        if (auto alive = player.lock()) alive->Entry(PlayerCall{.function = kPlayerStop});
    });
}

void Music::MusicInit() {
    if (machine_.ParamStr(machine_.ParamCount()) != kIdentSwitch) return;
    machine_.console().WriteLn("- " + std::string(kMusicIdent));
}

void Music::MusicStart(std::span<const uint8_t> song_module) {
    machine_.report_event(pc::ShowEvent::kMusicStart);
    player_->Entry(PlayerCall{.function = kPlayerStart,
                              .module = song_module,
                              .play_mode = music_start_mode_,
                              .chain_flag = kChainFlag});
}

void Music::MusicFadeOut() {
    machine_.report_event(pc::ShowEvent::kMusicFadeOut);
    player_->Entry(PlayerCall{.function = kPlayerFadeOut});
}

void Music::MusicStop() {
    machine_.report_event(pc::ShowEvent::kMusicStop);
    player_->Entry(PlayerCall{.function = kPlayerStop});
}

void Music::MusicFree() {
    machine_.report_event(pc::ShowEvent::kMusicFree);
    // The size, not the pointer, tells whether a buffer is held; zeroing it below makes a second
    // call release nothing.
    if (song_buffer_size_ == 0) return;
    release_(song_buffer_, song_buffer_size_);
    song_buffer_size_ = 0;
}

}  // namespace music
