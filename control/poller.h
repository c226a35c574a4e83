// The poller: the timing and order of the polls that keep exactly one request to the
// surface link outstanding, and the pacing of the lamp block.
//
// Registered surfaces are polled in turn without pause; an unregistered one is tried
// again only once its probe period (5 s) has passed since its last poll, except that a
// gateway just back lets each one qualify at once; when no surface qualifies, the next
// index in turn is tried anyway. A poll unanswered for more than the reply time-out
// (1.0 s) counts as a missing surface. The lamp block goes out at most once per display
// period (0.04 s).
//
// Times come from an injected monotonic clock (tests drive it by hand). Every time starts
// at 0, so the first comparison of each finds it long past. A plain value owned by the
// module; it sends nothing itself.
#pragma once

#include "base/interval.h"
#include "base/server.h"
#include "control/surface_registry.h"

#include <array>
#include <functional>

class poller {
public:
    using clock = std::function<base::interval()>;

    explicit poller(clock now = base::monotonic_now);

    base::interval now() const { return m_clock(); }
    void set_clock(clock now) { m_clock = std::move(now); }

    // True when the display period has passed since the last time this said so (or
    // since start); the period then starts again, whether the block is sent or not.
    bool display_due();
    // Chooses the next surface to poll, marks its poll time and moves the turn on.
    int choose(const surface_registry& surfaces);
    // Lets every unregistered surface qualify for its next turn at once, as at start.
    void restart_probes();
    // Records the poll just sent to index i.
    void polled(int i);
    // True when the outstanding poll has waited more than the reply time-out.
    bool reply_overdue() const;
    int polled_surface() const { return m_polled_surface; }

    static const base::interval kReplyTimeout;
    static const base::interval kDisplayPeriod;
    static const base::interval kProbePeriod;

private:
    clock m_clock;
    int m_next_surface = 0;
    int m_polled_surface = 0;
    base::interval m_last_poll_time;
    base::interval m_last_display_time;
    std::array<base::interval, surface_registry::kSurfaces> m_surface_poll_times{};
};
