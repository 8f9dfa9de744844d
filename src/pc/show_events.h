#pragma once
// The events the show reports beyond DAC writes, cell stores, waits and its exit: each
// music call, each cursor style, each switch of the break handlers and each time slice.
// One table gives their texts, as the trace writes them and the test hook names them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

enum class ShowEvent : uint8_t {
    kMusicStart,
    kMusicFadeOut,
    kMusicStop,
    kMusicFree,
    kCursorStyle,  // carries the style value passed
    kBreakInstall,
    kBreakRestore,
    kTimeSlice,
};

// One report of an event: `value` is the cursor style for kCursorStyle, 0 otherwise.
struct EventReport {
    ShowEvent event;
    int value = 0;
    bool operator==(const EventReport&) const = default;
};

// "music start", "cursor 3", "slice", ...
std::string EventText(EventReport report);
// The report a text names, written exactly as EventText writes it; none for any other.
std::optional<EventReport> ParseEventText(std::string_view text);

// Watches what the show does, beyond DAC and cell stores (which the VGA reports).
class ShowObserver {
  public:
    virtual ~ShowObserver() = default;
    virtual void on_wait(int /*delay_ms*/) {}
    virtual void on_pause(int /*delay_ms*/) {}
    virtual void on_event(EventReport /*report*/) {}
    virtual void on_exit(int /*code*/) {}
};

}  // namespace pc
