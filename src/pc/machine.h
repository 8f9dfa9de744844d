#pragma once
// The modelled PC as one object: VGA, AdLib ports, interrupt vectors and software
// interrupts, the clock, the run time's console and exit machinery. Tests make a fresh
// one per case; the program and the front ends reach everything through it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/interrupts.h"
#include "pc/opl2_bus.h"
#include "pc/registers.h"
#include "pc/standard_output.h"
#include "pc/tick_schedule.h"
#include "pc/unwind.h"
#include "pc/vga.h"

namespace pc {

// The VGA's text-mode refresh, 25.175 MHz / (800 x 449): the rate front ends sample at.
inline constexpr double kVgaTextRefreshHz = 25'175'000.0 / (800.0 * 449.0);

// How far behind its schedule the show may fall and still catch up in later waits.
inline constexpr int64_t kScheduleSlackUs = 50'000;

// The BIOS data area's current video mode byte.
inline constexpr FarPtr kBiosVideoModeByte{0x0040, 0x0049};

// The run time's exit machinery: one exit hook, the exit code, the error address and
// the standard output file.
struct ExitMachinery {
    std::function<void()> exit_proc;  // empty = nil
    int16_t exit_code = 0;
    FarPtr error_address;
    StandardOutput output;
};

// Watches what the show does, beyond DAC and cell stores (which the VGA reports).
class ShowObserver {
  public:
    virtual ~ShowObserver() = default;
    virtual void on_wait(int /*delay_ms*/) {}
    virtual void on_pause(int /*delay_ms*/) {}
    virtual void on_event(std::string_view /*event*/) {}
    virtual void on_exit(int /*code*/) {}
};

// Something that needs the main flow at points in time while the show waits:
// a front end sampling frames, an audio pump on the virtual clock, a key reader.
class TimeListener {
  public:
    virtual ~TimeListener() = default;
    virtual int64_t next_due_us() const = 0;
    // Must move next_due_us() past now_us.
    virtual void run_due(int64_t now_us) = 0;
};

class Machine {
  public:
    explicit Machine(Clock& clock);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    Opl2Bus& opl() { return opl_; }
    InterruptVectorTable& vectors() { return vectors_; }
    Clock& clock() { return clock_; }
    Console& console() { return console_; }
    ExitMachinery& exit() { return exit_; }

    // Held while an interrupt handler runs (the tick on the audio thread) and by the
    // main flow around whatever such a handler shares: the program's CLI/STI.
    std::recursive_mutex& interrupt_lock() { return interrupt_lock_; }

    void out_port(uint16_t port, uint8_t value);
    uint8_t in_port(uint16_t port);
    // A memory byte as the program reads it: the BIOS video mode byte and video memory
    // are modelled; every other address reads as 0.
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;

    // A software interrupt: the host's services first, then the BIOS and DOS as a plain
    // PC answers. Unanswered calls hand the registers back as they came (an IRET).
    Registers Int(uint8_t vector, Registers regs);
    void set_host(HostServices* host) { host_ = host; }
    // BIOS display combination code: 8 = VGA with colour display, 7 = monochrome.
    void set_display_code(uint8_t code) { display_code_ = code; }

    // ParamStr(0) and the parameters after it.
    void set_command_line(std::string program_path, std::vector<std::string> params) {
        program_path_ = std::move(program_path);
        params_ = std::move(params);
    }
    int ParamCount() const { return static_cast<int>(params_.size()); }
    const std::string& ParamStr(int n) const { return n == 0 ? program_path_ : params_[n - 1]; }

    // The show's own millisecond wait (console Delay), and waits the port adds itself.
    void wait_ms(int delay_ms);
    void pause_ms(int delay_ms);
    // Lets time pass to deadline_us, running due listeners and pending break keys.
    void idle_until_us(int64_t deadline_us);
    // Gives the processor back until the next BIOS timer tick.
    void yield_until_next_tick();
    static int64_t TickTimeUs(int64_t tick);
    static int64_t TicksBy(int64_t time_us);

    void add_time_listener(TimeListener* listener) { listeners_.push_back(listener); }
    void remove_time_listener(TimeListener* listener);
    void add_observer(ShowObserver* observer) { observers_.push_back(observer); }
    void remove_observer(ShowObserver* observer);
    void report_event(std::string_view event);

    // Safe from signal handlers and other threads: delivered in the main flow.
    void request_break(uint8_t vector);  // kIntCtrlC or kIntCtrlBreak
    // signal = 0: the window was closed.
    void request_termination(int signal) {
        termination_signal_.store(signal);
        termination_requested_.store(true);
    }
    // Raises pending break interrupts; throws HostTerminationUnwind when asked to end.
    void deliver_async_events();

    // Run-time start: save the vectors the run time restores at exit, start the console.
    void StartRunTime();
    // Runs the program body and the run time's exit; returns the process exit code.
    int Run(const std::function<void()>& program);
    // Platform clean-up run first on every exit (the chip silenced, the tick unhooked).
    void add_shutdown_hook(std::function<void()> hook) {
        shutdown_hooks_.push_back(std::move(hook));
    }

  private:
    bool answer_bios_video(Registers& regs);
    bool answer_dos(Registers& regs);
    int RunExit();
    void wait_with_schedule(int delay_ms);

    Clock& clock_;
    Vga vga_;
    Opl2Bus opl_;
    InterruptVectorTable vectors_;
    Console console_;
    ExitMachinery exit_;
    std::recursive_mutex interrupt_lock_;
    HostServices* host_ = nullptr;
    uint8_t display_code_ = 8;
    std::string program_path_ = "VELVET1.EXE";
    std::vector<std::string> params_;
    std::vector<TimeListener*> listeners_;
    std::vector<ShowObserver*> observers_;
    std::vector<std::function<void()>> shutdown_hooks_;
    FarPtr saved_ctrl_break_vector_;
    FarPtr saved_ctrl_c_vector_;
    bool run_time_started_ = false;
    int64_t wait_deadline_us_ = 0;
    std::atomic<int> pending_ctrl_c_{0};
    std::atomic<int> pending_ctrl_break_{0};
    std::atomic<int> termination_signal_{0};
    std::atomic<bool> termination_requested_{false};
};

}  // namespace pc
