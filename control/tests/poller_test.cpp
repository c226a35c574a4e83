// The poll schedule, the reply checks, registration, time-outs and the display pacing,
// driven through the module on a hand-moved clock.
#include "control_fixture.h"
#include "messaging/names.h"
#include "messaging/tests/stderr_record.h"
#include "tests/harness/e2e.h"

#include <functional>

namespace {

using actions = std::function<void(test_module&)>;

// expect is the exact list take() must return after act, in order; an empty list means the module
// sent nothing.
struct step {
    const char* what;
    actions act;
    std::vector<std::string> expect;
};

// The all-zero 26-byte display sent to mask 15, which is all four surface bits (1, 2, 4, 8); a
// surface's identity reply always brings it.
const std::string kBlank = "usb 15: " + hex_of(std::string(26, '\0'));

// Moves the module's clock and ticks it, unlike later_reply, which moves the clock alone.
actions advance(double s) {
    return [s](test_module& m) { m.advance(s); };
}
// mask names the replying surface and hex its payload. An error byte of 1 on a probe reads as no
// surface there, and on a registered poll with "01 00" as unregistered.
actions reply(int mask, const std::string& hex, int error = 0) {
    return [=](test_module& m) { m.reply(mask, hex, error); };
}
// Moves the clock without a tick, then replies.
actions later_reply(double s, int mask, const std::string& hex) {
    return [=](test_module& m) {
        m.clock += s;
        m.reply(mask, hex);
    };
}
actions line_on_air(int id, int hybrid) {
    return [=](test_module& m) {
        msg_logic_line_status s;
        s.line_id = id;
        s.state = STATE_ON_AIR;
        s.location = hybrid;
        m.handle(s);
    };
}

// Only the source is set, because the poller's answer to a resync depends on who sent it.
actions resync_from(const address& from) {
    return [=](test_module& m) {
        msg_switch_resync r;
        r.source = from;
        m.handle(r);
    };
}

// The messages of start() are taken and dropped, so each step's expectation holds only what that
// step caused.
void run(const std::vector<step>& steps) {
    g_log.set_threshold(CRIT);
    test_module m;
    m.start();
    m.take();
    for (const step& s : steps) {
        s.act(m);
        EXPECT_EQ(m.take(), s.expect) << s.what;
    }
}

// A menu that an earlier run left behind ends before the first poll: the route to the
// surfaces is let go and a recording stopped; a playback channel is left alone.
TEST(poller, starts_with_subscriptions_no_menu_and_a_resync) {
    // Before any poll: the five subscriptions, then the surface route let go ("route 0 for 15/0"),
    // then recording slot 0 stopped, then a resync. period() must be 100.
    g_log.set_threshold(CRIT);
    test_module m;
    m.start();
    const std::vector<std::string> expect = {
        "subscribe 17msg_switch_resync", "subscribe 21msg_logic_line_status", "subscribe 23msg_logic_system_status",
        "subscribe 16msg_audio_status",  "subscribe 17msg_usb_dipswitch",     "route 0 for 15/0",
        "stop recording slot 0",         "msg_switch_resync",
    };
    EXPECT_EQ(m.take(), expect);
    EXPECT_EQ(m.period(), 100);
}

TEST(poller, without_surfaces_probes_each_in_turn_one_per_time_out) {
    // Probes (FE plus a mask) cycle through masks 1, 2, 4 and 8. A probe is late only when over
    // 1.0 s old: 0.5 + 0.6 = 1.1 times out, while exactly 1.0 does not, and a further 0.01 does.
    // Each time-out marks that surface offline and probes the next.
    run({
        {"the first tick times out surface 0", advance(0), {"surface 1 kind 0 offline", "usb 1: FE 01"}},
        {"waiting", advance(0.5), {}},
        {"time-out", advance(0.6), {"surface 1 kind 0 offline", "usb 2: FE 02"}},
        {"exactly 1.0 s is not late", advance(1.0), {}},
        {"time-out", advance(0.01), {"surface 2 kind 0 offline", "usb 4: FE 04"}},
        {"time-out", advance(1.1), {"surface 4 kind 0 offline", "usb 8: FE 08"}},
        {"none qualifies: the next in turn", advance(1.1), {"surface 8 kind 0 offline", "usb 1: FE 01"}},
    });
}

TEST(poller, a_registered_surface_is_polled_after_every_reply) {
    run({
        {"start", advance(0), {"surface 1 kind 0 offline", "usb 1: FE 01"}},
        {"time-out", advance(1.1), {"surface 1 kind 0 offline", "usb 2: FE 02"}},
        {"time-out", advance(1.1), {"surface 2 kind 0 offline", "usb 4: FE 04"}},
        {"identity forces the display", later_reply(0.1, 4, "FF 01"),
         {"surface 4 kind 1 online", kBlank, "usb 8: FE 08"}},
        {"error 1 unregistered", reply(8, "01 00", 1), {"usb 4: FC 04"}},
        {"unknown code", reply(4, "00 00"), {"usb 4: FC 04"}},
        {"probe after 5 s", later_reply(3.0, 4, "00 00"), {"usb 1: FE 01"}},
        {"back to the registered", reply(1, "", 1), {"usb 4: FC 04"}},
        {"bad size", reply(4, "14"), {"usb 4: FC 04"}},
        {"comm error", reply(4, "14 03", 2), {"usb 4: FC 04"}},
        {"button", reply(4, "14 03"), {"line 3 command 4 from 4/1", "usb 4: FC 04"}},
        {"second identity keeps the kind", later_reply(0.1, 4, "FF 02"),
         {"surface 4 kind 1 online", kBlank, "usb 4: FC 04"}},
        {"time-out forgets it", advance(1.1), {"surface 4 kind 0 offline", "usb 2: FE 02"}},
    });
}

TEST(poller, error_1_forgets_a_registered_surface) {
    // Error 1 with "01 00" from the registered surface 1 makes it offline, and the next poll is
    // the probe to mask 2.
    run({
        {"start", advance(0), {"surface 1 kind 0 offline", "usb 1: FE 01"}},
        {"identity", later_reply(0.1, 1, "FF 02"), {"surface 1 kind 2 online", kBlank, "usb 2: FE 02"}},
        {"probe 4", reply(2, "", 1), {"usb 4: FE 04"}},
        {"probe 8", reply(4, "", 1), {"usb 8: FE 08"}},
        {"registered", reply(8, "", 1), {"usb 1: FC 01"}},
        {"error 1", reply(1, "01 00", 1), {"surface 1 kind 0 offline", "usb 2: FE 02"}},
    });
}

TEST(poller, the_display_goes_out_when_it_changed_and_not_more_often_than_its_period) {
    std::string lit(26, '\0');
    lit[2 + 2 * 5] = 9;
    lit[3 + 2 * 5] = 3;
    const std::string lamps = "usb 15: " + hex_of(lit);
    run({
        {"start", advance(0), {"surface 1 kind 0 offline", "usb 1: FE 01"}},
        {"identity", later_reply(1.0, 1, "FF 01"), {"surface 1 kind 1 online", kBlank, "usb 2: FE 02"}},
        {"probe 4", reply(2, "", 1), {"usb 4: FE 04"}},
        {"probe 8", reply(4, "", 1), {"usb 8: FE 08"}},
        {"registered", reply(8, "", 1), {"usb 1: FC 01"}},
        {"a line status sends nothing at once", line_on_air(5, 1), {}},
        {"too soon", reply(1, "00 00"), {"usb 1: FC 01"}},
        {"still too soon", later_reply(0.039, 1, "00 00"), {"usb 1: FC 01"}},
        {"after the period", later_reply(0.001, 1, "00 00"), {lamps, "usb 1: FC 01"}},
        {"unchanged", later_reply(1.0, 1, "00 00"), {"usb 1: FC 01"}},
    });
}

TEST(poller, a_reply_for_another_surface_is_reported_and_taken_as_its_own) {
    g_log.set_threshold(CRIT);
    test_module m;
    // Three ticks leave the probe to mask 4 outstanding. A reply tagged mask 2 is logged as a
    // mismatch, "2 != 4", yet it still registers surface 2 as kind 2.
    m.advance(0);
    m.advance(1.1);
    m.advance(1.1);
    m.take();
    ::testing::internal::CaptureStderr();
    m.reply(2, "FF 02");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DEVICE DOES NOT MATCH LAST SENT 2 != 4"), std::string::npos) << err;
    const auto sent = m.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "surface 2 kind 2 online");
}

// A device sending junk or surplus replies as fast as it can: each kind of line goes out
// once a second, then says how many were held back.
TEST(poller, reply_complaints_go_out_once_a_second_per_kind) {
    // ERROR lets the complaints through, since they fall below CRIT. 100 rounds at one instant
    // print each kind once. One more bad size a second later prints again, carrying the 99 held
    // back. polled() is read anew each time, since replies move the schedule.
    g_log.set_threshold(ERROR);
    test_module m;
    m.advance(0);  // polls surface 0 (mask 1)
    ::testing::internal::CaptureStderr();
    const auto polled = [&] { return surface_registry::mask_of(m.schedule.polled_surface()); };
    for (int i = 0; i < 100; ++i) {
        m.reply(polled(), "00");    // bad size
        m.reply(polled(), "", 2);   // error byte
        m.reply(0, "", 1);          // for no surface polled
    }
    m.clock += 1.0;
    m.reply(polled(), "00");
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_log.set_threshold(CRIT);
    EXPECT_EQ(e2e::count_of(err, "comm error: bad response size"), 2) << err;
    EXPECT_NE(err.find("comm error: bad response size (99 similar lines held back)"), std::string::npos) << err;
    EXPECT_EQ(e2e::count_of(err, "comm error 2"), 1) << err;
    EXPECT_EQ(e2e::count_of(err, "DEVICE DOES NOT MATCH LAST SENT"), 1) << err;
}

// A resync republishes the four surfaces and the route (no menu: none).
TEST(poller, resync_republishes_all_four_surfaces_and_the_route) {
    g_log.set_threshold(CRIT);
    test_module m;
    // Marking surface 3 (mask 8) as polled lets its identity reply register it, so the resync
    // shows three surfaces offline and one online.
    m.schedule.polled(3);
    m.reply(8, "FF 01");
    m.take();
    msg_switch_resync r;
    m.handle(r);
    const std::vector<std::string> expect = {"surface 1 kind 0 offline", "surface 2 kind 0 offline",
                                             "surface 4 kind 0 offline", "surface 8 kind 1 online",
                                             "route 0 for 15/0"};
    EXPECT_EQ(m.take(), expect);
}

// A gateway back from a restart: every unregistered surface may be present, so each is
// tried at once, in turn, one poll outstanding, instead of after its probe period. A resync
// from anyone else keeps the period. Surface 2 (mask 4) is registered throughout.
const std::vector<std::string> kResynced = {"surface 1 kind 0 offline", "surface 2 kind 0 offline",
                                            "surface 4 kind 1 online", "surface 8 kind 0 offline",
                                            "route 0 for 15/0"};

// A shared prefix: surface 2 (mask 4) is registered, the probe to mask 8 went unanswered, and a
// poll of mask 4 is outstanding.
std::vector<step> registered_surface_2() {
    return {
        {"start", advance(0), {"surface 1 kind 0 offline", "usb 1: FE 01"}},
        {"time-out", advance(1.1), {"surface 1 kind 0 offline", "usb 2: FE 02"}},
        {"time-out", advance(1.1), {"surface 2 kind 0 offline", "usb 4: FE 04"}},
        {"identity", later_reply(0.1, 4, "FF 01"), {"surface 4 kind 1 online", kBlank, "usb 8: FE 08"}},
        {"probe 8 unanswered", reply(8, "", 1), {"usb 4: FC 04"}},
    };
}

TEST(poller, the_gateways_resync_tries_every_unregistered_surface_at_once) {
    std::vector<step> steps = registered_surface_2();
    // After the gateway's resync, the outstanding poll's reply is followed by probes to masks 8, 1
    // and 2, in turn and one at a time, then the registered poll. After that, only the registered
    // surface is polled until a probe comes due.
    steps.insert(steps.end(), {
                                  {"the gateway is back", resync_from(gateway_address()), kResynced},
                                  {"the reply of the poll outstanding", reply(4, "00 00"), {"usb 8: FE 08"}},
                                  {"next in turn", reply(8, "", 1), {"usb 1: FE 01"}},
                                  {"next in turn", reply(1, "", 1), {"usb 2: FE 02"}},
                                  {"the registered one", reply(2, "", 1), {"usb 4: FC 04"}},
                                  {"then the probe period again", reply(4, "00 00"), {"usb 4: FC 04"}},
                              });
    run(steps);
}

TEST(poller, a_resync_from_another_module_keeps_the_probe_period) {
    // None of these four sources starts the sweep. SCOPED_TRACE puts the source's address on any
    // failure inside the loop.
    for (const address& from : {address(MODULE_LOGIC, 0, -1), address(MODULE_CONTROL, 0, -1),
                                address(MODULE_XML, 0, -1), address(MODULE_USB, 1, -1)}) {
        SCOPED_TRACE(from.to_string());
        std::vector<step> steps = registered_surface_2();
        steps.insert(steps.end(), {
                                      {"a resync", resync_from(from), kResynced},
                                      {"only the registered one", reply(4, "00 00"), {"usb 4: FC 04"}},
                                  });
        run(steps);
    }
}

TEST(poller, prints_the_time_between_display_sends) {
    g_log.set_threshold(CRIT);
    test_module m;
    ::testing::internal::CaptureStderr();
    // The first send prints nothing. After it, each send logs the gap since the last one and the
    // mean gap in ms: (250 + 750 + 1032.263) / 3 = 677.421, and adding 2000.005 gives 4032.268 / 4
    // = 1008.067, printed "1008.07". The later 0.5 s gap makes 4532.268 / 5 = 906.454.
    m.surface_send_display();
    // The sub-second part keeps its leading zeros: 1.032263 s is "1:032263".
    for (double gap : {0.25, 0.75, 1.032263, 2.000005}) {
        m.clock += gap;
        m.surface_send_display();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "ping = 0:250000 (avg 250 msec)\n"
              "ping = 0:750000 (avg 500 msec)\n"
              "ping = 1:032263 (avg 677.421 msec)\n"
              "ping = 2:000005 (avg 1008.07 msec)\n");
    // In one write(): daemons share the switch's standard error.
    EXPECT_EQ(first_stderr_record([&] {
                  m.clock += 0.5;
                  m.surface_send_display();
              }),
              "ping = 0:500000 (avg 906.454 msec)\n");
}

}  // namespace
