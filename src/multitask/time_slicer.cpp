/*
 * Turns three requests, giving up the slice and entering or leaving critical work, into software
 * interrupts with each host's own codes. Only the base class looks at the IPX flag. Nothing here
 * counts Begin and End calls or reports a failure, so pairing them is up to the caller.
 */
#include "multitask/time_slicer.h"

namespace multitask {

namespace {

// Registers a call does not name go in as zero; the answer is never looked at.
void Call(pc::Machine& machine, uint8_t vector, uint16_t ax, uint16_t bx = 0) {
    pc::Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    machine.Int(vector, regs);
}

}  // namespace

// The IPX interrupt takes its function number in BX, hence the extra argument. Without IPX, the
// same 1680h call goes out as for Windows.
void TimeSlicer::ReleaseTimeSlice(pc::Machine& machine, bool ipx_present) {
    if (ipx_present) {
        Call(machine, pc::kIntIpx, 0x0000, 0x000A);
    } else {
        Call(machine, pc::kIntMultiplex, 0x1680);
    }
}

// Empty bodies let callers bracket critical work without asking which host is running.
void TimeSlicer::BeginCritical(pc::Machine&) {}
void TimeSlicer::EndCritical(pc::Machine&) {}

void WindowsSlicer::ReleaseTimeSlice(pc::Machine& machine, bool) {
    Call(machine, pc::kIntMultiplex, 0x1680);
}
void WindowsSlicer::BeginCritical(pc::Machine& machine) {
    Call(machine, pc::kIntMultiplex, 0x1681);
}
void WindowsSlicer::EndCritical(pc::Machine& machine) {
    Call(machine, pc::kIntMultiplex, 0x1682);
}

void TopViewSlicer::ReleaseTimeSlice(pc::Machine& machine, bool) {
    Call(machine, pc::kIntSystemServices, 0x1000);
}
void TopViewSlicer::BeginCritical(pc::Machine& machine) {
    Call(machine, pc::kIntSystemServices, 0x101B);
}
void TopViewSlicer::EndCritical(pc::Machine& machine) {
    Call(machine, pc::kIntSystemServices, 0x101C);
}

void DoubleDosSlicer::ReleaseTimeSlice(pc::Machine& machine, bool) {
    Call(machine, pc::kIntDos, 0xEE01);
}
void DoubleDosSlicer::BeginCritical(pc::Machine& machine) {
    Call(machine, pc::kIntDos, 0xEA00);
}
void DoubleDosSlicer::EndCritical(pc::Machine& machine) {
    Call(machine, pc::kIntDos, 0xEB00);
}

}  // namespace multitask
