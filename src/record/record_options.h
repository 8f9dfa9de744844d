#pragma once
// The recorder's command line: output options, each taking one value, and after "--" the
// show's own parameters. New outputs join by a field here and a row in kRecordOptionRows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/vga_timing.h"
#include "record/snapshot_request.h"

namespace record {

struct RecordOptions {
    std::string trace_path;
    std::string audio_path;  // the song as a WAV
    std::string frames_dir;  // one PNG per frame
    std::string video_path;  // .mp4, .webm or .gif through ffmpeg, or .apng
    std::string cast_path;   // the terminal show as an asciicast
    std::vector<SnapshotRequest> snapshots;
    int fps = picture::kDefaultRecordFps;
    bool fps_given = false;
    bool square = false;  // --frames and --video at 1440x1080, square pixels
    std::vector<std::string> show_args;

    bool records_frames() const { return !frames_dir.empty() || !video_path.empty(); }
    bool records_anything() const {
        return !trace_path.empty() || !audio_path.empty() || records_frames() ||
               !cast_path.empty() || !snapshots.empty();
    }
};

struct RecordOptionRow {
    std::string_view name;        // "--trace"
    std::string_view value_name;  // "FILE"; empty for a switch, which takes no value
    std::string_view help;
    // Stores the value; returns why it is refused, or an empty text when it is taken.
    std::string (*apply)(RecordOptions& options, std::string_view value);
    bool repeatable = false;
};

extern const std::vector<RecordOptionRow> kRecordOptionRows;

struct RecordCommand {
    enum class Kind { Record, Help, UsageError };
    Kind kind = Kind::Record;
    RecordOptions options;
    std::string error;  // one line, for UsageError
};

// `args` are the parameters after the program name. Accepts "--name VALUE" and
// "--name=VALUE"; each option at most once unless its row is repeatable.
RecordCommand ParseRecordCommand(std::span<const std::string> args);

std::string RecordUsage(std::string_view program_name);

}  // namespace record
