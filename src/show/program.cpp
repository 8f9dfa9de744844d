#include "show/program.h"

namespace show {

namespace {
constexpr char kBanner[] = "VELVET1 v1.01 \xFE By CINDER KITE \xFE Released 24/11/1996";
}

int RunVelvet1(pc::Machine& machine) {
    return machine.Run([&] {
        pc::Console& console = machine.console();
        console.WriteLn(kBanner);
        console.ClrScr();
        console.TextColor(2);
        console.Write("Velvet Circuits");
    });
}

}  // namespace show
