/*
 * Prints a report at exit after a run-time error and switches the Ctrl-C and Ctrl-Break vectors
 * during the show. InstallErrorReport has to run first: SetBreakHandlers(true) puts back the
 * vectors it saved, and ErrorReport ends by putting back the exit hook it saved. Whether a report
 * appears depends on the error address, not on the exit code.
 */
#include "runtime/error_report.h"

#include "pc/program_image.h"
#include "runtime/formatting.h"

namespace runtime {

namespace {

constexpr uint16_t kRangeCheckError = 201;

struct CodeMessage {
    uint8_t code;
    const char* message;
};

// Sorted by code, with gaps. ErrorMessage searches from the start, so the order is for readers
// only, but a code entered twice would give the first text.
constexpr CodeMessage kMessages[] = {
    {0, "Successful"},
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector Not Found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
};

// A 16-bit value is never negative as int32_t, so there is no minus sign and at most four digits:
// 0x1A gives "001A".
std::string Hex4(uint16_t value) {
    return UpperStr(HexStr(value, 4));
}

}  // namespace

// Code 7, for instance, lies in a gap and gives "UNKNOWN". The parameter is 8 bits wide, so
// callers must check the range before narrowing.
std::string ErrorMessage(uint8_t code) {
    for (const CodeMessage& entry : kMessages)
        if (entry.code == code) return entry.message;
    return "UNKNOWN";
}

pc::FarPtr ErrorReportModule::NullBreakHandlerAddress() {
    return machine_.vectors().register_handler("runtime.null_break", NullBreakHandler);
}

// Call it once, before SetBreakHandlers(false). Later it would save the null handler as the
// vectors to restore, and a second call would save ErrorReport's own hook as the earlier one. The
// hook captures this, so the module must live until the exit has run.
void ErrorReportModule::InstallErrorReport() {
    saved_ctrl_c_vector_ = pc::DosGetVector(machine_, pc::kIntCtrlC);
    saved_ctrl_break_vector_ = pc::DosGetVector(machine_, pc::kIntCtrlBreak);
    pc::ExitMachinery& exit = machine_.exit();
    saved_exit_hook_ = std::move(exit.exit_proc);
    exit.exit_proc = [this] { ErrorReport(); };
}

void ErrorReportModule::SetBreakHandlers(bool restore) {
    machine_.report_event(restore ? pc::ShowEvent::kBreakRestore : pc::ShowEvent::kBreakInstall);
    // A key pressed before the switch belongs to the handler in place when it was
    // pressed, as the keyboard interrupt would have delivered it on the PC.
    machine_.deliver_async_events();
    if (restore) {
        pc::DosSetVector(machine_, pc::kIntCtrlC, saved_ctrl_c_vector_);
        pc::DosSetVector(machine_, pc::kIntCtrlBreak, saved_ctrl_break_vector_);
    } else {
        const pc::FarPtr null_handler = NullBreakHandlerAddress();
        pc::DosSetVector(machine_, pc::kIntCtrlC, null_handler);
        pc::DosSetVector(machine_, pc::kIntCtrlBreak, null_handler);
    }
}

// The I/O check the run time makes after each line of output.
void ErrorReportModule::WriteReportLine(const std::string& line) {
    // The result is checked after every line, so a failed write raises a run-time error with the
    // I/O code as its number.
    pc::StandardOutput& output = machine_.exit().output;
    output.WriteLn(line);
    if (const int io_result = output.IOResult(); io_result != 0)
        pc::RunError(static_cast<uint16_t>(io_result), pc::image::kErrorReportWrite);
}

void ErrorReportModule::ErrorReport() {
    pc::ExitMachinery& exit = machine_.exit();
    // From here on the output goes to DOS's standard output, not the console's screen;
    // an error from closing a file that was not open is dropped.
    exit.output.Close();
    exit.output.Assign("");
    exit.output.Rewrite();
    exit.output.IOResult();
    // A nil address means an exit without a run-time error: nothing is printed, even if the exit
    // code is not zero.
    if (!exit.error_address.is_nil()) {
        // Checked before the cast below, which would turn 256 into 0 and report it as
        // "Successful".
        if (exit.exit_code < 0 || exit.exit_code > 255)
            pc::RunError(kRangeCheckError, pc::image::kErrorMessageRange);
        const uint8_t code = static_cast<uint8_t>(exit.exit_code);
        WriteReportLine("");
        WriteReportLine("*********** A Run-time error has occurred! *************");
        WriteReportLine("Error Code    : " + IntStr(exit.exit_code) + " (" + ErrorMessage(code) +
                        ")");
        WriteReportLine("Address       : " + Hex4(exit.error_address.segment) + ":" +
                        Hex4(exit.error_address.offset));
        WriteReportLine("********* Please report this to the authors! ***********");
        // Clears the error once it is reported, so that whatever runs later in the exit finds none
        // pending.
        exit.error_address = pc::FarPtr{};
    }
    // Hands the exit hook back to whatever InstallErrorReport found there, which may be empty.
    exit.exit_proc = std::move(saved_exit_hook_);
}

}  // namespace runtime
