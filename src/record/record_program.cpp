#include "record/record_program.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "pc/unwind.h"
#include "record/art/asciicast_sink.h"
#include "record/frame_recorder.h"
#include "record/record_error.h"
#include "record/snapshot_recorder.h"
#include "record/song_track.h"
#include "record/trace_file.h"

namespace record {

const process::ProgramInfo kVelvet1RecordInfo = {"velvet1-record", RecordUsage, {}, true};

std::optional<int> RecordProgram::parse_arguments(std::span<const std::string> args,
                                                  std::vector<std::string>& show_args) {
    RecordCommand command = ParseRecordCommand(args);
    if (command.kind == RecordCommand::Kind::Help) {
        std::cout << RecordUsage(program().name);
        return 0;
    }
    if (command.kind == RecordCommand::Kind::UsageError)
        return process::ReportUsageError(program(), command.error);
    options_ = std::move(command.options);
    show_args = options_.show_args;
    return std::nullopt;
}

bool RecordProgram::attach(pc::Machine& machine, process::ProcessSignals& signals,
                           std::string& error) {
    machine_ = &machine;
    signals_ = &signals;
    machine.exit().output.set_dos_sink([](std::string_view bytes) { std::cout << bytes; });
    if (const std::string notice = FpsNotice(options_); !notice.empty()) report(notice);
    try {
        if (!options_.trace_path.empty())
            outputs_.push_back(std::make_unique<TraceFile>(machine, options_.trace_path));
        if (!options_.cast_path.empty())
            outputs_.push_back(std::make_unique<AsciicastSink>(machine, options_.cast_path));
        auto frames = std::make_unique<FrameRecorder>(
            machine, options_, isatty(STDERR_FILENO) ? stderr : nullptr,
            [&signals] { return signals.termination_signal() != 0; });
        VideoFileSink* video = frames->video_wanting_song();
        outputs_.push_back(std::move(frames));
        if (!options_.audio_path.empty() || video)
            outputs_.push_back(std::make_unique<SongTrack>(machine, options_.audio_path, video));
        // Last, so finished first: a moment past the show's end is refused before any
        // output is committed.
        if (!options_.snapshots.empty())
            outputs_.push_back(std::make_unique<SnapshotRecorder>(machine, options_.snapshots));
    } catch (const RecordError& failure) {
        error = failure.what();
        abandon();
        return false;
    }
    return true;
}

// Whatever is unfinished goes: nothing is left under the names asked for.
void RecordProgram::abandon() {
    while (!outputs_.empty()) outputs_.pop_back();
}

int RecordProgram::finish(int exit_code, int signal, std::string*) {
    // Interrupted: every output is dropped unfinished.
    if (signal != 0) {
        abandon();
        return pc::TerminationExitCode(signal);
    }
    // An output failed and ended the show early: the others, which stop there too, are
    // dropped with it.
    const auto failed = std::find_if(outputs_.begin(), outputs_.end(),
                                     [](const auto& output) { return output->failed(); });
    if (failed != outputs_.end()) {
        report((*failed)->error());
        abandon();
        return kExitOutputFailed;
    }
    const int64_t end_us = machine_->clock().now_us();
    int code = exit_code;
    // A signal while the outputs are completed (a long ffmpeg join): what is not yet
    // complete is dropped, and the runner ends the process by that signal.
    const auto interrupted = [&] { return signals_->termination_signal() != 0; };
    for (auto output = outputs_.rbegin(); output != outputs_.rend() && !interrupted(); ++output) {
        try {
            (*output)->finish(end_us);
        } catch (const RecordUsageError& failure) {
            abandon();
            return process::ReportUsageError(program(), failure.what());
        } catch (const RecordError& failure) {
            if (interrupted()) break;
            report(failure.what());
            code = kExitOutputFailed;
        }
    }
    abandon();
    return code;
}

}  // namespace record
