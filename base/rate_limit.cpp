/*
 * Keeps, for each kind, the time of the last allowed line and a count of the lines refused since
 * then. allow() either counts a refusal or reports that count and resets it.
 */
#include "base/rate_limit.h"

#include "base/interval.h"

namespace base {

rate_limit::rate_limit() : m_now(monotonic_ms) {}

rate_limit::rate_limit(clock now) : m_now(std::move(now)) {}

bool rate_limit::allow(const std::string& kind, unsigned long& held_back) {
    const int64_t now = m_now();
    auto [it, first] = m_kinds.try_emplace(kind);
    kind_state& state = it->second;
    // With the 1000 ms period, lines at 0, 400 and 1100 ms give true, false, true, and the last
    // one reports 1 held back.
    if (!first && now - state.last_written < kPeriodMs) {
        ++state.held_back;
        return false;
    }
    held_back = state.held_back;
    state.held_back = 0;
    state.last_written = now;
    return true;
}

std::string rate_limit::held_back_note(unsigned long held_back) {
    if (held_back == 0) return std::string();
    return " (" + std::to_string(held_back) + " similar lines held back)";
}

}  // namespace base
