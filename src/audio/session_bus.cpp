#include "audio/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace audio {

bool SessionBusMissing(const char* bus_address, const char* runtime_dir, unsigned uid) {
    if (bus_address && *bus_address) return false;
    if (!runtime_dir) return true;
    const std::string socket_path = std::string(runtime_dir) + "/bus";
    struct stat status {};
    return ::lstat(socket_path.c_str(), &status) != 0 || status.st_uid != uid ||
           !S_ISSOCK(status.st_mode);
}

void KeepSdlFromLaunchingASessionBus() {
    if (SessionBusMissing(std::getenv(kSessionBusVariable), std::getenv("XDG_RUNTIME_DIR"),
                          ::getuid()))
        ::setenv(kSessionBusVariable, kNoSessionBus, 1);
}

}  // namespace audio
