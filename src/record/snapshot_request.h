#pragma once
// --snapshot MS:FILE: which moment of the show goes to which file, in which format.

#include <cstdint>
#include <string>
#include <string_view>

#include "record/output_format.h"

namespace record {

struct SnapshotRequest {
    int64_t time_ms = 0;
    std::string path;
    SnapshotFormat format = SnapshotFormat::Png;
    bool operator==(const SnapshotRequest&) const = default;
};

// "1500:board.xb"; returns why the text is refused, or an empty text when it is taken.
std::string ParseSnapshotRequest(std::string_view text, SnapshotRequest& request);

}  // namespace record
