#include "terminal/terminal_probe.h"

#include <chrono>

namespace frontend {

namespace {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// DECRQM states 1-3: the mode exists (set, reset, set for good); 0 unknown, 4 fixed off.
bool ModeUsable(int state) {
    return state >= 1 && state <= 3;
}

}  // namespace

ProbeResult SummarizeReplies(const std::vector<TerminalReply>& replies) {
    ProbeResult result;
    for (const TerminalReply& reply : replies) {
        switch (reply.kind) {
            case TerminalReply::Kind::kCursorPosition:
                if (result.cursor_row == 0) result.cursor_row = reply.row;
                break;
            case TerminalReply::Kind::kPaletteColor:
                result.palette.color_texts[reply.index] = reply.color_text;
                break;
            case TerminalReply::Kind::kSgrReport:
                if (SgrReportHasProbeColor(reply.text)) result.direct_color = true;
                break;
            case TerminalReply::Kind::kCapability:
                if (reply.text == "RGB" && reply.present) result.direct_color = true;
                break;
            case TerminalReply::Kind::kModeReport:
                if (reply.index == 2026) result.synchronized = ModeUsable(reply.value);
                break;
            case TerminalReply::Kind::kDeviceAttributes:
                result.complete = true;
                break;
            case TerminalReply::Kind::kKey:
                break;
        }
    }
    return result;
}

ProbeResult ProbeTerminal(const ProbeRequest& request, ReplyParser& parser, const ProbeIo& io,
                          int window_ms, const std::function<void(char)>& on_key) {
    io.write(StartQueries(request));
    std::vector<TerminalReply> replies;
    const int64_t deadline_ms = SteadyNowMs() + window_ms;
    std::string input;
    bool answered = false;
    while (!answered) {
        const int64_t left_ms = deadline_ms - SteadyNowMs();
        if (left_ms <= 0 || io.lost()) break;
        input.clear();
        io.read(input, static_cast<int>(left_ms));
        const size_t first_new = replies.size();
        parser.feed(input, replies);
        for (size_t i = first_new; i < replies.size(); ++i) {
            if (replies[i].kind == TerminalReply::Kind::kKey && on_key) on_key(replies[i].key);
            // Terminals answer in order, so the last query's answer means all are in.
            if (replies[i].kind == TerminalReply::Kind::kDeviceAttributes) answered = true;
        }
    }
    return SummarizeReplies(replies);
}

}  // namespace frontend
