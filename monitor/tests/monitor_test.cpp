// The monitor's rules without a terminal: which keys do what, and where the panels go.
#include "monitor/key_decoder.h"
#include "monitor/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct key_case {
    const char* name;
    std::string keys;
    std::vector<key_action> actions;  // the actions that are not NONE, in order
};

const key_action kNone{};
key_action select(int line) { return {key_action::SELECT, line}; }
key_action command(int c) { return {key_action::COMMAND, c}; }
key_action flag(int f) { return {key_action::FLAG, f}; }
const key_action kQuit{key_action::QUIT, 0};

const key_case kKeys[] = {
    {"01 selects line 0", "01", {select(0)}},
    {"09 selects line 8", "09", {select(8)}},
    {"10, 11, 12 select lines 9, 10, 11", "101112", {select(9), select(10), select(11)}},
    {"0p, 0u, 0a select the three selectors", "0p0u0a", {select(253), select(254), select(255)}},
    {"00 selects -1, which nobody bounds", "00", {select(-1)}},
    {"a key after 0 is taken as the selection, even a command key", "0d", {select(51)}},
    {"0, p, then a sends on air to the highest priority line", "0pa", {select(253), command(4)}},
    {"1, 2, then l locks line 11", "12l", {select(11), flag(1)}},
    {"the six commands", "dbuhan", {command(0), command(1), command(2), command(3), command(4), command(5)}},
    {"p alone is the priority flag", "p", {flag(0)}},
    {"other keys do nothing", "xyz \n\x1b", {}},
    {"q quits", "q", {kQuit}},
};

TEST(KeyDecoder, KeysGiveTheirActions) {
    for (const key_case& c : kKeys) {
        key_decoder decoder;
        std::vector<key_action> actions;
        for (char k : c.keys) {
            const key_action a = decoder.feed(k);
            if (!(a == kNone)) actions.push_back(a);
        }
        EXPECT_EQ(actions, c.actions) << c.name;
    }
}

TEST(KeyDecoder, ASelectionSplitAcrossReadsWaitsForItsSecondKey) {
    key_decoder decoder;
    EXPECT_EQ(decoder.feed('1'), kNone);
    // ... any time later, in another read:
    EXPECT_EQ(decoder.feed('2'), select(11));
    EXPECT_EQ(decoder.feed('a'), command(4));
}

struct layout_case {
    int columns;
    int per_band;  // panels side by side
    int log_row;
};

TEST(Layout, PanelsFillBandsAndTheLogStartsBelowThem) {
    const layout_case cases[] = {
        {80, 4, 19},   // bands of 4, 4, 4
        {100, 5, 19},  // bands of 5, 5, 2
        {59, 2, 37},   // a third panel needs 60 columns
        {39, 1, 73},   // one per band, mostly off a small screen

    };
    for (const layout_case& c : cases) {
        const screen_layout layout = lay_out(100, c.columns);
        for (int n = 0; n < 12; ++n) {
            const int band = n / c.per_band, slot = n % c.per_band;
            EXPECT_EQ(layout.panels[n].row, 1 + 6 * band) << c.columns << " columns, line " << n + 1;
            EXPECT_EQ(layout.panels[n].column, 20 * slot) << c.columns << " columns, line " << n + 1;
        }
        EXPECT_EQ(layout.log_row, c.log_row) << c.columns << " columns";
    }
}

// What a terminal of each size shows: whole panels only, and a log box only where it has
// a row and a column inside its frame.
TEST(Layout, OnlyWhatFitsIsShown) {
    struct size_case {
        int rows, columns;
        int panels_shown;
        int log_rows, log_columns;  // the log's frame; 0 for none
    };
    const size_case cases[] = {
        {24, 80, 12, 5, 80},
        {50, 220, 12, 37, 220},  // 11 panels, then line 12 alone; the log from row 13
        {21, 80, 12, 0, 0},      // two rows below the panels: a frame with nothing inside
        {22, 80, 12, 3, 80},
        {18, 80, 8, 0, 0},       // the third band does not fit
        {24, 19, 0, 0, 0},       // no panel is that narrow
        {24, 2, 0, 0, 0},
        {1, 1, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (const size_case& c : cases) {
        const screen_layout layout = lay_out(c.rows, c.columns);
        int shown = 0;
        for (const panel_place& p : layout.panels) shown += p.shown;
        EXPECT_EQ(shown, c.panels_shown) << c.rows << "x" << c.columns;
        EXPECT_EQ(layout.log_rows, c.log_rows) << c.rows << "x" << c.columns;
        EXPECT_EQ(layout.log_columns, c.log_columns) << c.rows << "x" << c.columns;
    }
}

}  // namespace

