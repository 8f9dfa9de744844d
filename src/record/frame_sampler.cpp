/*
 * Writes each recording frame once its time on the virtual clock has come. next_due_us() and
 * run_due() both work out the deadline from next_frame_, which moves on only after every sink has
 * taken the frame, so several overdue frames go out in order in one call.
 */
#include "record/frame_sampler.h"

#include <climits>

#include "pc/frame.h"
#include "picture/vga_timing.h"
#include "record/record_error.h"

namespace record {

FrameSampler::FrameSampler(pc::Machine& machine, int fps, std::vector<FrameSink*> sinks,
                           Failure on_failure, Progress progress)
    : machine_(machine),
      fps_(fps),
      sinks_(std::move(sinks)),
      on_failure_(std::move(on_failure)),
      progress_(std::move(progress)) {
    sampling_ = machine_.add_time_listener(this);
}

FrameSampler::~FrameSampler() = default;

int64_t FrameSampler::next_due_us() const {
    // After a failure the deadline lies at the end of time, so no further frame falls due.
    return failed_ ? INT64_MAX : picture::RecordFrameTimeUs(next_frame_, fps_);
}

void FrameSampler::run_due(int64_t now_us) {
    while (!failed_ && picture::RecordFrameTimeUs(next_frame_, fps_) <= now_us)
        write_frame(next_frame_);
    if (progress_) progress_(now_us);
}

void FrameSampler::catch_up(int64_t end_us) {
    run_due(end_us);
}

void FrameSampler::write_frame(int64_t frame) {
    const int64_t time_us = picture::RecordFrameTimeUs(frame, fps_);
    // Most frames repeat the one before: the picture is drawn again only when it changed.
    const bool changed = cache_.take(machine_.vga(), picture::VgaFrameAt(time_us));
    try {
        for (FrameSink* sink : sinks_) sink->write_frame(frame, cache_.image(), changed);
    } catch (const RecordError& error) {
        // next_frame_ stays put here, so frames_written() leaves out a frame that one sink
        // refused.
        failed_ = true;
        on_failure_(error.what());
        return;
    }
    ++next_frame_;
}

}  // namespace record
