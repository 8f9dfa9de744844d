#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "noted_sleeps.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "process/signals.h"
#include "show/program.h"
#include "window/vga_window.h"
#include "window/window_presenter.h"
#include "window/window_program.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

std::unique_ptr<window::VgaWindow> OpenOffscreen(std::string& error) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto window = window::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    return window;
}

void PushKey(SDL_Keycode key, Uint16 mods = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mods;
    event.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&event);
}

void PushQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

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
    auto window = window::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    window::WindowPresenter presenter(machine, *window, window::WindowPresenter::Pacing::kInStep);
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

// On the show's clock with coalesced waits the process sleeps through a still screen's
// refreshes (but for a blink that shows) and wakes at each refresh while a fade runs.
TEST(WindowPresenter, OnTheShowsClockWakesOnlyForRefreshesThatShowSomethingNew) {
    std::string error;
    auto window = OpenOffscreen(error);
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;
    testing_waits::SleepNotingClock clock;
    pc::Machine machine(clock);
    machine.scheduler().set_coalesced_waits(true);
    window::WindowPresenter presenter(machine, *window);
    machine.scheduler().start_schedule();

    for (int i = 0; i < 200; ++i) machine.wait_ms(10);  // two seconds, 140 refreshes
    const int still_sleeps = clock.sleeps();
    const int64_t still_frames = presenter.frames_handed_over();
    // At most the cursor's blink, every 16 refreshes, and a look each second.
    EXPECT_LE(still_sleeps, 2 * 70 / 16 + 3);
    EXPECT_LE(still_frames, 2 * 70 / 16 + 1);

    for (int step = 0; step < 250; ++step) {  // half a second, a DAC step each 2 ms
        testing_waits::SetRed(machine, step % 64);
        machine.pause_ms(2);
    }
    const int fade_sleeps = clock.sleeps() - still_sleeps;
    EXPECT_GE(fade_sleeps, 34);
    EXPECT_LE(fade_sleeps, 36);
    EXPECT_GE(presenter.frames_handed_over() - still_frames, 34);
}

// Closing the window in the middle of the real show: it ends there, with exit code 0,
// and the song's timer hook is gone again (the player was stopped on the way out).
TEST(WindowPresenter, ClosingTheWindowMidShowStopsTheMusicAndEndsWithZero) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = window::VgaWindow::open("test", error);
    unsetenv("SDL_VIDEODRIVER");
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const pc::FarPtr tick_before = machine.vectors().get(pc::kIntUserTick);
    window::WindowPresenter presenter(machine, *window, window::WindowPresenter::Pacing::kInStep);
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
    auto window = window::VgaWindow::open("test", error);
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
    const window::WindowEvents events = window->pump_events();
    EXPECT_TRUE(events.ctrl_c);
    EXPECT_TRUE(events.ctrl_break);
    EXPECT_FALSE(events.close_requested);
}

// "Press any key": a key counts once, modifiers alone and Alt+Enter (the full-screen
// switch) do not, nor does a key's auto-repeat.
TEST(VgaWindow, TellsAKeyPressFromModifiersRepeatsAndAltEnter) {
    std::string error;
    auto window = OpenOffscreen(error);
    if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;
    struct Case {
        SDL_Keycode key;
        Uint16 mods;
        bool repeat, counts;
    };
    for (const Case c :
         {Case{SDLK_LSHIFT, KMOD_LSHIFT, false, false}, Case{SDLK_RCTRL, KMOD_RCTRL, false, false},
          Case{SDLK_CAPSLOCK, KMOD_NONE, false, false}, Case{SDLK_RETURN, KMOD_LALT, false, false},
          Case{SDLK_q, KMOD_NONE, true, false}, Case{SDLK_q, KMOD_NONE, false, true},
          Case{SDLK_RETURN, KMOD_NONE, false, true}, Case{SDLK_c, KMOD_LCTRL, false, true}}) {
        PushKey(c.key, c.mods, c.repeat);
        EXPECT_EQ(window->pump_events().key_pressed, c.counts) << SDL_GetKeyName(c.key);
    }
    window->pump_events();
}

// After the show the window keeps the last screen: a key pressed during the show, a
// modifier, Alt+Enter and a repeat do not end that; a key or the close box do.
TEST(WindowPresenter, HoldsTheLastScreenUntilAKeyTheCloseBoxOrASignal) {
    enum class End { kKey, kCloseBox, kQuit };
    for (const End end : {End::kKey, End::kCloseBox, End::kQuit}) {
        std::string error;
        auto window = OpenOffscreen(error);
        if (!window) GTEST_SKIP() << "no offscreen SDL video: " << error;
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        window::WindowPresenter presenter(machine, *window,
                                          window::WindowPresenter::Pacing::kInStep);
        At key_in_show(500'000, [] { PushKey(SDLK_x); });
        const pc::Subscription listening = machine.add_time_listener(&key_in_show);
        EXPECT_EQ(machine.Run([&] {
            machine.vga().write_word(pc::kColorTextSegment, 0, 0x2A56);
            machine.wait_ms(1000);
        }),
                  0);
        const int64_t frames_in_show = presenter.frames_handed_over();

        SteadyClock::time_point ended_at;
        std::thread user([&] {
            PushKey(SDLK_LSHIFT, KMOD_LSHIFT);
            PushKey(SDLK_RETURN, KMOD_LALT);
            PushKey(SDLK_x, KMOD_NONE, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ended_at = SteadyClock::now();
            switch (end) {
                case End::kKey:
                    PushKey(SDLK_SPACE);
                    break;
                case End::kCloseBox: {
                    SDL_Event close{};
                    close.type = SDL_WINDOWEVENT;
                    close.window.event = SDL_WINDOWEVENT_CLOSE;
                    SDL_PushEvent(&close);
                    break;
                }
                case End::kQuit:
                    PushQuit();
                    break;
            }
        });
        presenter.hold_last_screen();
        const auto returned_at = SteadyClock::now();
        user.join();
        EXPECT_GE(returned_at, ended_at) << "held until the end, case " << int(end);
        EXPECT_EQ(presenter.frames_handed_over(), frames_in_show) << "a still screen";
        EXPECT_EQ(window->close_requested(), end == End::kCloseBox || end == End::kQuit);
    }
}

struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

std::map<std::string, int64_t> ReadReport(const std::string& text) {
    std::map<std::string, int64_t> figures;
    std::istringstream in(text);
    std::string key;
    int64_t value = 0;
    while (in >> key >> value) figures[key] = value;
    return figures;
}

// The whole window program's exit, on SDL's offscreen video and dummy sound: the exit
// code stays the show's, the report's lines say how long the last screen was held (the
// runner leaves that out of the wall time), and a window closed during the show is not
// held at all.
TEST(WindowProgram, KeepsTheExitCodeAndTellsHowLongTheLastScreenWasHeld) {
    const ScopedEnv video("SDL_VIDEODRIVER", "offscreen");
    const ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    for (const bool closed_in_show : {true, false}) {
        process::ProcessSignals signals;
        pc::RealClock clock;
        pc::Machine machine(clock);
        window::WindowProgram program;
        std::string error;
        if (!program.attach(machine, signals, error)) GTEST_SKIP() << error;
        // The key ends the hold; in the closed run it only comes if the close went unseen.
        std::atomic<bool> finished{false};
        std::thread user([&finished, closed_in_show] {
            const auto due =
                SteadyClock::now() + std::chrono::milliseconds(closed_in_show ? 5000 : 1500);
            while (!finished.load() && SteadyClock::now() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!finished.load()) PushKey(SDLK_SPACE);
        });
        int exit_code = 201;
        if (closed_in_show) {
            PushQuit();
            exit_code = machine.Run([&] {
                for (int i = 0; i < 300; ++i) machine.wait_ms(10);
            });
        }
        std::string report;
        EXPECT_EQ(program.finish(exit_code, 0, &report), exit_code);
        finished.store(true);
        user.join();

        auto figures = ReadReport(report);
        for (const char* key : {"frames", "presents", "held_us", "exit_us", "audio_exit_us"})
            EXPECT_EQ(figures.count(key), 1u) << key << (closed_in_show ? " (closed)" : "");
        EXPECT_EQ(figures["held_us"], program.held_us());
        if (closed_in_show) {
            EXPECT_EQ(program.held_us(), 0);
            // The device's close, left to end with the process, is over well before this.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        EXPECT_GE(program.held_us(), 1'400'000);
        EXPECT_LT(figures["exit_us"], figures["held_us"]) << "the hold left out";
        EXPECT_GT(figures["audio_close_us"], 0) << "closed while the screen was held";
    }
    // SDL's audio as it was before: the closed run left its share of it to the process.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
