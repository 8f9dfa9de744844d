#pragma once
// Seconds since midnight and the distance between two time-of-day readings.

#include <cstdint>

namespace runtime {

int32_t SecondsOfDay(uint16_t hour, uint16_t minute, uint16_t second);
int32_t SecondsBetween(uint16_t hour1, uint16_t minute1, uint16_t second1, uint16_t hour2,
                       uint16_t minute2, uint16_t second2);

}  // namespace runtime
