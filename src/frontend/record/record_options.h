#pragma once
// The recorder's command line: output options, each taking one value, and after "--" the
// show's own parameters. New outputs join by a field here and a row in kRecordOptionRows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

inline constexpr int kDefaultRecordFps = 70;

struct RecordOptions {
    std::string trace_path;
    std::string audio_path;  // the song as a WAV
    std::string frames_dir;  // one PNG per frame
    std::string video_path;  // .mp4, .webm or .gif through ffmpeg
    int fps = kDefaultRecordFps;
    bool fps_given = false;
    std::vector<std::string> show_args;

    bool records_frames() const { return !frames_dir.empty() || !video_path.empty(); }
    bool records_anything() const {
        return !trace_path.empty() || !audio_path.empty() || records_frames();
    }
};

struct RecordOptionRow {
    std::string_view name;        // "--trace"
    std::string_view value_name;  // "FILE"
    std::string_view help;
    // Stores the value; returns why it is refused, or an empty text when it is taken.
    std::string (*apply)(RecordOptions& options, std::string_view value);
};

extern const std::vector<RecordOptionRow> kRecordOptionRows;

struct RecordCommand {
    enum class Kind { Record, Help, UsageError };
    Kind kind = Kind::Record;
    RecordOptions options;
    std::string error;  // one line, for UsageError
};

// `args` are the parameters after the program name. Accepts "--name VALUE" and
// "--name=VALUE"; each option at most once.
RecordCommand ParseRecordCommand(std::span<const std::string> args);

std::string RecordUsage(std::string_view program_name);

// Two outputs naming one file (links followed) would lose one of them: the one-line
// usage error, or an empty text when every output has a file of its own.
std::string DistinctOutputsError(const RecordOptions& options);

}  // namespace frontend
