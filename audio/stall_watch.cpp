/*
 * Counts how long a playback position stands still, restarting whenever it moves or a tick arrives
 * late.
 */
#include "audio/stall_watch.h"

bool stall_watch::stalled(long long position, long long now_ms, long long limit_ms) {
    // With a 100 ms period, a gap over 1100 ms counts as late.
    const bool late = m_position && now_ms - m_last_tick > m_period_ms + kLateMs;
    if (!m_position || late || position != *m_position) {
        m_position = position;
        m_still_since = now_ms;
    }
    m_last_tick = now_ms;
    return now_ms - m_still_since > limit_ms;
}
