// tarvik end to end: scripted line commands, selectors and flags (the rig is described
// in logic_e2e_rig.h).
#include "logic/tests/logic_e2e_rig.h"
#include "tests/harness/case_name.h"

namespace {

using namespace logic_e2e;

// ---- Commands, selectors and flags ---------------------------------------------------

// One step of a scripted scenario: an action, the statuses it must publish (when given)
// and the lines' states afterwards.
struct step {
    std::function<strings(rig&)> act;
    std::optional<strings> published;
    std::map<int, std::string> lines;
};

struct script {
    const char* name;
    std::vector<step> steps;
};

void PrintTo(const script& s, std::ostream* os) { *os << s.name; }

std::function<strings(rig&)> cmd(int line, int command, int device = 0) {
    return [=](rig& b) { return b.command(line, command, device); };
}
std::function<strings(rig&)> flag(int line, int which, bool on) {
    return [=](rig& b) { return b.flag(line, which, on); };
}
std::function<strings(rig&)> dip(int index, bool on) {
    return [=](rig& b) { return b.dip(index, on); };
}
std::function<strings(rig&)> hw(report r) {
    return [=](rig& b) { return b.hw(r); };
}

const std::optional<strings> kAny;
const std::optional<strings> kNothing = strings{};

std::map<int, std::string> all_lines(const std::string& state, std::map<int, std::string> except = {}) {
    for (int id = 0; id < 12; ++id) except.emplace(id, state);
    return except;
}

class Commands : public LogicE2E, public ::testing::WithParamInterface<script> {};

TEST_P(Commands, Script) {
    bus->start();
    int n = 0;
    for (const step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        const strings published = s.act(*bus);
        if (s.published) {
            EXPECT_EQ(published, *s.published);
        }
        for (const auto& [id, state] : s.lines) EXPECT_EQ(bus->line(id), state) << "line " << id;
    }
}


INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        script{"hold_twice_is_screened",
               {{cmd(2, HOLD), kAny, {{2, "on hold (priority)"}}},
                {cmd(2, HOLD), kAny, {{2, "on screened hold (priority)"}}},
                {flag(2, LOCKED, true), strings{line_text(2, "on screened hold (locked) (priority)")}, {}},
                {cmd(2, HOLD), kAny, {{2, "on screened hold (priority)"}}},
                {cmd(2, DROP), kAny, {{2, kIdle}}}}},
        // Twelve lines installed: lines 0..5 use hybrid 0, lines 6..11 hybrid 1.
        script{"on_air_by_halves",
               {{cmd(5, ON_AIR), strings{line_text(5, kAir0)}, {}},
                {cmd(6, ON_AIR), strings{line_text(6, kAir1)}, {{5, kAir0}}},
                {cmd(0, ON_AIR), strings{line_text(5, kIdle), line_text(0, kAir0)}, {{6, kAir1}}},
                {cmd(0, ON_AIR), strings{line_text(0, kAir0)}, {}}}},
        // A hybrid carries one locked line and the line put on air; full of locked lines
        // it refuses, and the refused line is published unchanged.
        script{"on_air_refused_by_locked_lines",
               {{cmd(0, ON_AIR), kAny, {}},
                {flag(0, LOCKED, true), kAny, {{0, kAir0Locked}}},
                {cmd(1, ON_AIR), strings{line_text(1, kAir0)}, {{0, kAir0Locked}}},
                {flag(1, LOCKED, true), kAny, {}},
                {cmd(2, ON_AIR), strings{line_text(2, kIdle)}, {{0, kAir0Locked}, {1, kAir0Locked}, {2, kIdle}}}}},
        // DIP switch 5: hybrid 0 when free, else hybrid 1 while it has room, else hybrid 0.
        script{"on_air_alternate_with_dip5",
               {{dip(5, true), kAny, {}},
                {cmd(7, ON_AIR), kAny, {{7, kAir0}}},
                {flag(7, LOCKED, true), kAny, {}},
                {cmd(8, ON_AIR), kAny, {{8, kAir1}}},
                {cmd(9, ON_AIR), strings{line_text(8, kIdle), line_text(9, kAir1)}, {{7, kAir0Locked}}},
                {flag(9, LOCKED, true), kAny, {}},
                {cmd(10, ON_AIR), kAny, {{10, kAir1}, {9, kAir1Locked}}},
                {flag(10, LOCKED, true), kAny, {}},
                {cmd(11, ON_AIR), kAny, {{11, kAir0}}},
                {cmd(3, ON_AIR), strings{line_text(11, kIdle), line_text(3, kAir0)}, {}},
                {flag(3, LOCKED, true), kAny, {}},
                {cmd(4, ON_AIR), strings{line_text(4, kIdle)}, {{4, kIdle}, {3, kAir0Locked}, {7, kAir0Locked}}}}},
        // A line that loses the next-line mark as it goes on air or to a handset is
        // published twice, and both times where it now is.
        script{"marked_line_published_with_its_new_place",
               {{cmd(7, HOLD), kAny, {{7, "on hold (priority)"}}},
                {cmd(7, ON_AIR), strings{line_text(7, kAir1), line_text(7, kAir1)}, {}},
                {cmd(8, HOLD), kAny, {{8, "on hold (priority)"}}},
                {cmd(8, HANDSET, 4), strings{line_text(8, "on handset on handset #4"), line_text(8, "on handset on handset #4")}, {}}}},
        // A device holds one handset line; only that device commands it.
        script{"handset_moves_with_the_device",
               {{cmd(7, HANDSET, 2), strings{line_text(7, "on handset on handset #2")}, {}},
                {cmd(3, HANDSET, 2), strings{line_text(7, kIdle), line_text(3, "on handset on handset #2")}, {}},
                {cmd(3, HOLD, 1), kNothing, {{3, "on handset on handset #2"}}},
                {cmd(3, HANDSET, 2), strings{line_text(3, "on handset on handset #2")}, {}},
                {cmd(3, HOLD, 2), kAny, {{3, "on hold (priority)"}}}}},
        script{"busy_out_all_lines_and_unbusy",
               {{cmd(4, ON_AIR), kAny, {}},
                {flag(4, LOCKED, true), kAny, {}},
                {cmd(UNLOCKED_LINES, BUSY_OUT), kAny, all_lines(kBusied, {{4, kAir0Locked}})},
                {cmd(ALL_LINES, BUSY_OUT), kAny, {{4, kBusied}}},
                // While busied out a drop leaves the line busied out.
                {cmd(4, HOLD), kAny, {{4, "on hold (priority)"}}},
                {cmd(4, DROP), strings{line_text(4, kBusied), line_text(4, kBusied)}, {}},
                {cmd(UNLOCKED_LINES, UNBUSY), kAny, all_lines(kIdle)},
                {cmd(4, HOLD), kAny, {}},
                {cmd(4, DROP), kAny, {{4, kIdle}}}}},
        // Busy-out of one line leaves the system as it was: no system status, and a drop
        // afterwards leaves lines idle.
        script{"busy_out_one_line",
               {{cmd(3, BUSY_OUT), strings{line_text(3, kBusied)}, {}},
                {cmd(5, HOLD), kAny, {}},
                {cmd(5, DROP), kAny, {{5, kIdle}}},
                {cmd(3, UNBUSY), strings{line_text(3, kIdle)}, {}},
                {cmd(3, UNBUSY), strings{line_text(3, kIdle)}, {}}}},
        // The all-line selectors publish the system status after the lines.
        script{"selectors_publish_system_status_last",
               {{cmd(ALL_LINES, HOLD), kAny, all_lines("on hold", {{0, "on hold (priority)"}})},
                {cmd(ALL_LINES, UNBUSY),
                 [] {
                     strings s;
                     for (int id = 0; id < 12; ++id) s.push_back(line_text(id, id == 0 ? "on hold (priority)" : "on hold"));
                     s.push_back(system_text(12));
                     return s;
                 }(),
                 {}}}},
        // Selector 253 needs DIP switch 5 and a next line.
        script{"next_line_selector",
               {{cmd(2, HOLD), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kNothing, {{2, "on hold (priority)"}}},
                {dip(5, true), kAny, {}},
                {cmd(2, DROP), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kNothing, {}},
                {cmd(9, HOLD), kAny, {}},
                {cmd(NEXT_LINE, ON_AIR), kAny, {{9, kAir0}}}}},
        // The next line: screened hold before hold before ringing; the override first.
        script{"next_line_mark",
               {{hw(ringing(2, 1)), kAny, {{2, "ringing ring #1 (priority)"}}},
                {cmd(5, HOLD),
                 strings{line_text(2, "ringing ring #1"), line_text(5, "on hold (priority)"),
                         line_text(5, "on hold (priority)")},
                 {}},
                {cmd(7, HOLD), kAny, {{5, "on hold (priority)"}, {7, "on hold"}}},
                {cmd(7, HOLD),
                 strings{line_text(5, "on hold"), line_text(7, "on screened hold (priority)"),
                         line_text(7, "on screened hold (priority)")},
                 {}},
                {cmd(7, ON_AIR), kAny, {{5, "on hold (priority)"}, {7, kAir1}}},
                {flag(10, PRIORITY, true), strings{line_text(5, "on hold"), line_text(10, "on hook (idle) (priority) (priority override)")}, {}},
                {flag(11, PRIORITY, true),
                 strings{line_text(10, "on hook (idle) (priority)"), line_text(10, kIdle),
                         line_text(11, "on hook (idle) (priority) (priority override)")},
                 {}},
                // Any state change clears the override.
                {cmd(11, HOLD), kAny, {{11, "on hold"}, {5, "on hold (priority)"}}}}},
        script{"flags_out_of_range_are_ignored",
               {{flag(ALL_LINES, LOCKED, true), kNothing, {}},
                {flag(12, LOCKED, true), kNothing, {}},
                {flag(2, 7, true), kNothing, {}},
                {flag(2, LOCKED, true), strings{line_text(2, "on hook (idle) (locked)")}, {}},
                {flag(2, LOCKED, false), strings{line_text(2, kIdle)}, {}}}},
        script{"unknown_selector_and_command_change_nothing",
               {{cmd(252, HOLD), kNothing, {}}, {cmd(2, 6), strings{line_text(2, kIdle)}, {}}}}),
    case_name());

}  // namespace
