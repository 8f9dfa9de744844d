#pragma once
// The questions put to the terminal at start, and the window in which its answers are
// awaited: long enough for a slow remote link, ended at once by the reply to the device
// attributes query, which terminals answer last, so a local terminal is not kept waiting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_caps.h"

namespace terminal {

// The terminal as the probe uses it.
struct ProbeIo {
    std::function<void(std::string_view)> write;
    // Appends what has arrived, waiting up to wait_ms for the first byte.
    std::function<void(std::string&, int wait_ms)> read;
    std::function<bool()> lost;
};

struct ProbeResult {
    int cursor_row = 0;     // 0 = not reported
    int cursor_column = 0;  // after the UTF-8 test character where it was asked
    SavedPalette palette;
    bool palette_writable = false;  // the write test's colour was read back
    bool direct_color = false;      // the SGR read back kept the colour, or RGB is a capability
    bool synchronized = false;      // DEC mode 2026 is known to the terminal
    bool complete = false;          // the device attributes arrived, so every answer is in
    std::string version;            // XTVERSION's answer, empty where none came
};

// The steady clock in milliseconds: what the reply windows are measured by.
int64_t SteadyNowMs();

// Sends `queries` and collects replies into `replies` until the device attributes arrive
// (terminals answer in order, so the last query's answer means all are in) or the steady
// clock reaches `deadline_ms`; true when they arrived. Bytes typed meanwhile go to on_key.
bool ExchangeQueries(const std::string& queries, ReplyParser& parser, const ProbeIo& io,
                     int64_t deadline_ms, const std::function<void(char)>& on_key,
                     std::vector<TerminalReply>& replies);

// What the replies say, the first cursor report counting.
ProbeResult SummarizeReplies(const std::vector<TerminalReply>& replies);

// Whether the terminal decodes UTF-8: unknown (nullopt) without a cursor report.
std::optional<bool> DecodesUtf8(const ProbeResult& result);

// Sends the queries of `request` and collects replies until the device attributes arrive
// or `window_ms` has passed; bytes typed meanwhile go to on_key. Where the whole palette
// came back in time, the write test follows within the same window.
ProbeResult ProbeTerminal(const ProbeRequest& request, ReplyParser& parser, const ProbeIo& io,
                          int window_ms, const std::function<void(char)>& on_key);

}  // namespace terminal
