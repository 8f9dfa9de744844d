/*
 * Puts questions to the terminal and boils the answers down to one ProbeResult. ProbeTerminal
 * fixes a deadline, ExchangeQueries sends the queries and feeds what arrives through the caller's
 * parser, and SummarizeReplies folds the collected replies into the result. A second exchange, the
 * palette write test, runs only after a complete first one and spends what is left of the same
 * window.
 */
#include "terminal/terminal_probe.h"

#include <chrono>

namespace terminal {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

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
                // Row 0 doubles as "none seen yet", so row and column stay a pair from the same
                // report.
                if (result.cursor_row == 0) {
                    result.cursor_row = reply.row;
                    result.cursor_column = reply.column;
                }
                break;
            case TerminalReply::Kind::kPaletteColor:
                result.palette.color_texts[reply.index] = reply.color_text;
                break;
            case TerminalReply::Kind::kSgrReport:
                if (SgrReportHasProbeColor(reply.text)) result.direct_color = true;
                break;
            case TerminalReply::Kind::kCapability:
                // A reply can name a capability and still deny it, hence the check of present.
                if ((reply.text == "RGB" || reply.text == "Tc") && reply.present)
                    result.direct_color = true;
                break;
            case TerminalReply::Kind::kModeReport:
                if (reply.index == 2026) result.synchronized = ModeUsable(reply.value);
                break;
            case TerminalReply::Kind::kDeviceAttributes:
                result.complete = true;
                break;
            case TerminalReply::Kind::kVersion:
                result.version = reply.text;
                break;
            // Keys were already handed to on_key during the exchange, and the audio answers have
            // no field in the result.
            case TerminalReply::Kind::kAudioDecoder:
            case TerminalReply::Kind::kAudioFormat:
            case TerminalReply::Kind::kAudioChannel:
            case TerminalReply::Kind::kKey:
                break;
        }
    }
    return result;
}

std::optional<bool> DecodesUtf8(const ProbeResult& result) {
    if (result.cursor_row == 0) return std::nullopt;
    return result.cursor_column == kUtf8ProbeColumn;
}

bool ExchangeQueries(const std::string& queries, ReplyParser& parser, const ProbeIo& io,
                     int64_t deadline_ms, const std::function<void(char)>& on_key,
                     std::vector<TerminalReply>& replies) {
    io.write(queries);
    std::string input;
    for (;;) {
        // Recomputed each round, so input trickling in cannot stretch the window: with a deadline
        // of 1000 and the clock at 940, this read waits at most 60 ms.
        const int64_t left_ms = deadline_ms - SteadyNowMs();
        if (left_ms <= 0 || io.lost()) return false;
        input.clear();
        io.read(input, static_cast<int>(left_ms));
        // The vector keeps growing over the rounds; starting at the new part delivers each key
        // once.
        const size_t first_new = replies.size();
        parser.feed(input, replies);
        bool answered = false;
        for (size_t i = first_new; i < replies.size(); ++i) {
            if (replies[i].kind == TerminalReply::Kind::kKey && on_key) on_key(replies[i].key);
            // Terminals answer in order, so the last query's answer means all are in.
            if (replies[i].kind == TerminalReply::Kind::kDeviceAttributes) answered = true;
        }
        // Checked after the scan, so keys that arrived in the same read behind the answer still
        // reach on_key.
        if (answered) return true;
    }
}

ProbeResult ProbeTerminal(const ProbeRequest& request, ReplyParser& parser, const ProbeIo& io,
                          int window_ms, const std::function<void(char)>& on_key) {
    const int64_t deadline_ms = SteadyNowMs() + window_ms;
    std::vector<TerminalReply> replies;
    const bool answered =
        ExchangeQueries(StartQueries(request), parser, io, deadline_ms, on_key, replies);
    ProbeResult result = SummarizeReplies(replies);
    result.complete = answered;
    if (!request.palette || !answered || !result.palette.complete()) return result;

    // Some terminals answer palette queries and ignore palette writes (konsole): only a
    // write read back as written makes palette mode worth choosing.
    const std::string& original = result.palette.color_texts[kPaletteProbeEntry];
    // Kept apart from the first replies, which hold the original colour under the same index.
    std::vector<TerminalReply> written;
    ExchangeQueries(PaletteWriteQueries(original), parser, io, deadline_ms, on_key, written);
    // Sent even when the exchange timed out, since the write may have taken effect without an
    // answer.
    io.write(PaletteRestoreEntry(original));
    // With no matching reply palette_writable stays false.
    for (const TerminalReply& reply : written)
        if (reply.kind == TerminalReply::Kind::kPaletteColor && reply.index == kPaletteProbeEntry)
            result.palette_writable =
                SameColorText(reply.color_text, PaletteProbeColorText(original));
    return result;
}

}  // namespace terminal
