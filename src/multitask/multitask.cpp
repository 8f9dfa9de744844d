/*
 * Probes the machine's interrupts for the multitasking host underneath, keeps the result as a host
 * code, and builds one matching releaser object in storage from a replaceable allocator.
 * MultitaskInit has to run before GiveTimeSlice, which forwards to that object along with the IPX
 * flag found by the same probing. OS/2, DPMI and Concurrent DOS get codes of their own but share
 * the default releaser with plain DOS.
 */
#include "multitask/multitask.h"

#include <new>

#include "pc/program_image.h"

namespace multitask {

namespace {

constexpr uint16_t kHeapOverflow = 203;
constexpr uint16_t kObjectNotInitialized = 210;

// One installation check; registers it does not name go in as zero.
pc::Registers Ask(pc::Machine& machine, uint8_t vector, uint16_t ax, uint16_t bx = 0,
                  uint16_t cx = 0, uint16_t dx = 0) {
    pc::Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    return machine.Int(vector, regs);
}

}  // namespace

// The nothrow form reports a full heap as null instead of throwing, which lets CreateOnHeap turn
// it into run-time error 203.
void* AllocateFromHeap(std::size_t bytes) {
    return ::operator new(bytes, std::nothrow);
}

// The object was built by placement new in raw storage, so destruction and release are two steps.
// The virtual destructor makes this right for every derived releaser.
void Multitask::SlicerDeleter::operator()(TimeSlicer* slicer) const {
    slicer->~TimeSlicer();
    ::operator delete(slicer);
}

void Multitask::DetectHost() {
    ipx_present_ = Ask(machine_, pc::kIntMultiplex, 0x7A00).al() == 0xFF;
    host_kind_ = FindHost();
}

uint8_t Multitask::FindHost() {
    // AX coming back unchanged counts as no answer; any other value ends the chain here.
    if (Ask(machine_, pc::kIntMultiplex, 0x4010).ax != 0x4010) return HostOs2;
    // Every answer but 00h and 80h means Windows in enhanced mode, 01h and FFh included.
    if (const uint8_t al = Ask(machine_, pc::kIntMultiplex, 0x1600).al(); al != 0x00 && al != 0x80)
        return HostWindows;
    // Plain DOS sees a request to set the date to year 4445h and refuses it with FFh.
    if (Ask(machine_, pc::kIntDos, 0x2B01, 0, 0x4445, 0x5351).al() != 0xFF) return HostTopView;
    // BX goes in as zero, so a non-zero BX must have been put there by a host.
    if (Ask(machine_, pc::kIntSystemServices, 0x1022, 0x0000).bx != 0) return HostTopView;
    if (Ask(machine_, pc::kIntDos, 0xE400).al() != 0x00) return HostDoubleDos;
    // DH is compared as a signed byte: 5Ah (90) passes, while 00h and 80h (-128) do not.
    if (const pc::Registers dpmi = Ask(machine_, pc::kIntMultiplex, 0x1687);
        dpmi.ax == 0x0000 && static_cast<int8_t>(dpmi.dh()) >= 1)
        return HostDpmi;
    if (const pc::Registers cdos = Ask(machine_, pc::kIntDos, 0x4451);
        !cdos.carry && cdos.ah() == 0x14)
        return HostConcurrentDos;
    return HostDos;
}

template <typename Releaser>
TimeSlicer* Multitask::CreateOnHeap() {
    void* memory = allocate_(sizeof(Releaser));
    if (memory == nullptr) pc::RunError(kHeapOverflow, pc::image::kSlicerHeapOverflow);
    return new (memory) Releaser();
}

void Multitask::MultitaskInit() {
    DetectHost();
    TimeSlicer* slicer = nullptr;
    switch (host_kind_) {
        case HostWindows:
            slicer = CreateOnHeap<WindowsSlicer>();
            break;
        case HostTopView:
            slicer = CreateOnHeap<TopViewSlicer>();
            break;
        case HostDoubleDos:
            slicer = CreateOnHeap<DoubleDosSlicer>();
            break;
        default:
            slicer = CreateOnHeap<TimeSlicer>();
            break;
    }
    slicer_.reset(slicer);
}

void Multitask::GiveTimeSlice() {
    machine_.report_event(pc::ShowEvent::kTimeSlice);
    if (!slicer_) pc::RunError(kObjectNotInitialized, pc::image::kSlicerNotCreated);
    slicer_->ReleaseTimeSlice(machine_, ipx_present_);
}

}  // namespace multitask
