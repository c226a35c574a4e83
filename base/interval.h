// A span of time, kept as whole seconds and microseconds.
#pragma once

#include <cstdint>
#include <sys/time.h>

namespace base {

class interval {
public:
    interval() = default;
    explicit interval(double seconds);
    interval(int64_t seconds, int64_t microseconds);

    static interval now();  // wall-clock time since the epoch

    double seconds() const { return static_cast<double>(m_usec) / 1e6; }
    int64_t microseconds() const { return m_usec; }
    timeval to_timeval() const;

    interval operator+(const interval& o) const { return from_usec(m_usec + o.m_usec); }
    interval operator-(const interval& o) const { return from_usec(m_usec - o.m_usec); }
    bool operator<(const interval& o) const { return m_usec < o.m_usec; }

private:
    static interval from_usec(int64_t usec);
    int64_t m_usec = 0;
};

// The monotonic clock as an interval: timers and rate limits run on it, so that a change
// of the wall clock neither stops nor floods them.
interval monotonic_now();
// The same clock in whole milliseconds, for deadlines kept as plain numbers.
long long monotonic_ms();

}  // namespace base
