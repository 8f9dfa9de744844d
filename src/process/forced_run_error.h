#pragma once
// A test hook of the programs (never of the show): VELVET1_TEST_FAIL_AT sends the program
// down its run-time error path at a chosen moment, so that a whole process run can show
// the error report, the music stopped and the terminal given back.
//
// The setting is either an event the show reports, written as in the trace ("music
// start", "slice", "cursor 0"), or a number of milliseconds since the show started. At
// its first occurrence the program stops with run-time error 201 at the hook's own
// address (pc::image::kForcedRunError).

#include <cstdint>
#include <memory>
#include <optional>

#include "pc/machine.h"

namespace process {

inline constexpr char kForcedRunErrorVariable[] = "VELVET1_TEST_FAIL_AT";
inline constexpr uint16_t kForcedRunErrorCode = 201;

class ForcedRunError : public pc::ShowObserver, public pc::TimeListener {
  public:
    // Null when the setting is absent or empty.
    static std::unique_ptr<ForcedRunError> from_setting(const char* setting);

    // Watches the machine's events and clock, until the hook is gone.
    void attach(pc::Machine& machine);

    void on_event(pc::EventReport report) override;
    int64_t next_due_us() const override { return due_us_; }
    void run_due(int64_t now_us) override;

  private:
    [[noreturn]] void fail();

    // The event named; none when the setting names no event the show reports.
    std::optional<pc::EventReport> event_;
    std::optional<int64_t> delay_ms_;
    pc::Subscription events_, clock_;
    int64_t due_us_ = INT64_MAX;
    bool fired_ = false;
};

}  // namespace process
