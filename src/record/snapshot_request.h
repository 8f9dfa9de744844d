#pragma once
// --snapshot MS:FILE: which moment of the show goes to which file, in which format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frontend {

enum class SnapshotFormat { XBin, Ansi, Png };

struct SnapshotRequest {
    int64_t time_ms = 0;
    std::string path;
    SnapshotFormat format = SnapshotFormat::Png;
    bool operator==(const SnapshotRequest&) const = default;
};

// By the file name's ending (.xb, .ans, .png, in any case); none for anything else.
std::optional<SnapshotFormat> SnapshotFormatForPath(std::string_view path);

// "1500:board.xb"; returns why the text is refused, or an empty text when it is taken.
std::string ParseSnapshotRequest(std::string_view text, SnapshotRequest& request);

}  // namespace frontend
