#pragma once
// One output of a recording (the trace, the song, the frames, the cast, the snapshots).
// A write that fails during the show keeps its one-line reason and ends the show at its
// next wait: nothing more is worth making, and the recorder reports the reason, drops
// every output and exits with its own code.

#include <cstdint>
#include <string>

namespace pc {
class Machine;
}

namespace record {

class RecordingOutput {
  public:
    virtual ~RecordingOutput() = default;
    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;

    // A write failed during the show (which was then ended); its one-line reason.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // After the show ended at end_us: what is left written, then the output under its
    // name. Throws RecordError.
    virtual void finish(int64_t end_us) = 0;

  protected:
    explicit RecordingOutput(pc::Machine& machine) : show_(machine) {}
    // Keeps the first failure and ends the show.
    void stop_show(const std::string& error);

  private:
    pc::Machine& show_;
    std::string error_;
};

}  // namespace record
