// The show's closing wait on the real clock: three seconds of the time of day, a time
// slice given away before each reading. "cpu_ms" is the processor time the wait took;
// with the release call giving the processor back until the next tick it stays near
// zero, while a host that answers the release without yielding makes the loop spin.

#include <benchmark/benchmark.h>

#include <ctime>

#include "multitask/multitask.h"
#include "pc/machine.h"
#include "show/closing.h"

namespace {

int64_t ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// A Windows DOS box that answers the release at once and gives nothing back.
struct AnsweringHost : pc::HostServices {
    bool answer(uint8_t vector, pc::Registers& regs) override {
        if (vector == 0x2F && regs.ax == 0x1600) {
            regs.ax = 0x0A03;
            return true;
        }
        if (vector == 0x2F && regs.ax == 0x1680) {
            regs.ax = 0x0000;
            return true;
        }
        return false;
    }
};

void RunClosingWait(benchmark::State& state, pc::HostServices* host) {
    for (auto _ : state) {
        pc::RealClock clock;
        pc::Machine machine(clock);
        machine.set_host(host);
        multitask::Multitask multitask(machine);
        multitask.MultitaskInit();
        int64_t slices = 0;
        const int64_t cpu_start_us = ThreadCpuUs();
        show::WaitThreeSeconds(machine.console(), [&] {
            ++slices;
            multitask.GiveTimeSlice();
        });
        const int64_t cpu_us = ThreadCpuUs() - cpu_start_us;
        state.counters["cpu_ms"] = double(cpu_us) / 1000.0;
        state.counters["slices"] = double(slices);
        state.counters["wall_s"] = double(clock.now_us()) / 1e6;
    }
}

void BM_ClosingWaitOnPlainDos(benchmark::State& state) {
    RunClosingWait(state, nullptr);
}

void BM_ClosingWaitWithHostAnsweringTheRelease(benchmark::State& state) {
    AnsweringHost host;
    RunClosingWait(state, &host);
}

BENCHMARK(BM_ClosingWaitOnPlainDos)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosingWaitWithHostAnsweringTheRelease)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
