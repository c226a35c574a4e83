// The next line: the one line (or none) marked with `priority`, which selector 253 puts
// on air. Lines with priority_override come first, then the higher state (screened hold,
// hold, ringing), then the line that has waited longest in its state class.
#include "logic/line_state.h"
#include "logic/module.h"
#include "messaging/names.h"

#include <algorithm>

std::set<int> module::utility_lines() const {
    std::set<int> result;
    if (dip_switch(0)) return result;
    for (const auto& line : m_lines)
        if (line->is_utility_mode()) result.insert(line->line_id);
    return result;
}

int module::select_next_line() const {
    const std::set<int> utility = utility_lines();
    // Each insertion sifts up only past a smaller parent, so of equal lines the one
    // pushed first (the lower number) stays on top.
    auto less = [](const line_state* a, const line_state* b) { return *a < *b; };
    std::vector<const line_state*> heap;
    // Only the lines made so far: the marking also runs while they are being created.
    for (const auto& line : m_lines) {
        if (utility.count(line->line_id) || line->is_shared()) continue;
        const int s = line->state;
        if (!line->priority_override && s != STATE_RINGING && s != STATE_HOLD && s != STATE_SCREENED_HOLD)
            continue;
        heap.push_back(line.get());
        std::push_heap(heap.begin(), heap.end(), less);
    }
    return heap.empty() ? -1 : heap.front()->line_id;
}

void module::mark_next_line() {
    const int next = select_next_line();
    for (auto& line : m_lines) {
        const bool marked = line->line_id == next;
        if (line->priority != marked) {
            line->priority = marked;
            line->publish();
        }
    }
}
