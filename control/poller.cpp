// The poller's schedule.
#include "control/poller.h"

const base::interval poller::kReplyTimeout(1.0);
const base::interval poller::kDisplayPeriod(0.04);
const base::interval poller::kProbePeriod(5.0);

poller::poller(clock now) : m_clock(std::move(now)) {}

bool poller::display_due() {
    const base::interval t = now();
    // When not due, the stored time stays, so the period runs from the last true answer rather
    // than from each call.
    if (t - m_last_display_time < kDisplayPeriod) return false;
    m_last_display_time = t;
    return true;
}

int poller::choose(const surface_registry& surfaces) {
    const base::interval t = now();
    int chosen = m_next_surface;
    for (int k = 0; k < surface_registry::kSurfaces; ++k) {
        const int i = (m_next_surface + k) % surface_registry::kSurfaces;
        // The negated < lets a probe go when exactly 5 s have passed; if no index qualifies,
        // chosen stays at the turn's own index.
        if (surfaces.registered(surface_registry::mask_of(i)) || !(t - m_surface_poll_times[i] < kProbePeriod)) {
            chosen = i;
            break;
        }
    }
    m_surface_poll_times[chosen] = t;
    m_next_surface = (chosen + 1) % surface_registry::kSurfaces;
    return chosen;
}

void poller::restart_probes() { m_surface_poll_times.fill(base::interval()); }

void poller::polled(int i) {
    m_polled_surface = i;
    m_last_poll_time = now();
}

// Strict: a wait of exactly 1.0 s is not yet overdue.
bool poller::reply_overdue() const { return kReplyTimeout < now() - m_last_poll_time; }
