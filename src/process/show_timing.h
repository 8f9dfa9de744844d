#pragma once
// How long a run took against how long the show asks to take, for the live front ends'
// reports: `nominal_us` is what the show's waits, the port's fade pauses and the closing
// wait add up to on the run's own clock (the closing wait counts the seconds of the time
// of day, so its length differs from run to run; it is measured, from MusicFadeOut to
// MusicStop). A run that kept time has wall_us just above nominal_us.

#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace process {

class ShowTiming final : public pc::ShowObserver {
  public:
    explicit ShowTiming(pc::Machine& machine);
    ShowTiming(const ShowTiming&) = delete;
    ShowTiming& operator=(const ShowTiming&) = delete;

    int64_t nominal_us() const;

    void on_wait(int delay_ms) override { waits_us_ += int64_t{delay_ms} * 1000; }
    void on_pause(int delay_ms) override { waits_us_ += int64_t{delay_ms} * 1000; }
    void on_event(pc::EventReport report) override;

  private:
    pc::Machine& machine_;
    int64_t waits_us_ = 0;
    int64_t closing_start_us_ = -1;
    int64_t closing_us_ = 0;
    pc::Subscription watching_;
};

// The report's timing lines: "wall_us N", "nominal_us N" and "startup_us N".
std::string TimingReportLines(int64_t wall_us, int64_t nominal_us, int64_t startup_us);

}  // namespace process
