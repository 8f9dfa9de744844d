#pragma once
// The run time's start and exit: the exit hook chain, the exit code, the error address
// and the standard output file; the vectors the run time saves at its start and restores
// at its exit; and the platform's own clean-up, run first on every exit.

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/console.h"
#include "pc/interrupts.h"
#include "pc/registers.h"
#include "pc/show_events.h"
#include "pc/standard_output.h"
#include "pc/subscription.h"

namespace pc {

// The run time's exit machinery: one exit hook, the exit code, the error address and
// the standard output file.
struct ExitMachinery {
    std::function<void()> exit_proc;  // empty = nil
    int16_t exit_code = 0;
    FarPtr error_address;
    StandardOutput output;
};

class RunTimeExit {
  public:
    RunTimeExit(InterruptVectorTable& vectors, Console& console,
                ObserverList<ShowObserver*>& observers)
        : vectors_(vectors), console_(console), observers_(observers) {}

    ExitMachinery& exit() { return exit_; }

    // Run-time start: save the vectors the run time restores at exit, start the console.
    void StartRunTime();
    // Runs the program body and the run time's exit; returns the process exit code.
    int Run(const std::function<void()>& program);
    // Platform clean-up run first on every exit (the chip silenced, the tick unhooked).
    void add_shutdown_hook(std::function<void()> hook) {
        shutdown_hooks_.push_back(std::move(hook));
    }

  private:
    int RunExit();

    InterruptVectorTable& vectors_;
    Console& console_;
    ObserverList<ShowObserver*>& observers_;
    ExitMachinery exit_;
    std::vector<std::function<void()>> shutdown_hooks_;
    FarPtr saved_ctrl_break_vector_;
    FarPtr saved_ctrl_c_vector_;
    bool run_time_started_ = false;
};

}  // namespace pc
