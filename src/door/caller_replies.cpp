#include "door/caller_replies.h"

#include <charconv>

#include "terminal/terminal_caps.h"

namespace frontend {

namespace {

// Numbers split by ';' (at most `limit`); false for anything else.
bool Numbers(std::string_view text, std::vector<int>& numbers, size_t limit = 16) {
    numbers.clear();
    while (true) {
        const size_t end = text.find(';');
        const std::string_view field = text.substr(0, end);
        int value = 0;
        const auto [at, status] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || field.size() > 6 || status != std::errc() ||
            at != field.data() + field.size() || numbers.size() == limit)
            return false;
        numbers.push_back(value);
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

int CtermRevision(std::string_view parameters) {
    constexpr std::string_view kCterm = "=67;84;101;114;109";
    if (parameters.substr(0, kCterm.size()) != kCterm) return -1;
    std::vector<int> numbers;
    std::string_view rest = parameters.substr(kCterm.size());
    // Revisions before CTerm wrote its major number answer with the minor alone.
    if (rest.empty() || rest[0] != ';' || !Numbers(rest.substr(1), numbers, 2)) return -1;
    if (numbers.size() == 1) return 1000 + numbers[0];
    return numbers[0] * 1000 + numbers[1];
}

void CallerReplyParser::feed(std::string_view bytes, std::vector<CallerReply>& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::kGround:
                // Typing and pasting: nothing the show reads, only counted.
                if (byte == 0x1B) {
                    state_ = State::kEscape;
                } else {
                    ++keys_;
                }
                break;
            case State::kEscape:
                sequence_.clear();
                overflow_ = false;
                if (byte == '[') {
                    state_ = State::kCsi;
                } else if (byte == ']' || byte == 'P' || byte == '_') {
                    string_kind_ = static_cast<char>(byte);
                    state_ = State::kString;
                } else {
                    state_ = byte == 0x1B ? State::kEscape : State::kGround;
                }
                break;
            case State::kCsi:
                if (byte >= 0x40 && byte <= 0x7E) {
                    if (!overflow_) finish_csi(c, out);
                    state_ = State::kGround;
                } else if (byte == 0x1B) {
                    state_ = State::kEscape;
                } else if (byte < 0x20 || byte > 0x7E) {
                    state_ = State::kGround;
                } else if (sequence_.size() < kMaxSequence) {
                    sequence_ += c;
                } else {
                    overflow_ = true;
                }
                break;
            case State::kString:
                if (byte == 0x07 && string_kind_ == ']') {
                    if (!overflow_) finish_string(out);
                    state_ = State::kGround;
                } else if (byte == 0x1B) {
                    state_ = State::kStringEscape;
                } else if (sequence_.size() < kMaxSequence) {
                    sequence_ += c;
                } else {
                    overflow_ = true;
                }
                break;
            case State::kStringEscape:
                if (byte == '\\') {
                    if (!overflow_) finish_string(out);
                    state_ = State::kGround;
                } else {
                    // ESC starts something new: the string was broken off.
                    state_ = State::kEscape;
                    feed(std::string_view(&c, 1), out);
                }
                break;
        }
    }
}

void CallerReplyParser::finish_csi(char final_byte, std::vector<CallerReply>& out) {
    const std::string_view text = sequence_;
    CallerReply reply;
    std::vector<int> numbers;
    if (final_byte == 'c' && !text.empty() && (text[0] == '?' || text[0] == '=')) {
        reply.kind = CallerReply::Kind::kDeviceAttributes;
        reply.cterm_revision = CtermRevision(text);
        out.push_back(reply);
    } else if (final_byte == 'R' && Numbers(text, numbers) && numbers.size() == 2) {
        reply.kind = CallerReply::Kind::kCursorPosition;
        reply.row = numbers[0];
        reply.column = numbers[1];
        out.push_back(reply);
    } else if (final_byte == 'y' && text.size() > 2 && text[0] == '?' && text.back() == '$' &&
               Numbers(text.substr(1, text.size() - 2), numbers) && numbers.size() == 2) {
        reply.kind = CallerReply::Kind::kModeReport;
        reply.index = numbers[0];
        reply.value = numbers[1];
        out.push_back(reply);
    } else if (final_byte == 'n' && text.substr(0, 7) == "=7;100;" &&
               Numbers(text.substr(7), numbers) && numbers.size() == 1) {
        reply.kind = CallerReply::Kind::kAudioDecoder;
        reply.present = numbers[0] == 1;
        out.push_back(reply);
    }
}

void CallerReplyParser::finish_string(std::vector<CallerReply>& out) {
    const std::string_view text = sequence_;
    CallerReply reply;
    if (string_kind_ == ']') {
        // 4;index;colour
        if (text.substr(0, 2) != "4;") return;
        const size_t separator = text.find(';', 2);
        std::vector<int> numbers;
        if (separator == std::string_view::npos ||
            !Numbers(text.substr(2, separator - 2), numbers, 1) || numbers[0] > 255)
            return;
        reply.text = std::string(text.substr(separator + 1));
        if (!IsRgbColorText(reply.text)) return;
        reply.kind = CallerReply::Kind::kPaletteColor;
        reply.index = numbers[0];
        out.push_back(reply);
    } else if (string_kind_ == 'P') {
        DcsReport report = ParseDcsReport(text);
        if (report.kind == DcsReport::Kind::kNone) return;
        reply.kind = report.kind == DcsReport::Kind::kSgrReport ? CallerReply::Kind::kSgrReport
                                                                : CallerReply::Kind::kCapability;
        reply.text = std::move(report.text);
        reply.present = report.present;
        out.push_back(reply);
    }
}

}  // namespace frontend
