/*
 * Latches one failure reason per output; later calls request no second termination.
 */
#include "record/recording_output.h"

#include "pc/machine.h"

namespace record {

void RecordingOutput::stop_show(const std::string& error) {
    if (failed()) return;
    error_ = error;
    show_.request_termination(0);
}

}  // namespace record
