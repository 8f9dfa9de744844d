/*
 * Adds up the show's waits and its closing wait, measured on the machine's clock, and formats the
 * report's timing lines.
 */
#include "process/show_timing.h"

namespace process {

// watching_ is declared last, so the counters are set before the observer is registered.
ShowTiming::ShowTiming(pc::Machine& machine)
    : machine_(machine), watching_(machine_.add_observer(this)) {}

void ShowTiming::on_event(pc::EventReport report) {
    if (report.event == pc::ShowEvent::kMusicFadeOut) closing_start_us_ = machine_.clock().now_us();
    if (report.event == pc::ShowEvent::kMusicStop && closing_start_us_ >= 0) {
        closing_us_ = machine_.clock().now_us() - closing_start_us_;
        // Back to -1, meaning no closing wait is open. A fade at 5,000,000 and a stop at 9,200,000
        // leave closing_us_ at 4,200,000.
        closing_start_us_ = -1;
    }
}

int64_t ShowTiming::nominal_us() const {
    // Cut short in the closing wait: the part that ran.
    const int64_t closing_so_far =
        closing_start_us_ >= 0 ? machine_.clock().now_us() - closing_start_us_ : closing_us_;
    return waits_us_ + closing_so_far;
}

std::string TimingReportLines(int64_t wall_us, int64_t nominal_us, int64_t startup_us) {
    return "wall_us " + std::to_string(wall_us) + "\nnominal_us " + std::to_string(nominal_us) +
           "\nstartup_us " + std::to_string(startup_us) + "\n";
}

}  // namespace process
