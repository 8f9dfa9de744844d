/*
 * Turns the recorder's command line into a RecordCommand and prints its help, both from one table
 * of options. ParseRecordCommand() finds each argument's row, settles its value and lets the row's
 * function store it in the options. Such a function returns an empty string when it accepts the
 * value, or else the reason for refusing it, which becomes a usage error. Checks that involve
 * several options come after the loop, once all of them are known.
 */
#include "record/record_options.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "process/staged_output.h"
#include "record/output_format.h"

namespace record {

namespace {

constexpr std::string_view kShowArgsSeparator = "--";
// Beyond the display's own 70 Hz nothing new is seen; a little headroom for odd uses.
constexpr int kMaxFps = 240;

std::string ApplyTracePath(RecordOptions& options, std::string_view value) {
    options.trace_path = value;
    return {};
}

// A device or a pipe has no file name to say its format by; a WAV is all it can get.
std::string ApplyAudioPath(RecordOptions& options, std::string_view value) {
    if (!FormatForPath<SoundFormat>(value) && !process::IsDirectTarget(std::string(value)))
        return "FILE must end in " + EndingsText<SoundFormat>();
    options.audio_path = value;
    return {};
}

std::string ApplyFramesDir(RecordOptions& options, std::string_view value) {
    options.frames_dir = value;
    return {};
}

std::string ApplyVideoPath(RecordOptions& options, std::string_view value) {
    // Unlike --audio, a device or pipe gets no exemption here: without a known ending there is no
    // way to choose the format.
    if (!FormatForPath<VideoFormat>(value)) return "FILE must end in " + EndingsText<VideoFormat>();
    options.video_path = value;
    return {};
}

std::string ApplyCastPath(RecordOptions& options, std::string_view value) {
    options.cast_path = value;
    return {};
}

std::string ApplySnapshot(RecordOptions& options, std::string_view value) {
    SnapshotRequest request;
    // The request is added only once it has parsed, so a refused one leaves the list as it was.
    if (std::string refusal = ParseSnapshotRequest(value, request); !refusal.empty())
        return refusal;
    options.snapshots.push_back(std::move(request));
    return {};
}

std::string ApplySquare(RecordOptions& options, std::string_view) {
    options.square = true;
    return {};
}

std::string ApplyFps(RecordOptions& options, std::string_view value) {
    int fps = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fps);
    // from_chars stops at the first character that does not fit, so the end is checked as well:
    // "70x" parses as 70 but is refused. An empty or overflowing number sets the error.
    if (error != std::errc() || end != value.data() + value.size() || fps < 1 || fps > kMaxFps)
        return "N must be a whole number from 1 to " + std::to_string(kMaxFps);
    options.fps = fps;
    options.fps_given = true;
    return {};
}

const RecordOptionRow* FindOptionRow(std::string_view name) {
    const auto found =
        std::find_if(kRecordOptionRows.begin(), kRecordOptionRows.end(),
                     [name](const RecordOptionRow& row) { return row.name == name; });
    // Points into the table itself, which is const and lives as long as the program.
    return found == kRecordOptionRows.end() ? nullptr : &*found;
}

RecordCommand UsageError(std::string message) {
    RecordCommand command;
    command.kind = RecordCommand::Kind::UsageError;
    command.error = std::move(message);
    return command;
}

// A following option or the separator is not a value: "--trace --audio x" lacks a FILE.
bool LooksLikeOption(std::string_view arg) {
    return arg.size() >= 2 && arg.substr(0, 2) == "--";
}

}  // namespace

// The order of the rows is the order in --help. An empty value name marks an option that takes no
// value, and the trailing true lets --snapshot be given more than once.
const std::vector<RecordOptionRow> kRecordOptionRows = {
    {"--trace", "FILE", "write every DAC write, cell store, wait and call to FILE", ApplyTracePath},
    {"--audio", "FILE", "write the song, MusicStart to MusicStop, to FILE (.wav) as a 16-bit WAV",
     ApplyAudioPath},
    {"--frames", "DIR", "write each frame as DIR/frame_000000.png on (720x400, shown 4:3)",
     ApplyFramesDir},
    {"--video", "FILE", "encode the show to FILE: .mp4, .webm (with the song), .gif or .apng",
     ApplyVideoPath},
    {"--cast", "FILE", "write the terminal show to FILE as an asciicast (80x25, truecolor)",
     ApplyCastPath},
    {"--snapshot", "MS:FILE", "write the screen at MS milliseconds to FILE: .xb, .ans or .png",
     ApplySnapshot, true},
    {"--square", "", "make --frames and --video 1440x1080 with square pixels", ApplySquare},
    {"--fps", "N", "frames a second for --frames and --video (default 70)", ApplyFps},
};

RecordCommand ParseRecordCommand(std::span<const std::string> args) {
    RecordCommand command;
    std::set<std::string_view> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == kShowArgsSeparator) {
            // Everything after the separator goes to the show untouched, even --help or another
            // --.
            command.options.show_args.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so later arguments are not examined and the checks for a missing
            // output do not apply.
            command.kind = RecordCommand::Kind::Help;
            return command;
        }
        // Only the first = splits: "--video=a=b.mp4" has the value "a=b.mp4". Without one, find
        // gives npos and the name is the whole argument.
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const RecordOptionRow* row = LooksLikeOption(arg) ? FindOptionRow(name) : nullptr;
        if (row == nullptr) {
            // A bare word most likely belongs to the show, so its message points to the separator;
            // anything that starts with a dash is called an unknown option.
            if (!LooksLikeOption(arg) && arg.substr(0, 1) != "-")
                return UsageError("unexpected argument '" + std::string(arg) +
                                  "' (the show's parameters go after --)");
            return UsageError("unknown option '" + std::string(name) + "'");
        }
        std::string_view value;
        if (row->value_name.empty()) {
            if (equals != std::string_view::npos)
                return UsageError(std::string(name) + " takes no value");
        } else if (equals != std::string_view::npos) {
            // This form also takes values that start with two dashes, which the separate form
            // below leaves alone as options.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !LooksLikeOption(args[i + 1])) {
            // Advances the loop index too, so the value is not read again as an argument.
            value = args[++i];
        }
        // Catches both a missing value and an empty one, as in "--trace=".
        if (value.empty() && !row->value_name.empty())
            return UsageError(std::string(name) + " needs a " + std::string(row->value_name));
        // Keyed by the row's name, so "--fps 30 --fps=60" counts as a repeat. For a repeatable row
        // the failed insert is ignored.
        if (!seen.insert(row->name).second && !row->repeatable)
            return UsageError(std::string(name) + " given more than once");
        if (std::string refusal = row->apply(command.options, value); !refusal.empty())
            return UsageError(std::string(name) + ": " + refusal);
    }
    if (!command.options.records_anything())
        return UsageError("nothing to record: give at least one output option");
    // Two outputs on one file (by any names, links followed) would lose one of them.
    std::vector<std::string> paths = {command.options.trace_path, command.options.audio_path,
                                      command.options.frames_dir, command.options.video_path,
                                      command.options.cast_path};
    // Snapshots are compared with the other outputs and with each other.
    for (const SnapshotRequest& snapshot : command.options.snapshots)
        paths.push_back(snapshot.path);
    std::set<std::string> named;
    for (const std::string& path : paths) {
        // An empty path is an option that was not given; two of them would otherwise pass for the
        // same file.
        if (path.empty()) continue;
        std::string identity;
        try {
            identity = process::OutputIdentity(path);
        } catch (const process::OutputError&) {
            continue;  // a loop of links: the output itself reports it
        }
        if (!named.insert(identity).second) return UsageError(path + " is given to two outputs");
    }
    // Tested by the flag and not by the number, since an explicit --fps 70 equals the default.
    if (command.options.fps_given && !command.options.records_frames())
        return UsageError("--fps applies only to --frames and --video");
    if (command.options.square && !command.options.records_frames())
        return UsageError("--square applies only to --frames and --video");
    // With no video path the format is empty, which never equals Gif, so --square with --frames
    // alone passes.
    if (command.options.square &&
        FormatForPath<VideoFormat>(command.options.video_path) == VideoFormat::Gif)
        return UsageError(
            "--square is not for .gif, whose 256 colours a frame cannot hold the "
            "smoothed edges");
    return command;
}

std::string RecordUsage(std::string_view program_name) {
    std::string usage = "Usage: " + std::string(program_name) + " OUTPUT... [-- SHOW-ARGS...]\n";
    usage += "Runs the show on a virtual clock, as fast as possible, and records it.\n\nOutputs:\n";
    // The first pass finds the widest left column, the second pads every row to it. The widest is
    // "--snapshot MS:FILE" with 10 + 1 + 7 = 18 characters, so resize() only ever adds spaces and
    // cuts nothing off.
    size_t width = 0;
    for (const RecordOptionRow& row : kRecordOptionRows)
        width = std::max(width, row.name.size() + 1 + row.value_name.size());
    for (const RecordOptionRow& row : kRecordOptionRows) {
        std::string left = std::string(row.name);
        if (!row.value_name.empty()) left += " " + std::string(row.value_name);
        left.resize(width, ' ');
        usage += "  " + left + "  " + std::string(row.help) + "\n";
    }
    usage += "\nParameters after -- become the show's own command line (for example /#).\n";
    usage += "--help prints this help; --version, as the sole parameter, the version.\n";
    return usage;
}

}  // namespace record
