/*
 * Routes text to the console or DOS sink according to target_, and keeps a failure as a pending
 * number instead of throwing. A later failure overwrites an earlier one, and success does not
 * clear it.
 */
#include "pc/standard_output.h"

namespace pc {

namespace {
constexpr int kFileNotOpen = 103;
constexpr int kFileNotOpenForOutput = 105;
constexpr int kFileNotAssigned = 102;
}  // namespace

void StandardOutput::Close() {
    if (target_ == Target::Closed) {
        io_result_ = kFileNotOpen;
        return;
    }
    target_ = Target::Closed;
}

void StandardOutput::Assign(std::string_view file_name) {
    // Any other name clears the flag, so the next Rewrite fails with 102 and leaves the target as
    // it was.
    assigned_to_dos_ = file_name.empty();
}

void StandardOutput::Rewrite() {
    if (!assigned_to_dos_) {
        io_result_ = kFileNotAssigned;
        return;
    }
    target_ = Target::DosHandle;
}

void StandardOutput::emit(std::string_view bytes) {
    switch (target_) {
        case Target::Console:
            // Without a sink the bytes are dropped and no error is set.
            if (console_sink_) console_sink_(bytes);
            break;
        case Target::DosHandle:
            if (dos_sink_) dos_sink_(bytes);
            break;
        case Target::Closed:
            io_result_ = kFileNotOpenForOutput;
            break;
    }
}

void StandardOutput::Write(std::string_view text) {
    emit(text);
}

void StandardOutput::WriteLn(std::string_view text) {
    emit(text);
    emit("\r\n");
}

int StandardOutput::IOResult() {
    const int result = io_result_;
    io_result_ = 0;
    return result;
}

}  // namespace pc
