#pragma once
// The releasers: one class per kind of host, each giving the rest of the time slice
// back (and asking for no task switch around critical work) through that host's service.
//
// The objects carry nothing but their type. What the PC program reached as globals, the
// interrupt service and IpxPresent, comes in with each call; IpxPresent is read at every
// release, not once at creation.

#include "pc/machine.h"

namespace multitask {

class TimeSlicer {
  public:
    TimeSlicer() = default;
    TimeSlicer(const TimeSlicer&) = delete;
    TimeSlicer& operator=(const TimeSlicer&) = delete;

    // The default releaser: the IPX driver's relinquish call when it is there, else the
    // virtual machine's release call. No critical sections.
    virtual void ReleaseTimeSlice(pc::Machine& machine, bool ipx_present);
    virtual void BeginCritical(pc::Machine& machine);
    virtual void EndCritical(pc::Machine& machine);
    virtual ~TimeSlicer() = default;
};

// Windows enhanced mode, int 2Fh AX = 1680h/1681h/1682h, whatever IpxPresent says.
class WindowsSlicer : public TimeSlicer {
  public:
    void ReleaseTimeSlice(pc::Machine& machine, bool ipx_present) override;
    void BeginCritical(pc::Machine& machine) override;
    void EndCritical(pc::Machine& machine) override;
};

// DESQview and other TopView hosts, int 15h AX = 1000h/101Bh/101Ch.
class TopViewSlicer : public TimeSlicer {
  public:
    void ReleaseTimeSlice(pc::Machine& machine, bool ipx_present) override;
    void BeginCritical(pc::Machine& machine) override;
    void EndCritical(pc::Machine& machine) override;
};

// DoubleDOS, int 21h AH = EEh (one 55 ms slice given away), EAh and EBh.
class DoubleDosSlicer : public TimeSlicer {
  public:
    void ReleaseTimeSlice(pc::Machine& machine, bool ipx_present) override;
    void BeginCritical(pc::Machine& machine) override;
    void EndCritical(pc::Machine& machine) override;
};

}  // namespace multitask
