#include "record/record_program.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "pc/unwind.h"
#include "record/record_error.h"
#include "record/video_file_sink.h"

namespace frontend {

const ProgramInfo kVelvet1RecordInfo = {"velvet1-record", RecordUsage, {}, true};

std::optional<int> RecordProgram::parse_arguments(std::span<const std::string> args,
                                                  std::vector<std::string>& show_args) {
    RecordCommand command = ParseRecordCommand(args);
    if (command.kind == RecordCommand::Kind::Help) {
        std::cout << RecordUsage(program().name);
        return 0;
    }
    if (command.kind == RecordCommand::Kind::UsageError)
        return ReportUsageError(program(), command.error);
    options_ = std::move(command.options);
    show_args = options_.show_args;
    return std::nullopt;
}

bool RecordProgram::attach(pc::Machine& machine, ProcessSignals&, std::string& error) {
    machine_ = &machine;
    machine.exit().output.set_dos_sink([](std::string_view bytes) { std::cout << bytes; });
    if (!options_.video_path.empty()) {
        const VideoFormat format = *VideoFormatForPath(options_.video_path);
        if (const int kept = VideoFpsKept(format, options_.fps); kept != options_.fps)
            report(options_.video_path + ": a GIF holds at most " + std::to_string(kept) +
                   " frames a second; it is made at " + std::to_string(kept) + " fps");
    }
    try {
        if (!options_.trace_path.empty()) {
            trace_output_ =
                std::make_unique<StagedOutput>(options_.trace_path, StagedOutput::Content::kStream);
            trace_stream_ = std::make_unique<OutputStream>(*trace_output_);
            *trace_stream_ << kTraceHeader;
            trace_writer_ = std::make_unique<TraceWriter>(*trace_stream_);
            trace_writer_->attach(machine);
        }
        if (!options_.cast_path.empty())
            cast_ = std::make_unique<AsciicastSink>(machine, options_.cast_path);
        if (!options_.snapshots.empty())
            snapshots_ = std::make_unique<SnapshotRecorder>(machine, options_.snapshots);
        frames_ = std::make_unique<FrameRecorder>(machine, options_,
                                                  isatty(STDERR_FILENO) ? stderr : nullptr);
        if (!options_.audio_path.empty() || frames_->video_wanting_song())
            song_ = std::make_unique<SongTrack>(machine, options_.audio_path,
                                                frames_->video_wanting_song());
    } catch (const RecordError& failure) {
        error = failure.what();
        abandon();
        return false;
    }
    return true;
}

// Whatever is unfinished goes: nothing is left under the names asked for.
void RecordProgram::abandon() {
    song_.reset();
    frames_.reset();
    cast_.reset();
    snapshots_.reset();
    if (trace_output_) trace_output_->discard();
}

int RecordProgram::finish(int exit_code, int signal, std::string*) {
    // Interrupted: every output is dropped unfinished.
    if (signal != 0) {
        abandon();
        return pc::TerminationExitCode(signal);
    }
    // An output failed and ended the show early: the song and the trace, which stop
    // there too, are dropped with it.
    const std::string* failure = frames_->failed()                    ? &frames_->error()
                                 : cast_ && cast_->failed()           ? &cast_->error()
                                 : snapshots_ && snapshots_->failed() ? &snapshots_->error()
                                                                      : nullptr;
    if (failure) {
        report(*failure);
        abandon();
        return kExitOutputFailed;
    }
    bool all_written = true;
    auto complete = [&](auto&& step) {
        try {
            step();
        } catch (const RecordError& failure) {
            report(failure.what());
            all_written = false;
        }
    };
    if (trace_output_)
        complete([&] {
            trace_stream_->flush();
            trace_output_->commit();
        });
    if (song_) complete([&] { song_->finish(); });
    const int64_t end_us = machine_->clock().now_us();
    complete([&] { frames_->finish(end_us); });
    if (cast_) complete([&] { cast_->finish(end_us); });
    if (snapshots_) complete([&] { snapshots_->finish(end_us); });
    song_.reset();
    frames_.reset();
    cast_.reset();
    snapshots_.reset();
    return all_written ? exit_code : kExitOutputFailed;
}

}  // namespace frontend
