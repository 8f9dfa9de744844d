#pragma once
// SDL connects to the D-Bus session bus as it starts. Where the environment names no bus
// (no DBUS_SESSION_BUS_ADDRESS, no $XDG_RUNTIME_DIR/bus of ours), libdbus launches one of
// its own through dbus-launch for the X display, and that dbus-launch and dbus-daemon
// outlive the program. The show needs no bus, so in that case the address is set to one
// that is refused at once: a real session's bus is still used, and none is ever started.

#include <string>

namespace audio {

inline constexpr char kSessionBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
inline constexpr char kNoSessionBus[] = "disabled:";

// Whether libdbus would find no session bus for these settings (null: unset), as it looks
// for one: the variable, then a socket `runtime_dir`/bus owned by `uid`.
bool SessionBusMissing(const char* bus_address, const char* runtime_dir, unsigned uid);

// Before SDL starts: sets kNoSessionBus where SessionBusMissing says so for this process.
// Changes the environment, so it runs while no other thread reads it.
void KeepSdlFromLaunchingASessionBus();

}  // namespace audio
