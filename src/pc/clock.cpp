/*
 * Supplies time from two host clocks: waits run on the monotonic clock, which setting the system
 * time does not move, and the DOS time of day comes from the local wall clock. Deadlines are
 * microseconds since the RealClock was constructed, so origin_ns_ is added back before the system
 * sees them.
 */
#include "pc/clock.h"

#include <poll.h>
#include <time.h>

#include <array>

namespace pc {

namespace {

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

TimeOfDay TimeOfDayFromMicros(int64_t micros_of_day) {
    // The remainder keeps the sign of a negative input, so a day is added to bring it into range.
    // As an example, 45,296,789,000 becomes 12:34:56.78, with the rest of the hundredth cut off.
    int64_t t = micros_of_day % kMicrosPerDay;
    if (t < 0) t += kMicrosPerDay;
    const int64_t hundredths_total = t / 10'000;
    TimeOfDay tod;
    tod.hundredths = static_cast<uint8_t>(hundredths_total % 100);
    const int64_t seconds_total = hundredths_total / 100;
    tod.second = static_cast<uint8_t>(seconds_total % 60);
    tod.minute = static_cast<uint8_t>((seconds_total / 60) % 60);
    tod.hour = static_cast<uint8_t>(seconds_total / 3600);
    return tod;
}

// The sum may pass midnight; the conversion wraps it to the next day's time.
TimeOfDay VirtualClock::time_of_day() const {
    return TimeOfDayFromMicros(start_of_day_us_ + now_us_);
}

RealClock::RealClock() : origin_ns_(MonotonicNs()) {}

int64_t RealClock::now_us() const {
    return (MonotonicNs() - origin_ns_) / 1000;
}

void RealClock::sleep_until_us(int64_t deadline_us) {
    const int64_t deadline_ns = origin_ns_ + deadline_us * 1000;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1'000'000'000);
    // An absolute deadline, so a caller that loops after a signal does not stretch the wait.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

void RealClock::sleep_until_readable_us(int64_t deadline_us, const WakeDescriptors& descriptors) {
    if (descriptors.count == 0) {
        sleep_until_us(deadline_us);
        return;
    }
    // ppoll takes a time span, not an absolute deadline, so the remainder is worked out just
    // before the call. A deadline already reached returns without looking at the descriptors.
    const int64_t left_ns = origin_ns_ + deadline_us * 1000 - MonotonicNs();
    if (left_ns <= 0) return;
    // Sized from the descriptor array itself, so count must not exceed that array's length.
    std::array<pollfd, std::tuple_size_v<decltype(descriptors.fds)>> polled{};
    for (int i = 0; i < descriptors.count; ++i) polled[i] = {descriptors.fds[i], POLLIN, 0};
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left_ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left_ns % 1'000'000'000);
    // Neither restarted after a signal nor stretched by one: the caller loops on the clock.
    ppoll(polled.data(), static_cast<nfds_t>(descriptors.count), &timeout, nullptr);
}

TimeOfDay RealClock::time_of_day() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const int64_t micros =
        (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000 +
        ts.tv_nsec / 1000;
    return TimeOfDayFromMicros(micros);
}

}  // namespace pc
