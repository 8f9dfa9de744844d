/*
 * Runs a program body between the run time's start and its exit, and turns a normal end, a halt, a
 * run-time error or a host termination into one exit code. Run records the outcome in exit_, and
 * RunExit then works from that shared state. Its order is fixed: shutdown hooks, exit hooks, saved
 * vectors, error message, and last the observers, who get the final code.
 */
#include "pc/run_time_exit.h"

#include <cstdio>
#include <string>

#include "pc/unwind.h"

namespace pc {

namespace {

std::string Hex4(uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

void RunTimeExit::StartRunTime() {
    // A second call would save whatever vectors are installed by then, and the exit would put
    // those back.
    if (run_time_started_) return;
    run_time_started_ = true;
    saved_ctrl_break_vector_ = vectors_.get(kIntCtrlBreak);
    saved_ctrl_c_vector_ = vectors_.get(kIntCtrlC);
    exit_.output.set_console_sink([this](std::string_view bytes) { console_.Write(bytes); });
    console_.Start();
}

int RunTimeExit::Run(const std::function<void()>& program) {
    try {
        StartRunTime();
        program();
        exit_.exit_code = 0;
    } catch (const HaltUnwind& halt) {
        exit_.exit_code = static_cast<int16_t>(halt.code);
    } catch (const RunTimeErrorUnwind& error) {
        exit_.exit_code = static_cast<int16_t>(error.code);
        exit_.error_address = error.address;
    } catch (const HostTerminationUnwind& termination) {
        exit_.exit_code = static_cast<int16_t>(TerminationExitCode(termination.signal));
    }
    return RunExit();
}

int RunTimeExit::RunExit() {
    for (auto& hook : shutdown_hooks_) hook();
    // Each hook is cleared before it runs; one that wants the chain to go on puts its
    // predecessor back.
    for (int guard = 0; exit_.exit_proc && guard < 64; ++guard) {
        auto hook = std::move(exit_.exit_proc);
        exit_.exit_proc = nullptr;
        try {
            // A hook that halts or fails replaces the exit code, but the loop goes on with any
            // hook it had installed.
            hook();
        } catch (const RunTimeErrorUnwind& error) {
            exit_.exit_code = static_cast<int16_t>(error.code);
            exit_.error_address = error.address;
        } catch (const HaltUnwind& halt) {
            exit_.exit_code = static_cast<int16_t>(halt.code);
        }
    }
    if (run_time_started_) {
        vectors_.set(kIntCtrlBreak, saved_ctrl_break_vector_);
        vectors_.set(kIntCtrlC, saved_ctrl_c_vector_);
    }
    // A hook that clears the address suppresses this message.
    if (!exit_.error_address.is_nil()) {
        // The run time's own message, when nothing else reported the error.
        exit_.output.Close();
        // Rewrite needs the empty name assigned first; from then on the text goes to the DOS sink
        // instead of the console.
        exit_.output.Assign("");
        exit_.output.Rewrite();
        exit_.output.WriteLn("Runtime error " + std::to_string(exit_.exit_code) + " at " +
                             Hex4(exit_.error_address.segment) + ":" +
                             Hex4(exit_.error_address.offset) + ".");
        exit_.output.IOResult();
    }
    // Only the low byte leaves the process: 256 becomes 0 and -1 becomes 255, while the message
    // above prints the full signed value.
    const int code = static_cast<uint8_t>(exit_.exit_code);
    observers_.notify([&](ShowObserver* observer) { observer->on_exit(code); });
    return code;
}

}  // namespace pc
