#pragma once
// A multitasking host for tests: answers the calls it is scripted with, logs every call
// that reaches it, and leaves the rest to the machine's plain DOS.

#include <cstdio>
#include <string>
#include <vector>

#include "pc/interrupts.h"

namespace testing_support {

struct ScriptedReply {
    uint8_t vector;
    uint16_t ax_in;
    uint16_t ax, bx, dx;
    bool carry = false;
};

class ScriptedHost : public pc::HostServices {
  public:
    explicit ScriptedHost(std::vector<ScriptedReply> replies = {}) : replies_(std::move(replies)) {}

    bool answer(uint8_t vector, pc::Registers& regs) override {
        char line[48];
        std::snprintf(line, sizeof line, "int %02X ax=%04X bx=%04X cx=%04X dx=%04X", vector,
                      regs.ax, regs.bx, regs.cx, regs.dx);
        calls.emplace_back(line);
        for (const ScriptedReply& reply : replies_) {
            if (reply.vector != vector || reply.ax_in != regs.ax) continue;
            regs.ax = reply.ax;
            regs.bx = reply.bx;
            regs.dx = reply.dx;
            regs.carry = reply.carry;
            return true;
        }
        return false;
    }

    std::vector<std::string> calls;

  private:
    std::vector<ScriptedReply> replies_;
};

}  // namespace testing_support
