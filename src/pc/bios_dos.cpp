#include "pc/bios_dos.h"

#include "pc/machine.h"
#include "pc/vga.h"

namespace pc {

namespace {

// Date service: DOS accepts years 1980..2099 only; anything else is refused with FFh.
bool IsValidDosDate(uint16_t year, uint8_t month, uint8_t day) {
    return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The calls by which a program gives its time slice back: the Windows/DPMI release,
// TopView's pause, DoubleDOS's give-away and the IPX driver's relinquish.
bool IsTimeSliceRelease(uint8_t vector, const Registers& regs) {
    switch (vector) {
        case kIntMultiplex:
            return regs.ax == 0x1680;
        case kIntSystemServices:
            return regs.ax == 0x1000;
        case kIntDos:
            return regs.ah() == 0xEE;
        case kIntIpx:
            return regs.bx == 0x000A;
        default:
            return false;
    }
}

}  // namespace

Registers BiosDos::Int(uint8_t vector, Registers regs) {
    if (host_ && host_->answer(vector, regs)) return regs;
    // Nothing here multitasks for the program, so a release call really gives the
    // processor back to the modern host until the next tick.
    if (IsTimeSliceRelease(vector, regs)) scheduler_.yield_until_next_tick();
    switch (vector) {
        case kIntBiosVideo:
            answer_bios_video(regs);
            break;
        case kIntDos:
            answer_dos(regs);
            break;
        case kIntSystemServices:
            // No BIOS extension answers: unsupported function, carry set, AH = 86h.
            if (regs.ah() == 0x10) {
                regs.carry = true;
                regs.set_ah(0x86);
            }
            break;
        default:
            break;  // 2Fh, 7Ah and the rest: nothing installed, IRET.
    }
    return regs;
}

void BiosDos::answer_bios_video(Registers& regs) {
    if (regs.ah() == 0x01) {
        vga_.set_cursor_shape(regs.ch(), regs.cl());
    } else if (regs.ax == 0x1A00) {
        regs.set_al(0x1A);
        regs.set_bl(display_code_);
        regs.set_bh(0);
    }
}

void BiosDos::answer_dos(Registers& regs) {
    switch (regs.ah()) {
        case kDosSetVector: {
            std::scoped_lock lock(interrupt_lock_);
            vectors_.set(regs.al(), FarPtr{regs.ds, regs.dx});
            return;
        }
        case kDosGetVector: {
            std::scoped_lock lock(interrupt_lock_);
            const FarPtr vector = vectors_.get(regs.al());
            regs.es = vector.segment;
            regs.bx = vector.offset;
            return;
        }
        case kDosGetTime: {
            const TimeOfDay now = clock_.time_of_day();
            regs.set_ch(now.hour);
            regs.set_cl(now.minute);
            regs.set_dh(now.second);
            regs.set_dl(now.hundredths);
            return;
        }
        case kDosSetDate:
            // Setting the date is refused for an invalid one; a valid one is not applied
            // either, since the host owns its clock.
            regs.set_al(IsValidDosDate(regs.cx, regs.dh(), regs.dl()) ? 0x00 : 0xFF);
            return;
        case kDosGetVersion:
            regs.ax = 0x0005;  // DOS 5.0
            return;
        case kDosIoctl:
            // IOCTL: only the standard subfunctions exist; others are invalid functions.
            if (regs.al() > 0x11) {
                regs.carry = true;
                regs.ax = 0x0001;
            }
            return;
        default:
            // Functions DOS does not know return AL = 0.
            regs.set_al(0);
            return;
    }
}

FarPtr DosGetVector(Machine& machine, uint8_t vector) {
    Registers regs;
    regs.set_ah(kDosGetVector);
    regs.set_al(vector);
    regs = machine.Int(kIntDos, regs);
    return FarPtr{regs.es, regs.bx};
}

void DosSetVector(Machine& machine, uint8_t vector, FarPtr address) {
    Registers regs;
    regs.set_ah(kDosSetVector);
    regs.set_al(vector);
    regs.ds = address.segment;
    regs.dx = address.offset;
    machine.Int(kIntDos, regs);
}

}  // namespace pc
