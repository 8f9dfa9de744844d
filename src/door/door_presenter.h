#pragma once
// The show for a board's caller. Opening asks the caller's terminal what it is (within
// the reply window), refuses a screen too small in one line, and takes the screen; from
// then on the machine runs it from inside the show's waits to send what changed, at most
// at the VGA's refresh rate, and the song's chunks ahead of where it plays. Output never
// waits for the caller: while earlier bytes are still unsent, frames are skipped, and the
// next one sent is the newest. A hang-up ends the show at the next look (every 100 ms at
// most). Release shows the last picture and gives the caller's terminal back.

#include <memory>
#include <optional>
#include <string>

#include "door/caller_link.h"
#include "door/caller_replies.h"
#include "door/caller_terminal.h"
#include "door/drop_file.h"
#include "door/song_chunks.h"
#include "pc/machine.h"
#include "terminal/frame_pacer.h"
#include "terminal/screen_encoder.h"

namespace frontend {

// Above this many unsent bytes no frame is encoded: a slow reader gets the newest frame
// once it has taken what it was sent, never a backlog.
inline constexpr size_t kFrameBacklogBytes = 16 * 1024;

// The CTerm audio APC commands.
std::string LoadBlobCommand(int slot, std::string_view base64);
std::string QueueCommand(int slot);
std::string FlushCommand();

class DoorPresenter final : public pc::TimeListener, public pc::ShowObserver {
  public:
    // Null with a one-line message when the caller cannot see the show (told them too).
    // `wait_for_caller`: on the virtual clock, output waits for the caller instead of
    // skipping frames, so that every frame arrives.
    static std::unique_ptr<DoorPresenter> open(pc::Machine& machine, CallerLink& link,
                                               const DropFile& drop, int reply_window_ms,
                                               bool wait_for_caller, std::string& error);
    ~DoorPresenter() override;
    DoorPresenter(const DoorPresenter&) = delete;
    DoorPresenter& operator=(const DoorPresenter&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;
    void on_event(pc::EventReport report) override;

    // Shows the screen as it is now and gives the terminal back; later calls do nothing.
    void release();
    bool hung_up() const { return hung_up_; }
    const CallerTerminal& terminal() const { return terminal_; }

  private:
    DoorPresenter(pc::Machine& machine, CallerLink& link, bool wait_for_caller);
    void service();
    void present();
    void feed_song(int64_t now_us);
    void send(std::string_view bytes);

    pc::Machine& machine_;
    CallerLink& link_;
    bool wait_for_caller_;
    CallerTerminal terminal_;
    ScreenEncoder encoder_{ColorMode::kAnsi16};
    FramePacer pacer_;
    CallerReplyParser replies_;  // answers that come late are dropped here
    std::unique_ptr<SongChunks> song_;
    size_t chunks_loaded_ = 0;  // LoadBlob sent
    size_t chunks_queued_ = 0;  // Queue sent
    int64_t song_start_us_ = -1;
    bool song_stopped_ = false;
    bool hung_up_ = false;
    bool released_ = false;
    pc::Subscription pacing_, watching_;
};

}  // namespace frontend
