/*
 * Splits the text at its first colon and checks both halves before touching the request, which
 * stays as it was on refusal. A later colon belongs to the path.
 */
#include "record/snapshot_request.h"

#include <charconv>

namespace record {

std::string ParseSnapshotRequest(std::string_view text, SnapshotRequest& request) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return "the value must be MS:FILE, as in 1500:board.xb";
    const std::string_view time = text.substr(0, colon);
    int64_t time_ms = -1;
    const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), time_ms);
    // An overlong number still has all its digits consumed, so 99999999999999999999 is whole and
    // gets its own message, while 12x stops at the x and is not.
    const bool whole = !time.empty() && end == time.data() + time.size();
    if (whole && error == std::errc::result_out_of_range && time[0] != '-')
        return "MS is past the end of any show";
    if (!whole || error != std::errc() || time_ms < 0)
        return "MS must be a whole number of milliseconds from 0 on";
    const std::string_view path = text.substr(colon + 1);
    if (path.empty()) return "FILE is missing after MS:";
    const auto format = FormatForPath<SnapshotFormat>(path);
    if (!format) return "FILE must end in " + EndingsText<SnapshotFormat>();
    request = {time_ms, std::string(path), *format};
    return {};
}

}  // namespace record
