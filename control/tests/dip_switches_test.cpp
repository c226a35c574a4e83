// The DIP switches: which reports ask for a resync, and when the auto attendant is
// turned off.
#include "control/dip_switches.h"
#include "control_fixture.h"

namespace {

// One report fed to dip_switches::report, with the resync and aa_off flags its outcome must carry.
struct report {
    int dipswitch;
    bool enabled;
    bool resync;
    bool aa_off;
};

// A named run of reports; PrintTo lets gtest print the case by its name instead of its bytes.
struct dip_case {
    const char* name;
    std::vector<report> reports;
};
void PrintTo(const dip_case& c, std::ostream* os) { *os << c.name; }


// Each case runs on a fresh dip_switches, so an outcome depends on the reports before it in the
// same case. In "switch 4 turned on, then off", the last report {4, false} both resyncs and turns
// the attendant off, because switch 4 was on. In "switch 4 off again", the repeat off does not
// resync.
const dip_case kDips[] = {
    // A restart on a running unit: switches 0..3 come before 4 and must not turn off an
    // auto attendant that switch 4 allows.
    {"start with switch 4 on",
     {{0, false, false, false}, {1, true, true, false}, {2, false, false, false}, {3, false, false, false},
      {4, true, true, false}, {5, false, false, false}, {6, false, false, false}, {7, false, false, false}}},
    {"start with switch 4 off",
     {{0, false, false, false}, {1, false, false, false}, {2, false, false, false}, {3, false, false, false},
      {4, false, false, true}, {5, false, false, true}, {6, false, false, true}, {7, true, true, true}}},
    {"switch 4 off again: no resync, but off again; switch 3 too",
     {{4, false, false, true}, {4, false, false, true}, {3, false, false, true}}},
    {"switch 4 turned on, then off",
     {{4, false, false, true}, {4, true, true, false}, {3, true, true, false}, {4, false, true, true}}},
    {"switch 0 is never stored", {{0, true, false, false}, {0, true, false, false}, {4, false, false, true}}},
    {"numbers outside 0..7", {{8, true, false, false}, {-1, true, false, false}, {4, true, true, false},
                              {99, false, false, false}}},
};

class dips : public ::testing::TestWithParam<dip_case> {};

TEST_P(dips, sequence) {
    dip_switches d;
    int n = 0;
    for (const report& r : GetParam().reports) {
        // n counts the reports, so a failure names which report in the sequence went wrong.
        const dip_switches::outcome o = d.report(r.dipswitch, r.enabled);
        EXPECT_EQ(o.resync, r.resync) << "report " << n;
        EXPECT_EQ(o.aa_off, r.aa_off) << "report " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(table, dips, ::testing::ValuesIn(kDips), case_name());

// Through the module: switch 3 on publishes a resync, and switch 4 off publishes the global
// message the fixture records as "global 0=0 from 0/0". The CRIT threshold keeps lesser log lines
// out of the test output.
TEST(dips, reach_the_bus) {
    g_log.set_threshold(CRIT);
    test_module m;
    msg_usb_dipswitch d;
    d.dipswitch = 3;
    d.enabled = true;
    m.handle(d);
    EXPECT_EQ(m.take(), std::vector<std::string>{"msg_switch_resync"});
    d.dipswitch = 4;
    d.enabled = false;
    m.handle(d);
    EXPECT_EQ(m.take(), std::vector<std::string>{"global 0=0 from 0/0"});
}

}  // namespace
