#pragma once
// Multitasker cooperation: which host the program runs under (asked once at start-up
// through the hosts' installation checks) and the one releaser object made for it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "multitask/time_slicer.h"
#include "pc/machine.h"

namespace multitask {

// HostKind codes. They do not follow the chain's order: DPMI is asked before
// Concurrent DOS.
inline constexpr uint8_t HostDos = 0;
inline constexpr uint8_t HostOs2 = 1;
inline constexpr uint8_t HostWindows = 2;
inline constexpr uint8_t HostTopView = 3;
inline constexpr uint8_t HostDoubleDos = 4;
inline constexpr uint8_t HostConcurrentDos = 5;
inline constexpr uint8_t HostDpmi = 6;

// Where the releaser's memory comes from: ::operator new storage, or null when the heap
// is full. Tests pass a full heap to reach the 203.
using HeapAllocator = void* (*)(std::size_t bytes);
void* AllocateFromHeap(std::size_t bytes);

class Multitask {
  public:
    explicit Multitask(pc::Machine& machine, HeapAllocator allocate = AllocateFromHeap)
        : machine_(machine), allocate_(allocate) {}

    // Start-up: DetectHost, then Slicer made for HostKind (203 when the heap is full).
    void MultitaskInit();
    // Sets IpxPresent and HostKind; the first host in the chain that answers is taken.
    void DetectHost();
    // Reports "slice", then hands the rest of the time slice to the host.
    void GiveTimeSlice();

    uint8_t HostKind() const { return host_kind_; }
    bool IpxPresent() const { return ipx_present_; }
    TimeSlicer* Slicer() const { return slicer_.get(); }

  private:
    struct SlicerDeleter {
        void operator()(TimeSlicer* slicer) const;
    };

    uint8_t FindHost();
    template <typename Releaser>
    TimeSlicer* CreateOnHeap();

    pc::Machine& machine_;
    HeapAllocator allocate_;
    uint8_t host_kind_ = HostDos;
    bool ipx_present_ = false;
    std::unique_ptr<TimeSlicer, SlicerDeleter> slicer_;
};

}  // namespace multitask
