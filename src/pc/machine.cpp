#include "pc/machine.h"

#include <algorithm>
#include <cstdio>

namespace pc {

namespace {

// Date service: DOS accepts years 1980..2099 only; anything else is refused with FFh.
bool IsValidDosDate(uint16_t year, uint8_t month, uint8_t day) {
    return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The calls by which a program gives its time slice back: the Windows/DPMI release,
// TopView's pause, DoubleDOS's give-away and the IPX driver's relinquish.
bool IsTimeSliceRelease(uint8_t vector, const Registers& regs) {
    switch (vector) {
        case 0x2F:
            return regs.ax == 0x1680;
        case 0x15:
            return regs.ax == 0x1000;
        case 0x21:
            return regs.ah() == 0xEE;
        case 0x7A:
            return regs.bx == 0x000A;
        default:
            return false;
    }
}

std::string Hex4(uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

Machine::Machine(Clock& clock) : clock_(clock), console_(*this) {
    wait_deadline_us_ = clock_.now_us();
    // DOS's own Ctrl-C handler ends the program the way the console's does.
    vectors_.install_at(kDosCtrlCHandler, [this] { console_.BreakExit(); });
}

void Machine::out_port(uint16_t port, uint8_t value) {
    if (port == kPortOplIndex || port == kPortOplData) {
        opl_.out_port(port, value);
    } else {
        vga_.out_port(port, value);
    }
}

uint8_t Machine::in_port(uint16_t port) {
    if (port == kPortOplIndex || port == kPortOplData) return opl_.in_port(port);
    return vga_.in_port(port);
}

uint8_t Machine::read_byte(uint16_t segment, uint16_t offset) const {
    const auto linear = [](FarPtr p) { return uint32_t{p.segment} * 16 + p.offset; };
    if (linear({segment, offset}) == linear(kBiosVideoModeByte)) return vga_.bios_video_mode();
    if (vga_.is_video_address(segment, offset)) return vga_.read_byte(segment, offset);
    return 0;
}

Registers Machine::Int(uint8_t vector, Registers regs) {
    if (host_ && host_->answer(vector, regs)) return regs;
    // Nothing here multitasks for the program, so a release call really gives the
    // processor back to the modern host until the next tick.
    if (IsTimeSliceRelease(vector, regs)) yield_until_next_tick();
    switch (vector) {
        case 0x10:
            answer_bios_video(regs);
            break;
        case 0x21:
            answer_dos(regs);
            break;
        case 0x15:
            // No BIOS extension answers: unsupported function, carry set, AH = 86h.
            if (regs.ah() == 0x10) {
                regs.carry = true;
                regs.set_ah(0x86);
            }
            break;
        default:
            break;  // 2Fh, 7Ah and the rest: nothing installed, IRET.
    }
    return regs;
}

bool Machine::answer_bios_video(Registers& regs) {
    if (regs.ah() == 0x01) {
        vga_.set_cursor_shape(regs.ch(), regs.cl());
        return true;
    }
    if (regs.ax == 0x1A00) {
        regs.set_al(0x1A);
        regs.set_bl(display_code_);
        regs.set_bh(0);
        return true;
    }
    return false;
}

bool Machine::answer_dos(Registers& regs) {
    switch (regs.ah()) {
        case 0x25: {
            std::scoped_lock lock(interrupt_lock_);
            vectors_.set(regs.al(), FarPtr{regs.ds, regs.dx});
            return true;
        }
        case 0x35: {
            std::scoped_lock lock(interrupt_lock_);
            const FarPtr vector = vectors_.get(regs.al());
            regs.es = vector.segment;
            regs.bx = vector.offset;
            return true;
        }
        case 0x2C: {
            const TimeOfDay now = clock_.time_of_day();
            regs.set_ch(now.hour);
            regs.set_cl(now.minute);
            regs.set_dh(now.second);
            regs.set_dl(now.hundredths);
            return true;
        }
        case 0x2B:
            // Setting the date is refused for an invalid one; a valid one is not applied
            // either, since the host owns its clock.
            regs.set_al(IsValidDosDate(regs.cx, regs.dh(), regs.dl()) ? 0x00 : 0xFF);
            return true;
        case 0x30:
            regs.ax = 0x0005;  // DOS 5.0
            return true;
        case 0x44:
            // IOCTL: only the standard subfunctions exist; others are invalid functions.
            if (regs.al() > 0x11) {
                regs.carry = true;
                regs.ax = 0x0001;
            }
            return true;
        default:
            // Functions DOS does not know return AL = 0.
            regs.set_al(0);
            return true;
    }
}

// The tick schedule with microseconds as its frames.
int64_t Machine::TickTimeUs(int64_t tick) {
    return TickSchedule::TickFrame(tick, 1'000'000);
}

int64_t Machine::TicksBy(int64_t time_us) {
    return TickSchedule::TicksBefore(time_us + 1, 1'000'000);
}

void Machine::remove_time_listener(TimeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Machine::remove_observer(ShowObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Machine::report_event(std::string_view event) {
    for (ShowObserver* observer : observers_) observer->on_event(event);
}

void Machine::request_break(uint8_t vector) {
    if (vector == kIntCtrlC) {
        pending_ctrl_c_.fetch_add(1);
    } else if (vector == kIntCtrlBreak) {
        pending_ctrl_break_.fetch_add(1);
    }
}

void Machine::deliver_async_events() {
    if (termination_requested_.load()) throw HostTerminationUnwind{termination_signal_.load()};
    while (pending_ctrl_break_.load() > 0) {
        pending_ctrl_break_.fetch_sub(1);
        vectors_.raise(kIntCtrlBreak);
    }
    while (pending_ctrl_c_.load() > 0) {
        pending_ctrl_c_.fetch_sub(1);
        vectors_.raise(kIntCtrlC);
    }
}

void Machine::idle_until_us(int64_t deadline_us) {
    for (;;) {
        deliver_async_events();
        int64_t now = clock_.now_us();
        for (TimeListener* listener : listeners_)
            if (listener->next_due_us() <= now) listener->run_due(now);
        if (now >= deadline_us) return;
        int64_t next = deadline_us;
        for (TimeListener* listener : listeners_) next = std::min(next, listener->next_due_us());
        clock_.sleep_until_us(std::max(next, now + 1));
    }
}

// Waits are laid on a schedule: each ends `delay_ms` after the last one was due to end,
// so the time spent between waits (the program's work, a late wake-up) does not add up;
// a wait that starts a little late is that much shorter. Only a program that has fallen
// far behind (a stop with Ctrl-Z, a long stall) starts the schedule again from now, so
// the show never rushes to catch up.
void Machine::wait_with_schedule(int delay_ms) {
    const int64_t now = clock_.now_us();
    const int64_t delay_us = int64_t{delay_ms} * 1000;
    const int64_t on_schedule_us = wait_deadline_us_ + delay_us;
    wait_deadline_us_ = now - on_schedule_us <= kScheduleSlackUs ? on_schedule_us : now + delay_us;
    idle_until_us(wait_deadline_us_);
}

void Machine::wait_ms(int delay_ms) {
    for (ShowObserver* observer : observers_) observer->on_wait(delay_ms);
    wait_with_schedule(delay_ms);
}

void Machine::pause_ms(int delay_ms) {
    for (ShowObserver* observer : observers_) observer->on_pause(delay_ms);
    wait_with_schedule(delay_ms);
}

void Machine::yield_until_next_tick() {
    const int64_t now = clock_.now_us();
    idle_until_us(TickTimeUs(TicksBy(now) + 1));
}

void Machine::StartRunTime() {
    if (run_time_started_) return;
    run_time_started_ = true;
    saved_ctrl_break_vector_ = vectors_.get(kIntCtrlBreak);
    saved_ctrl_c_vector_ = vectors_.get(kIntCtrlC);
    exit_.output.set_console_sink([this](std::string_view bytes) { console_.Write(bytes); });
    console_.Start();
}

int Machine::Run(const std::function<void()>& program) {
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

int Machine::RunExit() {
    for (auto& hook : shutdown_hooks_) hook();
    // Each hook is cleared before it runs; one that wants the chain to go on puts its
    // predecessor back.
    for (int guard = 0; exit_.exit_proc && guard < 64; ++guard) {
        auto hook = std::move(exit_.exit_proc);
        exit_.exit_proc = nullptr;
        try {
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
    if (!exit_.error_address.is_nil()) {
        // The run time's own message, when nothing else reported the error.
        exit_.output.Close();
        exit_.output.Assign("");
        exit_.output.Rewrite();
        exit_.output.WriteLn("Runtime error " + std::to_string(exit_.exit_code) + " at " +
                             Hex4(exit_.error_address.segment) + ":" +
                             Hex4(exit_.error_address.offset) + ".");
        exit_.output.IOResult();
    }
    const int code = static_cast<uint8_t>(exit_.exit_code);
    for (ShowObserver* observer : observers_) observer->on_exit(code);
    return code;
}

}  // namespace pc
