#pragma once
// The show for a board's caller. Opening asks the caller's terminal what it is (within
// the reply window), refuses a screen too small in one line held on screen a while, and
// takes the screen; from then on the machine runs it from inside the show's waits to send
// what changed, at most at the VGA's refresh rate, and the song's chunks ahead of where it
// plays. Output never waits for the caller: while earlier bytes are still unsent, frames
// are skipped, and the next one sent is the newest. A hang-up ends the show at the next
// look (every 100 ms at most). A CTerm whose answers come after the window is asked again
// and gets its palette and its song from the next chunk on. Release shows the last
// picture and gives the caller's terminal back, the closing line left where it stands,
// and lets the song play out, as the terminal reports it, before its Flush.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "door/caller_link.h"
#include "door/caller_terminal.h"
#include "door/cterm_audio.h"
#include "door/drop_file.h"
#include "pc/machine.h"
#include "terminal/frame_pacer.h"
#include "terminal/screen_encoder.h"

namespace door {

// Above this many unsent bytes no frame is encoded: a slow reader gets the newest frame
// once it has taken what it was sent, never a backlog.
inline constexpr size_t kFrameBacklogBytes = 16 * 1024;

// How long a refusal stays on the caller's screen unless they press a key.
inline constexpr int kRefusalHoldMs = 10'000;
// After the queued song's end by the door's clock, how long the caller's terminal may go
// on saying its song plays (a busy link delivers a Queue late behind its LoadBlob), or
// not answer at all, before the Flush comes anyway; and how often it is asked meanwhile.
inline constexpr int kSongEndLimitMs = 3000;
inline constexpr int kChannelAskMs = 200;

// What opening the show needs to know of the caller besides the link.
struct DoorCaller {
    DropFile drop;
    bool ask_utf8 = false;  // test whether the terminal decodes UTF-8
    int reply_window_ms = 0;
    bool wait_for_caller = false;  // on the virtual clock: output waits, every frame arrives
    // Where the door's notes go (the board's log), one line each.
    std::function<void(const std::string&)> note;
};

class DoorPresenter final : public pc::TimeListener, public pc::ShowObserver {
  public:
    // Null with a one-line message when the caller cannot see the show (told them too).
    static std::unique_ptr<DoorPresenter> open(pc::Machine& machine, CallerLink& link,
                                               const DoorCaller& caller, std::string& error);
    ~DoorPresenter() override;
    DoorPresenter(const DoorPresenter&) = delete;
    DoorPresenter& operator=(const DoorPresenter&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;
    void on_event(pc::EventReport report) override;

    // Shows the screen as it is now and gives the terminal back; a song that played to its
    // end is let play out before the Flush. Later calls do nothing.
    void release();
    // After release: keeps the closing line until the caller presses a key or `max_ms`.
    void hold(int max_ms);
    const CallerTerminal& terminal() const { return terminal_; }

  private:
    DoorPresenter(pc::Machine& machine, CallerLink& link, const DoorCaller& caller);
    void setup_screen(int rows);
    // What a signal that ends the door sends the caller, once the show has the screen.
    void arm_emergency_bytes();
    void service();
    void take_late_replies(const std::vector<terminal::TerminalReply>& replies);
    void become_cterm();
    void start_song();
    void present();
    void feed_song(int64_t now_us);
    // After the show: the rest of the song sent, and the Flush once it has played out.
    void finish_song();
    void send(std::string_view bytes);
    // Waits up to `max_ms` of real time (whatever the show's clock) with the link served;
    // with `until_key`, only until the caller has typed since `keys_mark`.
    void wait(int max_ms, bool until_key, size_t keys_mark);

    pc::Machine& machine_;
    CallerLink& link_;
    DoorCaller caller_;
    CallerTerminal terminal_;
    terminal::ScreenEncoder encoder_{terminal::ColorMode::kAnsi16};
    terminal::FramePacer pacer_;
    // Answers that come late, and the caller's keys (counted: a key ends a hold).
    terminal::ReplyParser replies_{terminal::ReplyParser::Keys::kCounted};
    // A CTerm that answered after the window: asked its second round again.
    bool late_cterm_asked_ = false;
    CallerProbe late_probe_;
    std::unique_ptr<CtermAudio> song_;
    int64_t music_start_us_ = -1;  // the show's music started, song or not
    bool music_stopped_ = false;   // the show stopped it: the song plays to its end
    bool hung_up_ = false;
    bool released_ = false;
    size_t keys_at_release_ = 0;  // a key from then on ends a hold
    pc::Subscription pacing_, watching_;
};

}  // namespace door
