// The whole show on the virtual clock: what a recording costs before any frame or audio
// output, bare and with the trace written to memory.

#include <benchmark/benchmark.h>

#include <sstream>

#include "pc/clock.h"
#include "pc/machine.h"
#include "show/program.h"
#include "trace/trace_writer.h"

namespace {

void BM_WholeShowOnVirtualClock(benchmark::State& state) {
    for (auto _ : state) {
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        benchmark::DoNotOptimize(show::RunVelvet1(machine));
    }
}
BENCHMARK(BM_WholeShowOnVirtualClock)->Unit(benchmark::kMillisecond);

void BM_WholeShowWithTrace(benchmark::State& state) {
    size_t trace_bytes = 0;
    for (auto _ : state) {
        pc::VirtualClock clock;
        std::ostringstream trace;
        trace::TraceWriter writer(trace);
        pc::Machine machine(clock);
        writer.attach(machine);
        benchmark::DoNotOptimize(show::RunVelvet1(machine));
        trace_bytes = trace.str().size();
    }
    state.counters["trace_bytes"] = static_cast<double>(trace_bytes);
}
BENCHMARK(BM_WholeShowWithTrace)->Unit(benchmark::kMillisecond);

}  // namespace
