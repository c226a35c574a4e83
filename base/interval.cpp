/*
 * Keeps every span as one signed count of microseconds; the constructors fold seconds into it, and
 * the clocks read wall or monotonic time into it.
 */
#include "base/interval.h"

#include <time.h>

#include <cmath>

namespace base {

// Rounded to the nearest microsecond: 1.5e-6 s gives 2.
interval::interval(double seconds) : m_usec(static_cast<int64_t>(std::llround(seconds * 1e6))) {}

interval::interval(int64_t seconds, int64_t microseconds) : m_usec(seconds * 1000000 + microseconds) {}

interval interval::from_usec(int64_t usec) {
    interval i;
    i.m_usec = usec;
    return i;
}

interval interval::now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return interval(tv.tv_sec, tv.tv_usec);
}

interval monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return interval(static_cast<int64_t>(ts.tv_sec), static_cast<int64_t>(ts.tv_nsec / 1000));
}

long long monotonic_ms() { return static_cast<long long>(monotonic_now().microseconds() / 1000); }

timeval interval::to_timeval() const {
    // A negative span becomes zero, because a timeval cannot carry it: -3 µs gives {0, 0}.
    const int64_t usec = m_usec < 0 ? 0 : m_usec;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(usec / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(usec % 1000000);
    return tv;
}

}  // namespace base
