#pragma once
// Samples the screen for recording: frame k is the machine's screen at virtual time
// k / fps, drawn with the blink phases of the VGA frame shown then, and handed to every
// sink. A sink that fails ends the sampling and is reported through `on_failure`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/vga_timing.h"
#include "record/frame_sink.h"

namespace record {

class FrameSampler final : public pc::TimeListener {
  public:
    using Failure = std::function<void(const std::string& error)>;
    using Progress = std::function<void(int64_t virtual_time_us)>;

    FrameSampler(pc::Machine& machine, int fps, std::vector<FrameSink*> sinks, Failure on_failure,
                 Progress progress = {});
    ~FrameSampler() override;
    FrameSampler(const FrameSampler&) = delete;
    FrameSampler& operator=(const FrameSampler&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show: frames due up to end_us that the show's waits did not reach.
    void catch_up(int64_t end_us);
    int64_t frames_written() const { return next_frame_; }

  private:
    void write_frame(int64_t frame);

    pc::Machine& machine_;
    int fps_;
    std::vector<FrameSink*> sinks_;
    Failure on_failure_;
    Progress progress_;
    int64_t next_frame_ = 0;
    bool failed_ = false;
    picture::RenderCache cache_{picture::RenderCache::Kind::kImage};
    pc::Subscription sampling_;
};

}  // namespace record
