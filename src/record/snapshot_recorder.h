#pragma once
// --snapshot MS:FILE outputs: the screen at MS milliseconds of the show, taken on the
// virtual clock (the blink phases of the VGA frame shown then), written under a staged
// name at once and given its own name when the recording is complete.

#include <memory>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "process/staged_output.h"
#include "record/recording_output.h"
#include "record/snapshot_request.h"

namespace record {

// The file's bytes for the screen `frame` at `time_us`; throws RecordError where the
// format cannot hold it (ANSI with colours of the show's own).
std::vector<uint8_t> EncodeSnapshot(SnapshotFormat format, const pc::Frame& frame, int64_t time_us);

class SnapshotRecorder final : public RecordingOutput, public pc::TimeListener {
  public:
    // Stages every file; throws RecordError when one cannot be made.
    SnapshotRecorder(pc::Machine& machine, std::vector<SnapshotRequest> requests);
    ~SnapshotRecorder() override;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show ended at end_us: a moment at its very end is taken now, one after
    // it is an error; then every file under its name. Throws RecordError.
    void finish(int64_t end_us) override;

  private:
    struct Pending {
        SnapshotRequest request;
        std::unique_ptr<process::StagedOutput> file;
        bool taken = false;
    };
    void take(Pending& snapshot, int64_t now_us);

    pc::Machine& machine_;
    std::vector<Pending> snapshots_;  // in order of time
    size_t next_ = 0;
    pc::Subscription sampling_;
};

}  // namespace record
