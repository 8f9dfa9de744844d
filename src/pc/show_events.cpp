#include "pc/show_events.h"

#include <charconv>
#include <iterator>

namespace pc {

namespace {

struct EventName {
    ShowEvent event;
    std::string_view text;
    bool has_value;  // the text is followed by a space and the value in decimal
};

constexpr EventName kEventNames[] = {
    {ShowEvent::kMusicStart, "music start", false},
    {ShowEvent::kMusicFadeOut, "music fadeout", false},
    {ShowEvent::kMusicStop, "music stop", false},
    {ShowEvent::kMusicFree, "music free", false},
    {ShowEvent::kCursorStyle, "cursor", true},
    {ShowEvent::kBreakInstall, "break install", false},
    {ShowEvent::kBreakRestore, "break restore", false},
    {ShowEvent::kTimeSlice, "slice", false},
};

// The table lists the events in their enum's order, so an event is its own index.
constexpr bool InEnumOrder() {
    for (size_t i = 0; i < std::size(kEventNames); ++i)
        if (static_cast<size_t>(kEventNames[i].event) != i) return false;
    return std::size(kEventNames) == static_cast<size_t>(ShowEvent::kTimeSlice) + 1;
}
static_assert(InEnumOrder());

const EventName& NameOf(ShowEvent event) {
    return kEventNames[static_cast<size_t>(event)];
}

}  // namespace

std::string EventText(EventReport report) {
    const EventName& name = NameOf(report.event);
    std::string text(name.text);
    if (name.has_value) text += " " + std::to_string(report.value);
    return text;
}

std::optional<EventReport> ParseEventText(std::string_view text) {
    for (const EventName& name : kEventNames) {
        if (!name.has_value) {
            if (text == name.text) return EventReport{name.event};
            continue;
        }
        if (!text.starts_with(name.text) || text.size() <= name.text.size() + 1 ||
            text[name.text.size()] != ' ')
            continue;
        const std::string_view digits = text.substr(name.text.size() + 1);
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        const EventReport report{name.event, value};
        // Only the one spelling EventText gives: no sign, no leading zeros.
        if (error == std::errc() && end == digits.data() + digits.size() && value >= 0 &&
            EventText(report) == text)
            return report;
    }
    return std::nullopt;
}

}  // namespace pc
