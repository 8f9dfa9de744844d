#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/machine.h"
#include "pc/vga.h"
#include "show/program.h"
#include "window/vga_window.h"
#include "window/window_presenter.h"

namespace {

// Runs a callback once at a chosen moment of the show's waits.
class At final : public pc::TimeListener {
  public:
    At(int64_t due_us, std::function<void()> action)
        : due_us_(due_us), action_(std::move(action)) {}
    int64_t next_due_us() const override { return due_us_; }
    void run_due(int64_t) override {
        due_us_ = INT64_MAX;
        action_();
    }

  private:
    int64_t due_us_;
    std::function<void()> action_;
};

TEST(HostTermination, ClosedWindowEndsWithZeroAndASignalWith128PlusItsNumber) {
    struct Case {
        int signal, want_exit;
    };
    for (const Case c : {Case{0, 0}, Case{15, 143}, Case{1, 129}}) {
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        bool shut_down = false;
        machine.add_shutdown_hook([&] { shut_down = true; });
        At request(1'000'000, [&] { machine.request_termination(c.signal); });
        const pc::Subscription listening = machine.add_time_listener(&request);
        const int code = machine.Run([&] {
            for (int i = 0; i < 100; ++i) machine.wait_ms(100);
        });
        EXPECT_EQ(code, c.want_exit) << c.signal;
        EXPECT_EQ(pc::TerminationExitCode(c.signal), c.want_exit);
        EXPECT_TRUE(shut_down);
        EXPECT_EQ(clock.now_us(), 1'000'000) << "ends in the wait it was asked in";
    }
}

// A window on SDL's offscreen driver: closing it ends the show at once with exit code 0.
TEST(WindowPresenter, PresentsChangedFramesAndEndsTheShowWhenTheWindowCloses) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = frontend::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    frontend::WindowPresenter presenter(machine, *window,
                                        frontend::WindowPresenter::Pacing::kInStep);
    At close(2'000'000, [] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const pc::Subscription listening = machine.add_time_listener(&close);
    const int code = machine.Run([&] {
        machine.wait_ms(1000);  // a still screen: the first frame only
        machine.vga().write_word(pc::kColorTextSegment, 0, 0x1F41);
        for (int i = 0; i < 100; ++i) machine.wait_ms(100);
    });
    EXPECT_EQ(code, 0);
    // About 140 frame times passed; a still screen is presented again only when the
    // window asks for it (exposed, resized).
    EXPECT_GE(presenter.frames_handed_over(), 2);
    EXPECT_LT(presenter.frames_handed_over(), 30);
    EXPECT_LT(clock.now_us(), 2'100'000) << "ends within a few frames of the close";
}

// Closing the window in the middle of the real show: it ends there, with exit code 0,
// and the song's timer hook is gone again (the player was stopped on the way out).
TEST(WindowPresenter, ClosingTheWindowMidShowStopsTheMusicAndEndsWithZero) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = frontend::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const pc::FarPtr tick_before = machine.vectors().get(pc::kIntUserTick);
    frontend::WindowPresenter presenter(machine, *window,
                                        frontend::WindowPresenter::Pacing::kInStep);
    bool hooked_while_playing = false;
    At close(5'000'000, [&] {
        hooked_while_playing = machine.vectors().get(pc::kIntUserTick) != tick_before;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const pc::Subscription listening = machine.add_time_listener(&close);
    EXPECT_EQ(show::RunVelvet1(machine), 0);
    EXPECT_LT(clock.now_us(), 5'100'000);
    EXPECT_TRUE(hooked_while_playing);
    EXPECT_EQ(machine.vectors().get(pc::kIntUserTick), tick_before);
}

TEST(VgaWindow, AltEnterTogglesFullScreenAndCtrlCReachesTheShowAsABreak) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = frontend::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;
    auto press = [](SDL_Keycode key, Uint16 mods) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mods;
        SDL_PushEvent(&event);
    };
    auto fullscreen = [&] {
        return (SDL_GetWindowFlags(window->sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    window->pump_events();
    ASSERT_FALSE(fullscreen());
    press(SDLK_RETURN, KMOD_LALT);
    window->pump_events();
    EXPECT_TRUE(fullscreen());
    press(SDLK_RETURN, KMOD_NONE);  // Enter alone is the show's, which reads no keys
    window->pump_events();
    EXPECT_TRUE(fullscreen());
    press(SDLK_RETURN, KMOD_RALT);
    window->pump_events();
    EXPECT_FALSE(fullscreen());

    press(SDLK_c, KMOD_LCTRL);
    press(SDLK_PAUSE, KMOD_RCTRL);
    const frontend::WindowEvents events = window->pump_events();
    EXPECT_TRUE(events.ctrl_c);
    EXPECT_TRUE(events.ctrl_break);
    EXPECT_FALSE(events.close_requested);
}

}  // namespace
