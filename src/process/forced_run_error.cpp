/*
 * Turns the setting into a delay or an event, waits for it through the machine's clock or its
 * event reports, and ends both paths in fail, which does not return.
 */
#include "process/forced_run_error.h"

#include <charconv>

#include "pc/program_image.h"

namespace process {

std::unique_ptr<ForcedRunError> ForcedRunError::from_setting(const char* setting) {
    if (setting == nullptr || *setting == '\0') return nullptr;
    auto hook = std::make_unique<ForcedRunError>();
    const std::string_view text(setting);
    int64_t delay_ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay_ms);
    // Only a whole, non-negative number is a delay: "1500" is one, while "15x" leaves a character
    // over and goes to ParseEventText.
    if (error == std::errc() && end == text.data() + text.size() && delay_ms >= 0) {
        hook->delay_ms_ = delay_ms;
    } else {
        hook->event_ = pc::ParseEventText(text);
    }
    return hook;
}

void ForcedRunError::attach(pc::Machine& machine) {
    events_ = machine.add_observer(this);
    if (delay_ms_) {
        due_us_ = machine.clock().now_us() + *delay_ms_ * 1000;
        clock_ = machine.add_time_listener(this);
    }
}

void ForcedRunError::on_event(pc::EventReport report) {
    if (!fired_ && !delay_ms_ && event_ == report) fail();
}

void ForcedRunError::run_due(int64_t) {
    fail();
}

void ForcedRunError::fail() {
    // Both are changed before RunError, so no later event or due time can fire the hook again.
    fired_ = true;
    due_us_ = INT64_MAX;
    pc::RunError(kForcedRunErrorCode, pc::image::kForcedRunError);
}

}  // namespace process
