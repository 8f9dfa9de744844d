#include "runtime/clock_arithmetic.h"

#include "pc/program_image.h"
#include "pc/unwind.h"

namespace runtime {

int32_t SecondsOfDay(uint16_t hour, uint16_t minute, uint16_t second) {
    // At most 65535 * 3661 = 239,923,635: no 16-bit input overflows 32 bits.
    return int32_t{second} + int32_t{minute} * 60 + int32_t{hour} * 3600;
}

int32_t SecondsBetween(uint16_t hour1, uint16_t minute1, uint16_t second1, uint16_t hour2,
                       uint16_t minute2, uint16_t second2) {
    const int32_t t1 = SecondsOfDay(hour1, minute1, second1);
    const int32_t t2 = SecondsOfDay(hour2, minute2, second2);
    // Checked as the run time's 32-bit arithmetic is; values of SecondsOfDay never fail.
    int32_t difference;
    if (__builtin_sub_overflow(t2, t1, &difference)) pc::RunError(215, pc::image::kSecondsOverflow);
    if (difference < 0 && __builtin_sub_overflow(0, difference, &difference))
        pc::RunError(215, pc::image::kSecondsOverflow);
    return difference;
}

}  // namespace runtime
