// The recorder's command line: each output's option, the frame rate, the show's own
// parameters after --, the refusals with their one-line reasons, and the usage text.

#include "record/record_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record/frame_recorder.h"
#include "record/output_format.h"

namespace {

using record::ParseRecordCommand;
using record::RecordCommand;

TEST(OutputFormat, ByEndingInAnyCaseAndOnlyAmongItsOwnKind) {
    using record::FormatForPath;
    using record::SnapshotFormat;
    using record::SoundFormat;
    using record::VideoFormat;
    // A path is tried against all three kinds, and an empty optional means that kind must not
    // recognise it.
    struct Case {
        std::string path;
        std::optional<SoundFormat> sound;
        std::optional<VideoFormat> video;
        std::optional<SnapshotFormat> snapshot;
    };
    // Only the last ending counts, so "a.wav.gz" is no sound file, and a dot in a directory name
    // does not disturb. The dot is part of the ending: a file called just "gif" has no format.
    const Case cases[] = {
        {"S.WAV", SoundFormat::Wav, {}, {}},
        {"a.mp4", {}, VideoFormat::Mp4, {}},
        {"dir.x/A.MP4", {}, VideoFormat::Mp4, {}},
        {"a.webm", {}, VideoFormat::WebM, {}},
        {"a.Gif", {}, VideoFormat::Gif, {}},
        {"a.apng", {}, VideoFormat::Apng, {}},
        {"b.xb", {}, {}, SnapshotFormat::XBin},
        {"b.ANS", {}, {}, SnapshotFormat::Ansi},
        {"b.png", {}, {}, SnapshotFormat::Png},
        {"a.mkv", {}, {}, {}},
        {"gif", {}, {}, {}},
        {"", {}, {}, {}},
        {"a.wav.gz", {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatForPath<SoundFormat>(c.path), c.sound) << c.path;
        EXPECT_EQ(FormatForPath<VideoFormat>(c.path), c.video) << c.path;
        EXPECT_EQ(FormatForPath<SnapshotFormat>(c.path), c.snapshot) << c.path;
    }
}

TEST(RecordOptions, AcceptsATraceAndTheShowsParameters) {
    struct Case {
        std::vector<std::string> args;
        std::string trace_path;
        std::vector<std::string> show_args;
    };
    // A value may follow its option or be joined to it with an equals sign. The first -- ends the
    // recorder's own options, and what comes after goes to the show untouched, even another
    // --trace or a second --.
    const Case cases[] = {
        {{"--trace", "out.trace"}, "out.trace", {}},
        {{"--trace=out.trace"}, "out.trace", {}},
        {{"--trace", "t", "--", "/#"}, "t", {"/#"}},
        {{"--trace", "t", "--", "a", "--trace", "--"}, "t", {"a", "--trace", "--"}},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        // Stops the test and prints the parser's reason, since the options mean nothing if the
        // command was refused.
        ASSERT_EQ(command.kind, RecordCommand::Kind::Record) << command.error;
        EXPECT_EQ(command.options.trace_path, c.trace_path);
        EXPECT_EQ(command.options.show_args, c.show_args);
    }
}

TEST(RecordOptions, RefusesWhatItCannotUseWithAOneLineReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The -- is not taken as a file name, so --trace right before it lacks its value, just like
    // one with nothing after the equals sign. Parameters for the show alone are not something to
    // record. Errors must match word for word, because they are what the user sees.
    const Case cases[] = {
        {{"--frobnicate", "x"}, "unknown option '--frobnicate'"},
        {{"--trace=a", "-x"}, "unknown option '-x'"},
        {{"--trace"}, "--trace needs a FILE"},
        {{"--trace="}, "--trace needs a FILE"},
        {{"--trace", "--", "/#"}, "--trace needs a FILE"},
        {{"--trace", "a", "--trace", "b"}, "--trace given more than once"},
        {{"out.trace"}, "unexpected argument 'out.trace' (the show's parameters go after --)"},
        {{}, "nothing to record: give at least one output option"},
        {{"--", "/#"}, "nothing to record: give at least one output option"},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        EXPECT_EQ(command.kind, RecordCommand::Kind::UsageError) << c.error;
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(RecordOptions, HelpWinsAndTheUsageListsEveryOption) {
    // Help is returned even though the options before it would make a valid recording.
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"--trace", "t", "--help"}).kind,
              RecordCommand::Kind::Help);
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"-h"}).kind, RecordCommand::Kind::Help);
    const std::string usage = record::RecordUsage("velvet1-record");
    EXPECT_TRUE(usage.starts_with("Usage: velvet1-record "));
    // Walks the parser's own table, so a row added there is checked here without a change to the
    // test: its name, a space and its value name must appear in the usage text.
    for (const record::RecordOptionRow& row : record::kRecordOptionRows)
        EXPECT_NE(usage.find(std::string(row.name) + " " + std::string(row.value_name)),
                  std::string::npos)
            << row.name;
}

TEST(RecordOptions, PictureOutputsAndTheFrameRate) {
    struct Case {
        std::vector<std::string> args;
        std::string frames_dir, video_path;
        int fps;
    };
    // Without --fps the rate is 70. The options may come in any order and in either form, the file
    // name keeps the case it was typed in, and 1 is the lowest rate accepted.
    const Case cases[] = {
        {{"--frames", "out"}, "out", "", 70},
        {{"--video", "show.mp4", "--fps", "30"}, "", "show.mp4", 30},
        {{"--video=show.WEBM", "--frames=f", "--fps=1"}, "f", "show.WEBM", 1},
        {{"--video", "a.gif", "--trace", "t"}, "", "a.gif", 70},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        ASSERT_EQ(command.kind, RecordCommand::Kind::Record) << command.error;
        EXPECT_EQ(command.options.frames_dir, c.frames_dir);
        EXPECT_EQ(command.options.video_path, c.video_path);
        EXPECT_EQ(command.options.fps, c.fps);
    }
}

// Said only when --fps asked for more than a GIF holds, not for the default rate.
TEST(RecordOptions, TheGifRateIsMentionedOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> args;
        std::string notice;
    };
    // 50 is the limit itself and passes in silence, while 51 is the first rate to be mentioned.
    // The default of 70 is above the limit too but says nothing, so the notice cannot depend on
    // the rate alone. It repeats the file name as typed.
    const Case cases[] = {
        {{"--video", "v.gif"}, ""},
        {{"--video", "v.gif", "--fps", "50"}, ""},
        {{"--video", "v.GIF", "--fps", "51"},
         "v.GIF: a GIF holds at most 50 frames a second; it is made at 50 fps"},
        {{"--video", "v.mp4", "--fps", "240"}, ""},
        {{"--video", "v.apng", "--fps", "240"}, ""},
        {{"--frames", "f", "--fps", "240"}, ""},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        ASSERT_EQ(command.kind, RecordCommand::Kind::Record) << command.error;
        EXPECT_EQ(record::FpsNotice(command.options), c.notice) << c.args[1];
    }
}

TEST(RecordOptions, RefusesBadPictureOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // 0 and 241 lie just outside the accepted range, and a fraction is refused instead of rounded.
    // --fps is not an output, so alone it leaves nothing to record; beside a trace, which has no
    // frames, it is refused for having no use.
    const Case cases[] = {
        {{"--video", "show.avi"}, "--video: FILE must end in .mp4, .webm, .gif or .apng"},
        {{"--video", "mp4"}, "--video: FILE must end in .mp4, .webm, .gif or .apng"},
        {{"--frames", "f", "--fps", "0"}, "--fps: N must be a whole number from 1 to 240"},
        {{"--frames", "f", "--fps", "25.5"}, "--fps: N must be a whole number from 1 to 240"},
        {{"--frames", "f", "--fps", "241"}, "--fps: N must be a whole number from 1 to 240"},
        {{"--fps", "30"}, "nothing to record: give at least one output option"},
        {{"--trace", "t", "--fps", "30"}, "--fps applies only to --frames and --video"},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        EXPECT_EQ(command.kind, RecordCommand::Kind::UsageError) << c.error;
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(RecordOptions, AudioIsAnOutputOfItsOwn) {
    // Sound alone is enough to make a recording, with no trace or picture beside it, and the
    // show's parameters still get through.
    const RecordCommand alone =
        ParseRecordCommand(std::vector<std::string>{"--audio", "s.wav", "--", "/#"});
    ASSERT_EQ(alone.kind, RecordCommand::Kind::Record) << alone.error;
    EXPECT_EQ(alone.options.audio_path, "s.wav");
    EXPECT_TRUE(alone.options.trace_path.empty());
    EXPECT_EQ(alone.options.show_args, std::vector<std::string>{"/#"});
    // Both outputs can be asked for in one run, and neither path may end up in the other's place.
    const RecordCommand both =
        ParseRecordCommand(std::vector<std::string>{"--trace=t", "--audio=s.wav"});
    ASSERT_EQ(both.kind, RecordCommand::Kind::Record) << both.error;
    EXPECT_EQ(both.options.audio_path, "s.wav");
    EXPECT_EQ(both.options.trace_path, "t");
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"--audio"}).error,
              "--audio needs a FILE");
    EXPECT_EQ(
        ParseRecordCommand(std::vector<std::string>{"--audio", "a.wav", "--audio", "b.wav"}).error,
        "--audio given more than once");
    // The ending is checked while parsing, so an unsuitable file is refused before any show is
    // run. Capitals are accepted, as the last check shows.
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"--audio", "song.mp3"}).error,
              "--audio: FILE must end in .wav");
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"--audio", "S.WAV"}).kind,
              RecordCommand::Kind::Record);
}

TEST(RecordOptions, ExportOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    // Only --snapshot may be repeated here; a second --cast is refused. Two outputs must not share
    // a file, whether they are of the same kind or not, and "./a.xb" counts as "a.xb" although the
    // message names it as typed. --square needs frames or a video, but not a GIF, and is a plain
    // switch without a value.
    const Case cases[] = {
        {{"--cast", "a.cast"}, ""},
        {{"--snapshot", "1:a.xb", "--snapshot=2:b.png"}, ""},
        {{"--video", "v.apng", "--square", "--fps", "24"}, ""},
        {{"--frames", "f", "--square"}, ""},
        {{"--snapshot", "a.xb"}, "--snapshot: the value must be MS:FILE, as in 1500:board.xb"},
        {{"--square", "--cast", "a.cast"}, "--square applies only to --frames and --video"},
        {{"--video", "v.gif", "--square"},
         "--square is not for .gif, whose 256 colours a frame cannot hold the smoothed edges"},
        {{"--frames", "f", "--square=yes"}, "--square takes no value"},
        {{"--cast", "a", "--cast", "b"}, "--cast given more than once"},
        {{"--snapshot", "1:a.xb", "--snapshot", "2:./a.xb"}, "./a.xb is given to two outputs"},
        {{"--cast", "x", "--trace", "x"}, "x is given to two outputs"},
    };
    for (const Case& c : cases) {
        // An accepted command is recognised by its empty error, so the same comparison serves both
        // outcomes.
        const RecordCommand command = ParseRecordCommand(c.args);
        EXPECT_EQ(command.error, c.error) << c.args[0];
    }
    const RecordCommand two = ParseRecordCommand(std::vector<std::string>{
        "--snapshot", "1:a.xb", "--snapshot", "2:b.png", "--square", "--frames", "f"});
    // Must hold before the second snapshot is looked at, as indexing a shorter list would be
    // undefined. The requests keep the order of the command line, so b.png comes second.
    ASSERT_EQ(two.options.snapshots.size(), 2u);
    EXPECT_EQ(two.options.snapshots[1].path, "b.png");
    EXPECT_TRUE(two.options.square);
}

}  // namespace
