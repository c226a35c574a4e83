// A stall watch tells when a playback stream has stopped moving: its position unchanged
// for longer than a limit, counting only time in which the loop ran on schedule. A tick
// more than a second later than due (the process was stopped, or the loop blocked)
// restarts the count, so a stream that moves again after such a gap is not cut.
//
// The module keeps one per playback channel and feeds it at every tick while the channel
// plays; times are milliseconds of a monotonic clock.
#pragma once

#include <optional>

class stall_watch {
public:
    static constexpr long long kLateMs = 1000;

    // `period_ms`: how often the ticks are due.
    explicit stall_watch(long long period_ms) : m_period_ms(period_ms) {}

    // One tick: true once `position` has stood still for longer than `limit_ms`.
    bool stalled(long long position, long long now_ms, long long limit_ms);
    // Forgets the stream; the next tick starts a new count.
    void reset() { m_position.reset(); }

private:
    long long m_period_ms;
    std::optional<long long> m_position;
    long long m_still_since = 0;
    long long m_last_tick = 0;
};
