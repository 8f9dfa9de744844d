#pragma once
// The interrupt vector table and the software-interrupt service.
//
// Vectors hold far pointers as on the PC. Handlers written in C++ are registered at a
// far address of their own, so saving and restoring a vector is exact pointer copying.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/registers.h"

namespace pc {

// The interrupt vectors the program calls or hooks.
inline constexpr uint8_t kIntBiosVideo = 0x10;
inline constexpr uint8_t kIntSystemServices = 0x15;  // also TopView's API
inline constexpr uint8_t kIntCtrlBreak = 0x1B;
inline constexpr uint8_t kIntUserTick = 0x1C;
inline constexpr uint8_t kIntDos = 0x21;
inline constexpr uint8_t kIntCtrlC = 0x23;
inline constexpr uint8_t kIntMultiplex = 0x2F;
inline constexpr uint8_t kIntIpx = 0x7A;

// DOS functions (AH of int 21h) that DOS itself answers.
inline constexpr uint8_t kDosSetVector = 0x25;
inline constexpr uint8_t kDosSetDate = 0x2B;
inline constexpr uint8_t kDosGetTime = 0x2C;
inline constexpr uint8_t kDosGetVersion = 0x30;
inline constexpr uint8_t kDosGetVector = 0x35;
inline constexpr uint8_t kDosIoctl = 0x44;

// Where the power-on firmware and DOS keep their own handlers.
inline constexpr FarPtr kBiosDummyIret{0xF000, 0xFF53};
inline constexpr FarPtr kDosCtrlCHandler{0x0070, 0x0B00};

class InterruptVectorTable {
  public:
    using Handler = std::function<void()>;

    InterruptVectorTable();

    FarPtr get(uint8_t vector) const { return vectors_[vector]; }
    void set(uint8_t vector, FarPtr address) { vectors_[vector] = address; }

    // Gives a C++ handler a far address; the same name always gets the same address.
    FarPtr register_handler(const std::string& name, Handler handler);
    // Puts a handler at a fixed address, as firmware and DOS have theirs.
    void install_at(FarPtr address, Handler handler) { handlers_[address] = std::move(handler); }
    // Runs whatever the vector points to; an address without a handler acts as an IRET.
    void raise(uint8_t vector);
    // Runs the handler at a far address, as a far call through a saved vector does.
    void call(FarPtr address);

  private:
    std::array<FarPtr, 256> vectors_{};
    std::map<FarPtr, Handler> handlers_;
    std::map<std::string, FarPtr> names_;
    uint16_t next_handler_offset_ = 0x0100;
};

// A host answers the services that DOS itself does not: multitaskers, drivers, DPMI.
// It returns true when it handled the call (registers updated in place).
class HostServices {
  public:
    virtual ~HostServices() = default;
    virtual bool answer(uint8_t vector, Registers& regs) = 0;
};

}  // namespace pc
