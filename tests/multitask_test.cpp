/*
 * Runs host detection and the giving of time slices against scripted hosts, which answer chosen
 * interrupts and record the calls they get. The replies decide which host is found; the tests then
 * compare the host kind, the IPX flag, the class of the slicer and the exact interrupts it makes.
 * MultitaskInit detects the host and creates the slicer, so it has to run before a slice is given.
 * The last two tests use the machine alone and show that an unanswered release call takes time up
 * to the next tick, while an answered one takes none.
 */
#include "multitask/multitask.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "pc/program_image.h"
#include "scripted_host.h"

namespace {

using testing_support::ScriptedHost;
using testing_support::ScriptedReply;

// Replies of the hosts, each to its own installation check.
const ScriptedReply kIpx{0x2F, 0x7A00, 0x7AFF, 0, 0};
// The fields are the interrupt and the ax it replies to, then the ax, bx and dx it returns and,
// optionally, the carry flag. Here ax = 0000h is the answer, where a machine without this host
// would leave 4010h.
const ScriptedReply kOs2{0x2F, 0x4010, 0x0000, 0, 0};
// The answer is in AL alone and AH stays 16h, so Windows(0x00) equals the reply of a machine
// without Windows.
ScriptedReply Windows(uint8_t al) {
    return {0x2F, 0x1600, uint16_t(0x1600 | al), 0, 0};
}
// AL = 00h accepts the date that plain DOS refuses with AL = FFh, and that difference is the sign
// of the host.
const ScriptedReply kDesqview{0x21, 0x2B01, 0x2B00, 0, 0};
const ScriptedReply kTopView{0x15, 0x1022, 0x1022, 0x0001, 0};
const ScriptedReply kDoubleDos{0x21, 0xE400, 0xE401, 0, 0};
// The version is in DH and DL is fixed, so Dpmi(1) returns dx = 015Ah and the cases differ in DH
// only.
ScriptedReply Dpmi(uint8_t major) {
    return {0x2F, 0x1687, 0x0000, 0x0001, uint16_t(major << 8 | 0x5A)};
}
// Both AH and carry are parameters because the check needs both: 14h with carry clear is the host,
// but 15h, or 14h with carry set, is not.
ScriptedReply ConcurrentDos(uint8_t ah, bool carry) {
    return {0x21, 0x4451, uint16_t(ah << 8 | 0x32), 0, 0, carry};
}

enum class Releaser { Plain, Windows, TopView, DoubleDos };

// typeid of the object behind the pointer gives its real class, and the comparison is exact, so a
// derived slicer is not taken for the plain one. The pointer must not be null, or typeid throws
// std::bad_typeid.
Releaser ClassOf(const multitask::TimeSlicer* slicer) {
    if (typeid(*slicer) == typeid(multitask::WindowsSlicer)) return Releaser::Windows;
    if (typeid(*slicer) == typeid(multitask::TopViewSlicer)) return Releaser::TopView;
    if (typeid(*slicer) == typeid(multitask::DoubleDosSlicer)) return Releaser::DoubleDos;
    // A class that is none of the four is reported as a failure here, though the function still
    // returns Plain.
    EXPECT_EQ(typeid(*slicer), typeid(multitask::TimeSlicer));
    return Releaser::Plain;
}

struct HostCase {
    const char* name;
    std::vector<ScriptedReply> replies;
    uint8_t host_kind;
    bool ipx_present;
    Releaser releaser;
};

TEST(DetectHost, TheFirstHostInTheChainThatAnswersIsTaken) {
    using namespace multitask;
    // In the cases named "before", the replies are listed with the later host first, so the order
    // of the checks decides and not the order of the script. DH of the DPMI reply counts as signed
    // and must be above 0: 1 and 127 pass, while 0 and 80h, which is -128, do not, and the chain
    // goes on. IPX is a flag beside the host kind and does not stop the chain.
    const HostCase cases[] = {
        {"plain DOS", {}, HostDos, false, Releaser::Plain},
        {"IPX alone", {kIpx}, HostDos, true, Releaser::Plain},
        {"OS/2", {kOs2}, HostOs2, false, Releaser::Plain},
        {"Windows 3.1", {Windows(0x03)}, HostWindows, false, Releaser::Windows},
        {"Windows AL=01h", {Windows(0x01)}, HostWindows, false, Releaser::Windows},
        {"Windows AL=FFh", {Windows(0xFF)}, HostWindows, false, Releaser::Windows},
        {"AL=00h is not Windows",
         {Windows(0x00), kDoubleDos},
         HostDoubleDos,
         false,
         Releaser::DoubleDos},
        {"AL=80h is not Windows", {Windows(0x80)}, HostDos, false, Releaser::Plain},
        {"DESQview", {kDesqview}, HostTopView, false, Releaser::TopView},
        {"TopView interface", {kTopView}, HostTopView, false, Releaser::TopView},
        {"DoubleDOS", {kDoubleDos}, HostDoubleDos, false, Releaser::DoubleDos},
        {"DPMI 1.0", {Dpmi(1)}, HostDpmi, false, Releaser::Plain},
        {"DPMI 127", {Dpmi(0x7F)}, HostDpmi, false, Releaser::Plain},
        {"DPMI version 0",
         {Dpmi(0), ConcurrentDos(0x14, false)},
         HostConcurrentDos,
         false,
         Releaser::Plain},
        {"DPMI DH negative", {Dpmi(0x80)}, HostDos, false, Releaser::Plain},
        {"Concurrent DOS", {ConcurrentDos(0x14, false)}, HostConcurrentDos, false, Releaser::Plain},
        {"carry clear, AH 15h", {ConcurrentDos(0x15, false)}, HostDos, false, Releaser::Plain},
        {"AH 14h, carry set", {ConcurrentDos(0x14, true)}, HostDos, false, Releaser::Plain},
        {"OS/2 before Windows", {Windows(0x03), kOs2}, HostOs2, false, Releaser::Plain},
        {"Windows before DESQview",
         {kDesqview, Windows(0x03)},
         HostWindows,
         false,
         Releaser::Windows},
        {"DESQview before DoubleDOS",
         {kDoubleDos, kDesqview},
         HostTopView,
         false,
         Releaser::TopView},
        {"TopView before DoubleDOS", {kDoubleDos, kTopView}, HostTopView, false, Releaser::TopView},
        {"DoubleDOS before DPMI", {Dpmi(1), kDoubleDos}, HostDoubleDos, false, Releaser::DoubleDos},
        {"DPMI before Concurrent DOS",
         {ConcurrentDos(0x14, false), Dpmi(1)},
         HostDpmi,
         false,
         Releaser::Plain},
        {"Windows with IPX", {kIpx, Windows(0x03)}, HostWindows, true, Releaser::Windows},
        {"every host",
         {kIpx, kOs2, Windows(3), kDesqview, kTopView, kDoubleDos, Dpmi(1)},
         HostOs2,
         true,
         Releaser::Plain},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        ScriptedHost host(c.replies);
        machine.set_host(&host);
        Multitask multitask(machine);
        multitask.MultitaskInit();
        EXPECT_EQ(multitask.HostKind(), c.host_kind);
        EXPECT_EQ(multitask.IpxPresent(), c.ipx_present);
        // ASSERT and not EXPECT, because ClassOf looks at the object behind this pointer.
        ASSERT_NE(multitask.Slicer(), nullptr);
        EXPECT_EQ(ClassOf(multitask.Slicer()), c.releaser);
    }
}

TEST(DetectHost, AsksTheChecksInOrderWithTheirRegisters) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ScriptedHost host;
    machine.set_host(&host);
    multitask::Multitask multitask(machine);
    multitask.DetectHost();
    // The host has no replies, so every check goes unanswered and the chain runs to its end. The
    // unused registers are expected as zero; the date check is the one call that sets cx and dx.
    EXPECT_EQ(host.calls, (std::vector<std::string>{
                              "int 2F ax=7A00 bx=0000 cx=0000 dx=0000",
                              "int 2F ax=4010 bx=0000 cx=0000 dx=0000",
                              "int 2F ax=1600 bx=0000 cx=0000 dx=0000",
                              "int 21 ax=2B01 bx=0000 cx=4445 dx=5351",
                              "int 15 ax=1022 bx=0000 cx=0000 dx=0000",
                              "int 21 ax=E400 bx=0000 cx=0000 dx=0000",
                              "int 2F ax=1687 bx=0000 cx=0000 dx=0000",
                              "int 21 ax=4451 bx=0000 cx=0000 dx=0000",
                          }));

    // The chain stops at the first host that answers.
    ScriptedHost windows({Windows(0x03)});
    machine.set_host(&windows);
    multitask.DetectHost();
    // IPX and OS/2 are asked before Windows, which makes Windows the third and last call. The same
    // Multitask object is used again, so detection can be repeated after the host has changed.
    EXPECT_EQ(windows.calls.size(), 3u);
}

TEST(DetectHost, OnAModernMachineFindsPlainDosWithoutIpx) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    multitask::Multitask multitask(machine);
    multitask.MultitaskInit();
    EXPECT_EQ(multitask.HostKind(), multitask::HostDos);
    EXPECT_FALSE(multitask.IpxPresent());
    EXPECT_EQ(ClassOf(multitask.Slicer()), Releaser::Plain);
}

struct ReleaserCase {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::string release, begin, end;  // the interrupt each operation makes; empty for none
};

TEST(TimeSlicer, EachReleaserCallsItsHostsService) {
    const std::string k2F1680 = "int 2F ax=1680 bx=0000 cx=0000 dx=0000";
    const std::string kIpxRelinquish = "int 7A ax=0000 bx=000A cx=0000 dx=0000";
    // IPX changes the release call where the plain slicer is in use: OS/2 or DPMI with IPX goes to
    // int 7Ah. Windows and DoubleDOS have slicers of their own and keep their own call, even with
    // IPX present. The plain slicer makes no call at the start or end of a critical section.
    const ReleaserCase cases[] = {
        {"plain DOS", {}, k2F1680, "", ""},
        {"plain DOS with IPX", {kIpx}, kIpxRelinquish, "", ""},
        {"OS/2", {kOs2}, k2F1680, "", ""},
        {"OS/2 with IPX", {kIpx, kOs2}, kIpxRelinquish, "", ""},
        {"Concurrent DOS", {ConcurrentDos(0x14, false)}, k2F1680, "", ""},
        {"DPMI with IPX", {kIpx, Dpmi(1)}, kIpxRelinquish, "", ""},
        {"Windows",
         {Windows(3)},
         k2F1680,
         "int 2F ax=1681 bx=0000 cx=0000 dx=0000",
         "int 2F ax=1682 bx=0000 cx=0000 dx=0000"},
        {"Windows with IPX",
         {kIpx, Windows(3)},
         k2F1680,
         "int 2F ax=1681 bx=0000 cx=0000 dx=0000",
         "int 2F ax=1682 bx=0000 cx=0000 dx=0000"},
        {"TopView",
         {kTopView},
         "int 15 ax=1000 bx=0000 cx=0000 dx=0000",
         "int 15 ax=101B bx=0000 cx=0000 dx=0000",
         "int 15 ax=101C bx=0000 cx=0000 dx=0000"},
        {"DoubleDOS with IPX",
         {kIpx, kDoubleDos},
         "int 21 ax=EE01 bx=0000 cx=0000 dx=0000",
         "int 21 ax=EA00 bx=0000 cx=0000 dx=0000",
         "int 21 ax=EB00 bx=0000 cx=0000 dx=0000"},
    };
    for (const ReleaserCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        ScriptedHost host(c.replies);
        machine.set_host(&host);
        multitask::Multitask multitask(machine);
        multitask.MultitaskInit();
        multitask::TimeSlicer& slicer = *multitask.Slicer();
        // Runs one operation and returns the interrupt it made, or an empty string for none. The
        // log is cleared first because it still holds the calls of the detection or of the
        // operation before; more than one call is a failure.
        const auto made_by = [&](auto operation) {
            host.calls.clear();
            operation();
            EXPECT_LE(host.calls.size(), 1u);
            return host.calls.empty() ? std::string() : host.calls.front();
        };
        // The release goes through GiveTimeSlice, so that the IPX flag found by the detection
        // takes part in the choice; the critical section calls go straight to the slicer.
        EXPECT_EQ(made_by([&] { multitask.GiveTimeSlice(); }), c.release);
        EXPECT_EQ(made_by([&] { slicer.BeginCritical(machine); }), c.begin);
        EXPECT_EQ(made_by([&] { slicer.EndCritical(machine); }), c.end);
    }
}

TEST(TimeSlicer, PlainReleaserLooksAtIpxPresentOnEveryCall) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ScriptedHost host;
    machine.set_host(&host);
    // A slicer made by hand, without detection. The flag comes in with each call, so true and then
    // false must give the IPX call and then int 2Fh, with nothing remembered in between.
    multitask::TimeSlicer slicer;
    slicer.ReleaseTimeSlice(machine, true);
    slicer.ReleaseTimeSlice(machine, false);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"int 7A ax=0000 bx=000A cx=0000 dx=0000",
                                                    "int 2F ax=1680 bx=0000 cx=0000 dx=0000"}));
}

// Writes its events into a vector that belongs to someone else and must outlive it. Given the call
// log of a ScriptedHost, it puts events and interrupts into one list in the order they happen.
struct EventLog : pc::ShowObserver {
    std::vector<std::string>* lines;
    explicit EventLog(std::vector<std::string>* into) : lines(into) {}
    void on_event(pc::EventReport event) override { lines->push_back(pc::EventText(event)); }
};

TEST(GiveTimeSlice, ReportsEachSliceThenReleasesAndKeepsNoState) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ScriptedHost host;
    machine.set_host(&host);
    multitask::Multitask multitask(machine);
    multitask.MultitaskInit();
    // Drops the calls made by the detection, so that index 0 is the first slice.
    host.calls.clear();
    EventLog log(&host.calls);
    const pc::Subscription observing = machine.add_observer(&log);
    constexpr int kSlices = 100;
    for (int i = 0; i < kSlices; ++i) multitask.GiveTimeSlice();
    // Each slice adds two entries, an event and an interrupt. ASSERT stops here on a wrong count,
    // because the loop below reads up to index 199.
    ASSERT_EQ(host.calls.size(), 2u * kSlices);
    for (int i = 0; i < kSlices; ++i) {
        EXPECT_EQ(host.calls[2 * i], "slice");
        EXPECT_EQ(host.calls[2 * i + 1], "int 2F ax=1680 bx=0000 cx=0000 dx=0000");
    }
    // Each unanswered release gave the processor back for one tick, no more.
    EXPECT_EQ(pc::Scheduler::ticks_by(clock.now_us()), kSlices);
}

TEST(MultitaskInit, AFullHeapStopsTheProgramWithHeapOverflow) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    std::string out;
    machine.exit().output.set_dos_sink([&](std::string_view bytes) { out += bytes; });
    // The second argument allocates the slicer; returning null stands for a full heap.
    multitask::Multitask multitask(machine, [](std::size_t) -> void* { return nullptr; });
    // Run is needed to catch the run-time error and turn it into an exit code. The error must
    // unwind out of MultitaskInit before any slicer is stored, so the pointer is still null
    // afterwards.
    const int code = machine.Run([&] {
        multitask.MultitaskInit();
        ADD_FAILURE() << "went on without a slicer";
    });
    EXPECT_EQ(code, 203);
    EXPECT_EQ(multitask.Slicer(), nullptr);
    EXPECT_EQ(out, "Runtime error 203 at 0004:0010.\r\n");
}

TEST(SoftwareInterrupts, UnansweredReleaseCallsGiveTheProcessorBackUntilTheNextTick) {
    struct Case {
        uint8_t vector;
        uint16_t ax, bx;
        bool yields;
    };
    // The interrupt and the registers must fit together. Function EEh of int 21h yields with AL =
    // 01h and with 00h, int 7Ah yields with bx = 000Ah but not with 0009h, and ax = 1680h means
    // nothing to int 10h. Calls for detection or critical sections take no time.
    const Case cases[] = {
        {0x2F, 0x1680, 0, true},       {0x15, 0x1000, 0, true},      {0x21, 0xEE01, 0, true},
        {0x21, 0xEE00, 0, true},       {0x7A, 0x0000, 0x000A, true}, {0x2F, 0x1681, 0, false},
        {0x2F, 0x1600, 0, false},      {0x15, 0x101B, 0, false},     {0x21, 0xEA00, 0, false},
        {0x7A, 0x0000, 0x0009, false}, {0x10, 0x1680, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.vector) << " " << c.ax << " " << c.bx);
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        machine.wait_ms(10);  // mid-tick: the yield ends at tick 1, not a whole tick later
        pc::Registers regs;
        regs.ax = c.ax;
        regs.bx = c.bx;
        machine.Int(c.vector, regs);
        // A yield moves the clock from 10,000 us to tick 1 at 54926 us, an advance of 44,926 us;
        // the other calls leave it at 10,000.
        EXPECT_EQ(clock.now_us(), c.yields ? pc::Scheduler::tick_time_us(1) : 10'000);
    }
}

TEST(SoftwareInterrupts, AReleaseTheHostAnswersDoesNotYieldAgain) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    // The host answers the release with ax = 0000h, so the machine takes the slice as given.
    ScriptedHost host({{0x2F, 0x1680, 0x0000, 0, 0}});
    machine.set_host(&host);
    pc::Registers regs;
    regs.ax = 0x1680;
    EXPECT_EQ(machine.Int(0x2F, regs).ax, 0x0000);
    // Nothing has waited since the clock started at 0, so a second yield by the machine would show
    // here as 54926.
    EXPECT_EQ(clock.now_us(), 0);
}

}  // namespace
