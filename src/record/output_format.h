#pragma once
// Which file format an output path asks for, by its ending in any case: one table for
// every option that names its format by the file name (--audio, --video, --snapshot).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace record {

enum class SoundFormat { Wav };
// .mp4 and .webm go through ffmpeg; .gif and .apng are written here.
enum class VideoFormat { Mp4, WebM, Gif, Apng };
enum class SnapshotFormat { XBin, Ansi, Png };

struct OutputFormatRow {
    std::string_view ending;  // ".mp4", lower case
    std::variant<SoundFormat, VideoFormat, SnapshotFormat> format;
};

inline constexpr std::array<OutputFormatRow, 8> kOutputFormats = {{
    {".wav", SoundFormat::Wav},
    {".mp4", VideoFormat::Mp4},
    {".webm", VideoFormat::WebM},
    {".gif", VideoFormat::Gif},
    {".apng", VideoFormat::Apng},
    {".xb", SnapshotFormat::XBin},
    {".ans", SnapshotFormat::Ansi},
    {".png", SnapshotFormat::Png},
}};

bool EndsWithIgnoringCase(std::string_view text, std::string_view lower_ending);

// The `Format` (SoundFormat, VideoFormat or SnapshotFormat) `path` ends in; none when it
// ends in no ending of that kind.
template <typename Format>
std::optional<Format> FormatForPath(std::string_view path) {
    for (const OutputFormatRow& row : kOutputFormats) {
        const Format* format = std::get_if<Format>(&row.format);
        if (format && EndsWithIgnoringCase(path, row.ending)) return *format;
    }
    return std::nullopt;
}

// The endings of one kind for a message: ".mp4, .webm, .gif or .apng".
template <typename Format>
std::string EndingsText() {
    std::string endings;
    std::string_view last;
    for (const OutputFormatRow& row : kOutputFormats) {
        if (!std::holds_alternative<Format>(row.format)) continue;
        if (!last.empty()) endings += (endings.empty() ? "" : ", ") + std::string(last);
        last = row.ending;
    }
    return endings.empty() ? std::string(last) : endings + " or " + std::string(last);
}

}  // namespace record
