#pragma once
// The BIOS and DOS services as a plain PC of 1996 answers them, behind the host's own
// (multitaskers, drivers, DPMI, which tests script), and the program's side of the DOS
// calls it makes in several modules.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/registers.h"
#include "pc/scheduler.h"

namespace pc {

class Machine;
class Vga;

// The show's name for itself, its ParamStr(0), in every front end.
inline constexpr char kShowProgramPath[] = "VELVET1.EXE";

class BiosDos {
  public:
    BiosDos(Clock& clock, Vga& vga, InterruptVectorTable& vectors, Scheduler& scheduler,
            std::recursive_mutex& interrupt_lock)
        : clock_(clock),
          vga_(vga),
          vectors_(vectors),
          scheduler_(scheduler),
          interrupt_lock_(interrupt_lock) {}

    // A software interrupt: the host's services first, then the BIOS and DOS as a plain
    // PC answers. Unanswered calls hand the registers back as they came (an IRET).
    Registers Int(uint8_t vector, Registers regs);
    void set_host(HostServices* host) { host_ = host; }
    // BIOS display combination code: 8 = VGA with colour display, 7 = monochrome.
    void set_display_code(uint8_t code) { display_code_ = code; }

    // ParamStr(0) and the parameters after it.
    void set_command_line(std::string program_path, std::vector<std::string> params) {
        program_path_ = std::move(program_path);
        params_ = std::move(params);
    }
    int ParamCount() const { return static_cast<int>(params_.size()); }
    const std::string& ParamStr(int n) const { return n == 0 ? program_path_ : params_[n - 1]; }

  private:
    void answer_bios_video(Registers& regs);
    void answer_dos(Registers& regs);

    Clock& clock_;
    Vga& vga_;
    InterruptVectorTable& vectors_;
    Scheduler& scheduler_;
    std::recursive_mutex& interrupt_lock_;
    HostServices* host_ = nullptr;
    uint8_t display_code_ = 8;
    std::string program_path_ = kShowProgramPath;
    std::vector<std::string> params_;
};

// The program's DOS calls for an interrupt vector (int 21h, AH = 35h and 25h), made
// through the machine so that a host sees them as it would on the PC.
FarPtr DosGetVector(Machine& machine, uint8_t vector);
void DosSetVector(Machine& machine, uint8_t vector, FarPtr address);

}  // namespace pc
