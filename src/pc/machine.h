#pragma once
// The modelled PC as one object, wired from its parts: the bus (ports, memory and the
// devices behind them), the interrupt vectors, the BIOS and DOS services, the scheduler
// (waits, listeners, deadlines), the run time's console and its start and exit. Tests
// make a fresh one per case; the program and the front ends reach everything through it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pc/bios_dos.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/interrupts.h"
#include "pc/opl2_bus.h"
#include "pc/registers.h"
#include "pc/run_time_exit.h"
#include "pc/scheduler.h"
#include "pc/show_events.h"
#include "pc/subscription.h"
#include "pc/unwind.h"

namespace pc {

class Vga;

// The VGA's text-mode refresh, 25.175 MHz / (800 x 449): the rate front ends sample at.
inline constexpr double kVgaTextRefreshHz = 25'175'000.0 / (800.0 * 449.0);

class Machine {
  public:
    explicit Machine(Clock& clock);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The parts.
    Bus& bus() { return bus_; }
    Scheduler& scheduler() { return scheduler_; }
    Vga& vga() { return bus_.vga(); }
    const Vga& vga() const { return bus_.vga(); }
    Opl2Bus& opl() { return bus_.opl(); }
    InterruptVectorTable& vectors() { return vectors_; }
    Clock& clock() { return clock_; }
    Console& console() { return console_; }
    ExitMachinery& exit() { return run_time_.exit(); }

    // Held while an interrupt handler runs (the tick on the audio thread) and by the
    // main flow around whatever such a handler shares: the program's CLI/STI.
    std::recursive_mutex& interrupt_lock() { return interrupt_lock_; }

    // What the program does on the metal, passed to the part that does it.
    void out_port(uint16_t port, uint8_t value) { bus_.out_port(port, value); }
    uint8_t in_port(uint16_t port) { return bus_.in_port(port); }
    uint8_t read_byte(uint16_t segment, uint16_t offset) const {
        return bus_.read_byte(segment, offset);
    }
    Registers Int(uint8_t vector, Registers regs) { return services_.Int(vector, regs); }
    void wait_ms(int delay_ms) { scheduler_.wait_ms(delay_ms); }
    void pause_ms(int delay_ms) { scheduler_.pause_ms(delay_ms); }
    int ParamCount() const { return services_.ParamCount(); }
    const std::string& ParamStr(int n) const { return services_.ParamStr(n); }

    // Set-up by the programs and tests.
    void set_host(HostServices* host) { services_.set_host(host); }
    void set_display_code(uint8_t code) { services_.set_display_code(code); }
    void set_command_line(std::string program_path, std::vector<std::string> params) {
        services_.set_command_line(std::move(program_path), std::move(params));
    }

    // Watching the show: events, waits and the exit, until the subscription is gone.
    Subscription add_observer(ShowObserver* observer) { return observers_.add(observer); }
    void report_event(ShowEvent event, int value = 0);
    Subscription add_time_listener(TimeListener* listener) {
        return scheduler_.add_time_listener(listener);
    }

    // Safe from signal handlers and other threads: delivered in the main flow.
    void request_break(uint8_t vector) { scheduler_.request_break(vector); }
    void request_termination(int signal) { scheduler_.request_termination(signal); }
    void deliver_async_events() { scheduler_.deliver_async_events(); }

    void StartRunTime() { run_time_.StartRunTime(); }
    int Run(const std::function<void()>& program) { return run_time_.Run(program); }
    void add_shutdown_hook(std::function<void()> hook) {
        run_time_.add_shutdown_hook(std::move(hook));
    }

  private:
    Clock& clock_;
    std::recursive_mutex interrupt_lock_;
    ObserverList<ShowObserver*> observers_;
    Bus bus_;
    InterruptVectorTable vectors_;
    Scheduler scheduler_;
    BiosDos services_;
    Console console_;
    RunTimeExit run_time_;
};

}  // namespace pc
