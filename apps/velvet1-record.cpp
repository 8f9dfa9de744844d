// velvet1-record: the show on a virtual clock, as fast as the machine allows, recorded to
// files. Console output lands in the modelled text memory; only the run time's error
// report, written to DOS standard output, reaches this process's stdout.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/forced_run_error.h"
#include "frontend/record/asciicast_sink.h"
#include "frontend/record/frame_recorder.h"
#include "frontend/record/record_error.h"
#include "frontend/record/record_options.h"
#include "frontend/record/snapshot_recorder.h"
#include "frontend/record/song_track.h"
#include "frontend/record/trace_writer.h"
#include "frontend/termination_signals.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "show/program.h"

namespace {

constexpr char kProgramName[] = "velvet1-record";
constexpr char kShowProgramPath[] = "VELVET1.EXE";
constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 1;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const frontend::RecordCommand command = frontend::ParseRecordCommand(args);
    if (command.kind == frontend::RecordCommand::Kind::Help) {
        std::cout << frontend::RecordUsage(kProgramName);
        return 0;
    }
    if (command.kind == frontend::RecordCommand::Kind::UsageError) {
        std::cerr << kProgramName << ": " << command.error << "\n"
                  << frontend::RecordUsage(kProgramName);
        return kExitUsage;
    }
    const frontend::RecordOptions& options = command.options;

    std::ofstream trace;
    // Declared before the machine: the VGA keeps its observers until it is destroyed.
    std::optional<frontend::TraceWriter> trace_writer;
    if (!options.trace_path.empty()) {
        trace.open(options.trace_path, std::ios::binary | std::ios::trunc);
        if (!trace) {
            std::cerr << kProgramName << ": cannot write " << options.trace_path << ": "
                      << std::strerror(errno) << "\n";
            return kExitOutputFailed;
        }
        trace << frontend::kTraceHeader;
        trace_writer.emplace(trace);
    }

    // A test hook only: sends the program down its run-time error path on cue.
    const auto forced_error =
        frontend::ForcedRunError::FromSetting(std::getenv(frontend::kForcedRunErrorVariable));
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(kShowProgramPath, options.show_args);
    machine.exit().output.set_dos_sink([](std::string_view bytes) { std::cout << bytes; });
    if (trace_writer) trace_writer->Attach(machine);
    // A show that did not run to its end leaves no trace that looks like a whole one.
    auto abandon_trace = [&] {
        if (!trace_writer) return;
        trace.close();
        std::remove(options.trace_path.c_str());
    };

    std::optional<frontend::FrameRecorder> frames;
    std::optional<frontend::SongTrack> song;
    std::optional<frontend::AsciicastSink> cast;
    std::optional<frontend::SnapshotRecorder> snapshots;
    try {
        if (!options.cast_path.empty()) cast.emplace(machine, options.cast_path);
        if (!options.snapshots.empty()) snapshots.emplace(machine, options.snapshots);
        frames.emplace(machine, options, isatty(STDERR_FILENO) ? stderr : nullptr);
        if (!options.audio_path.empty() || frames->video_wanting_song())
            song.emplace(machine, options.audio_path, frames->video_wanting_song());
    } catch (const frontend::RecordError& error) {
        std::cerr << kProgramName << ": " << error.what() << "\n";
        abandon_trace();
        return kExitOutputFailed;
    }
    frontend::TerminationSignals signals(machine);

    if (forced_error) forced_error->Attach(machine);
    const int exit_code = show::RunVelvet1(machine);

    // Interrupted: every output is dropped unfinished.
    if (const int signal = signals.received_signal(); signal != 0) {
        abandon_trace();
        return pc::TerminationExitCode(signal);
    }
    // A picture output failed and ended the show early: the song and the trace, which
    // stop there too, are dropped with it.
    const std::string* failure = frames->failed()                   ? &frames->error()
                                 : cast && cast->failed()           ? &cast->error()
                                 : snapshots && snapshots->failed() ? &snapshots->error()
                                                                    : nullptr;
    if (failure) {
        std::cerr << kProgramName << ": " << *failure << "\n";
        abandon_trace();
        return kExitOutputFailed;
    }
    try {
        if (song) song->finish();
        frames->finish(clock.now_us());
        if (cast) cast->finish(clock.now_us());
        if (snapshots) snapshots->finish(clock.now_us());
    } catch (const frontend::RecordError& error) {
        std::cerr << kProgramName << ": " << error.what() << "\n";
        return kExitOutputFailed;
    }

    if (!trace_writer) return exit_code;
    trace.close();
    if (!trace) {
        std::cerr << kProgramName << ": writing " << options.trace_path << " failed\n";
        return kExitOutputFailed;
    }
    return exit_code;
}
