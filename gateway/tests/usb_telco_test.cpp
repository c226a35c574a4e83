// The telephone-interface endpoint driven with status frames and published line states;
// the commands it writes are read back from a pty and shown as "byte=value" in hex.
#include "base/dump_hex.h"
#include "gateway/lamp_byte.h"
#include "gateway/tests/gateway_fixture.h"
#include "gateway/usb_telco.h"
#include "messaging/names.h"
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace gateway_test;
using strings = std::vector<std::string>;

// The worked example beside the protocol: every line idle with the seize permit, the
// third line ringing for the second time, DIP switches 1 and 4 on.
const std::string kExampleStatus =
    "c8 40 c8 40 c8 c2 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 00 00 12";

// A status frame, idle lines with the seize permit unless a line is given other bytes.
struct frame {
    usb_telco::status_frame f;
    frame() {
        for (int n = 0; n < 12; ++n) line(n, 0xC8, 0x40);
        f[24] = f[25] = f[26] = 0;
    }
    frame& line(int n, uint8_t a, uint8_t b) {
        f[2 * n] = a;
        f[2 * n + 1] = b;
        return *this;
    }
    frame& busy(bool on) {
        f[24] = on ? 0x80 : 0;
        return *this;
    }
    std::string bytes() const { return std::string(f.begin(), f.end()); }
};

// Line bytes: A with loop current and on hook, A off hook with loop current and a route.
constexpr uint8_t kHookLoop = 0x88;
uint8_t off_hook(int route) { return static_cast<uint8_t>(0x80 | route); }

class TelcoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("CONFIG_RING_SAFE");
        telco.open_device();
    }
    void TearDown() override { ::unsetenv("CONFIG_RING_SAFE"); }

    // The commands written since the last call, each as "byte=value".
    strings written() {
        const std::string bytes = device.drain();
        EXPECT_EQ(bytes.size() % usb_telco::kCommandSize, 0u) << base::hex_text(bytes);
        return commands_of(bytes);
    }
    strings feed(const frame& f) {
        telco.process_data(f.bytes());
        return written();
    }
    strings status(int line, int state, int location = -1) {
        msg_logic_line_status m;
        m.line_id = line;
        m.state = state;
        m.location = location;
        telco.set_line_state(m);
        return written();
    }
    strings dtmf(int code) {
        msg_control_dial_dtmf m;
        m.dtmf_code = code;
        telco.queue_dtmf(m);
        return written();
    }

    log_limit_clock limiter;
    pty device;
    recording_bus bus;
    usb_telco telco{device.slave(), bus, "/nonexistent/parport0"};
};

// ---- Pure codecs ------------------------------------------------------------------------

struct command_case {
    int state;
    int location;
    std::optional<uint8_t> byte;
};

TEST(TelcoCodec, CommandByteOfEveryState) {
    const command_case cases[] = {
        {STATE_IDLE, -1, 0x88},           {STATE_LOOP_THRU, -1, 0x88},      {STATE_BUSIED_OUT, -1, 0x80},
        {STATE_RINGING, -1, std::nullopt}, {STATE_HOLD, -1, 0x80},           {STATE_SCREENED_HOLD, -1, 0x80},
        {STATE_AUTO_ATTENDANT, 0, 0x85},  {STATE_HANDSET, 1, 0x81},         {STATE_HANDSET, 2, 0x82},
        {STATE_HANDSET, 4, 0x83},         {STATE_HANDSET, 8, 0x84},         {STATE_HANDSET, 3, 0x80},
        {STATE_ON_AIR, 0, 0x86},          {STATE_ON_AIR, 1, 0x87},          {STATE_ON_AIR, -1, 0x87},
        {STATE_NOT_INSTALLED, -1, std::nullopt},
        {STATE_REMOTE_HOLD, -1, 0x88},    {STATE_REMOTE_ON_AIR, 0, 0x88},   {STATE_REMOTE_BUSIED_OUT, -1, 0x88},
        {16, -1, std::nullopt},           {-1, -1, std::nullopt},
    };
    for (const command_case& c : cases) {
        EXPECT_EQ(usb_telco::line_command_byte(c.state, c.location), c.byte)
            << "state " << c.state << " location " << c.location;
    }
}

TEST(TelcoCodec, StatusFrameOfTheWorkedExample) {
    const auto f = usb_telco::frame_of_read(base::bytes_of_hex(kExampleStatus));
    ASSERT_TRUE(f);
    const msg_usb_line_status ringing = usb_telco::decode_line(*f, 2);
    EXPECT_EQ(ringing.line_id, 2);
    EXPECT_EQ(ringing.ring_num, 2);
    EXPECT_TRUE(ringing.ringing);
    EXPECT_FALSE(ringing.loop_current);
    EXPECT_TRUE(ringing.installed);
    EXPECT_FALSE(ringing.off_hook);
    EXPECT_EQ(ringing.route, 0);

    frame on_air;
    on_air.line(5, 0x86 | 0x30, 0x40);  // bits 4 and 5 mean nothing
    const msg_usb_line_status air = usb_telco::decode_line(on_air.f, 5);
    EXPECT_TRUE(air.loop_current);
    EXPECT_TRUE(air.off_hook);
    EXPECT_EQ(air.route, 6);
    EXPECT_FALSE(air.ringing);

    EXPECT_FALSE(usb_telco::frame_of_read(std::string(26, '\0')));
    const auto last = usb_telco::frame_of_read(std::string(27, '\x11') + base::bytes_of_hex(kExampleStatus));
    ASSERT_TRUE(last);
    EXPECT_EQ(base::hex_text(std::string(last->begin(), last->end())), kExampleStatus);
}

TEST(TelcoCodec, LampByte) {
    struct lamp_case {
        const char* name;
        frame f;
        uint8_t lamps;
    };
    const lamp_case cases[] = {
        {"idle", frame(), 0x00},
        {"ringing", frame().line(11, 0xC8, 0xC1), 0x01},
        {"hybrid 1", frame().line(0, 0x86, 0x40), 0x02},
        {"hybrid 2", frame().line(4, 0x87, 0x40), 0x02},
        {"auto attendant is no hybrid", frame().line(4, 0x85, 0x40), 0x00},
        {"both", frame().line(0, 0x86, 0x40).line(2, 0xC8, 0xC2), 0x03},
    };
    for (const lamp_case& c : cases) EXPECT_EQ(lamp_byte(c.f.f.data()), c.lamps) << c.name;
    EXPECT_EQ(lamp_byte(reinterpret_cast<const uint8_t*>(base::bytes_of_hex(kExampleStatus).data())), 0x01);
}

// ---- Status frames -----------------------------------------------------------------------

TEST_F(TelcoTest, FirstFrameAndResyncPublishEverything) {
    EXPECT_FALSE(telco.parport_open());
    EXPECT_EQ(feed(frame()), strings{});
    EXPECT_EQ(bus.lines.size(), 12u);
    ASSERT_EQ(bus.dips.size(), 8u);
    EXPECT_EQ(bus.dips[7].dipswitch, 7);

    bus.clear();
    feed(frame());
    EXPECT_TRUE(bus.lines.empty());
    EXPECT_TRUE(bus.dips.empty());

    telco.request_status();
    EXPECT_EQ(written(), strings{"14=80"});
    feed(frame());
    EXPECT_EQ(bus.lines.size(), 12u);
    EXPECT_EQ(bus.dips.size(), 8u);
}

TEST_F(TelcoTest, ChangesArePublishedLineByLine) {
    feed(frame());
    bus.clear();
    feed(frame().line(3, 0xC8 | 0x30, 0x40));  // only A bits 4 and 5
    EXPECT_TRUE(bus.lines.empty());
    feed(frame().line(3, 0xC8, 0x40 | 0x20));  // B bit 5 counts
    ASSERT_EQ(bus.lines.size(), 1u);
    bus.clear();
    feed(frame().line(3, 0xC8, 0xC1).line(7, 0x80, 0x40));
    ASSERT_EQ(bus.lines.size(), 2u);
    EXPECT_TRUE(bus.lines[0].ringing);
    EXPECT_EQ(bus.lines[0].ring_num, 1);
    EXPECT_EQ(bus.lines[1].line_id, 7);
    EXPECT_TRUE(bus.lines[1].off_hook);
    EXPECT_TRUE(bus.lines[1].loop_current);
    frame dip;
    dip.f[26] = 0x10;
    bus.clear();
    feed(dip);
    ASSERT_EQ(bus.dips.size(), 1u);
    EXPECT_EQ(bus.dips[0].dipswitch, 4);
    EXPECT_TRUE(bus.dips[0].enabled);
}

TEST_F(TelcoTest, ShortReadIsInvalidAndLongReadTakesItsLastFrame) {
    testing::internal::CaptureStderr();
    telco.process_data(std::string(26, '\0'));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RX invalid telco packet"), std::string::npos);
    EXPECT_TRUE(bus.lines.empty());

    telco.process_data(frame().line(0, 0x86, 0x40).bytes() + frame().line(1, 0x87, 0x40).bytes());
    ASSERT_EQ(bus.lines.size(), 12u);
    EXPECT_EQ(bus.lines[0].route, 0);
    EXPECT_EQ(bus.lines[1].route, 7);
}

// A device that sends short reads without end gets one line a second, not one a read.
TEST_F(TelcoTest, ShortReadFloodIsLoggedOnceASecond) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) telco.process_data(std::string(1 + i % 26, '\x55'));
    limiter.now_ms += 1000;
    telco.process_data("x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e2e::count_of(err, "RX invalid telco packet"), 2) << err;
    EXPECT_NE(err.find("RX invalid telco packet (999 similar lines held back)"), std::string::npos) << err;
    EXPECT_TRUE(bus.lines.empty());
}

// ---- Line commands -------------------------------------------------------------------------

TEST_F(TelcoTest, RepeatedStatusSendsOneCommand) {
    feed(frame().line(1, kHookLoop, 0x40));
    EXPECT_EQ(status(1, STATE_HOLD), strings{"1=80"});
    EXPECT_EQ(status(1, STATE_HOLD), strings{});
    EXPECT_EQ(status(1, STATE_ON_AIR, 0), strings{"1=86"});
    EXPECT_EQ(status(1, STATE_ON_AIR, 1), strings{"1=87"});
    EXPECT_EQ(status(1, STATE_RINGING), strings{});
    EXPECT_EQ(status(12, STATE_HOLD), strings{});
    EXPECT_EQ(status(-1, STATE_HOLD), strings{});
    EXPECT_EQ(telco.last_command_bytes()[1], 0x87);
}

TEST_F(TelcoTest, RouteWaitsForLoopCurrent) {
    feed(frame());  // no loop current anywhere
    EXPECT_EQ(status(3, STATE_HANDSET, 2), strings{"3=80"});
    feed(frame().line(3, off_hook(0) | 0x40, 0x40));  // off hook, still no current
    EXPECT_EQ(written(), strings{});
    bus.clear();
    EXPECT_EQ(feed(frame().line(3, off_hook(0), 0x40)), strings{"3=82"});
    ASSERT_EQ(bus.lines.size(), 1u);
    EXPECT_TRUE(bus.lines[0].loop_current);
    EXPECT_EQ(feed(frame().line(3, off_hook(2), 0x40)), strings{});
}

TEST_F(TelcoTest, UnansweredOffHookIsSentAgain) {
    feed(frame().line(5, kHookLoop, 0x40));
    EXPECT_EQ(status(5, STATE_HOLD), strings{"5=80"});
    EXPECT_EQ(feed(frame().line(5, kHookLoop, 0x40)), strings{"5=80"});
    EXPECT_EQ(feed(frame().line(5, kHookLoop, 0x40)), strings{"5=80"});
    EXPECT_EQ(feed(frame().line(5, kHookLoop, 0x00)), strings{});  // no seize permit: wait
    EXPECT_EQ(feed(frame().line(5, off_hook(0), 0x40)), strings{});
}

TEST_F(TelcoTest, RingSafeNeedsExactlyYes) {
    const frame ringing = frame().line(2, kHookLoop, 0x81);  // on hook, no seize permit
    for (const char* value : {"1", "YES", "yes "}) {
        ::setenv("CONFIG_RING_SAFE", value, 1);
        feed(ringing);
        EXPECT_EQ(status(2, STATE_HANDSET, 1), strings{"2=81"}) << value;
        EXPECT_EQ(status(2, STATE_IDLE), strings{"2=88"}) << value;
    }
}

// The rule keeps the line on hook while it rings, and the command it held back goes out as
// soon as a frame allows it.
TEST_F(TelcoTest, RingSafeHoldsTheCommandUntilTheLineMaySeize) {
    ::setenv("CONFIG_RING_SAFE", "yes", 1);
    feed(frame().line(2, kHookLoop, 0x81));
    EXPECT_EQ(status(2, STATE_HANDSET, 1), strings{"2=88"});
    EXPECT_EQ(telco.last_command_bytes()[2], 0x81);
    EXPECT_EQ(status(2, STATE_HANDSET, 1), strings{});
    EXPECT_EQ(feed(frame().line(2, kHookLoop, 0x82)), strings{});  // still no permit
    EXPECT_EQ(feed(frame().line(2, kHookLoop, 0x42)), strings{"2=81"});
    EXPECT_EQ(feed(frame().line(2, kHookLoop, 0x42)), strings{"2=81"});  // the usual re-send
    EXPECT_EQ(feed(frame().line(2, off_hook(1), 0x40)), strings{});
}

// A held command whose route waits for loop current: the frame that lets the line seize
// and shows loop current sends the command and then its route, and no on-hook between
// them (the frame before, which still held the line back, no longer counts).
TEST_F(TelcoTest, RingSafeReleaseWithTheDeferredRoute) {
    ::setenv("CONFIG_RING_SAFE", "yes", 1);
    feed(frame().line(2, 0xC8, 0x81));  // ringing in a burst, no loop current
    EXPECT_EQ(status(2, STATE_HANDSET, 1), strings{"2=88"});
    EXPECT_EQ(feed(frame().line(2, kHookLoop, 0x41)), (strings{"2=80", "2=81"}));
    EXPECT_EQ(telco.last_command_bytes()[2], 0x81);
    EXPECT_EQ(feed(frame().line(2, off_hook(1), 0x40)), strings{});
}

TEST_F(TelcoTest, RingSafeHeldCommandReplacedOrReleased) {
    ::setenv("CONFIG_RING_SAFE", "yes", 1);
    feed(frame().line(4, kHookLoop, 0x81));
    EXPECT_EQ(status(4, STATE_ON_AIR, 0), strings{"4=88"});
    EXPECT_EQ(status(4, STATE_ON_AIR, 1), strings{"4=88"});  // a newer command replaces it
    EXPECT_EQ(telco.last_command_bytes()[4], 0x87);
    EXPECT_EQ(status(4, STATE_IDLE), strings{"4=88"});
    EXPECT_EQ(feed(frame().line(4, kHookLoop, 0x40)), strings{});  // nothing held any more

    EXPECT_EQ(status(6, STATE_HOLD), strings{"6=80"});  // the line is idle: not held
    feed(frame().line(6, kHookLoop, 0x81));
    EXPECT_EQ(status(6, STATE_SCREENED_HOLD), strings{});  // same command, already sent
    ::unsetenv("CONFIG_RING_SAFE");
    EXPECT_EQ(status(8, STATE_HOLD), strings{"8=80"});
}

// ---- DTMF and the surface audio route -------------------------------------------------------

TEST_F(TelcoTest, DigitsWaitForTheInterfaceToBeFree) {
    feed(frame());
    EXPECT_EQ(dtmf(1), strings{"14=80"});
    EXPECT_EQ(dtmf(13), strings{"14=80"});
    EXPECT_EQ(dtmf(15), strings{"14=80"});
    bus.clear();
    EXPECT_EQ(feed(frame().busy(true)), strings{});
    EXPECT_EQ(bus.lines.size(), 12u);  // a DTMF request republishes everything
    EXPECT_EQ(feed(frame().busy(true)), strings{});
    EXPECT_EQ(feed(frame()), strings{"12=81"});
    EXPECT_EQ(feed(frame().busy(true)), strings{});
    EXPECT_EQ(feed(frame()), strings{"12=8d"});
    EXPECT_EQ(feed(frame()), strings{"12=8f"});
    EXPECT_EQ(feed(frame()), strings{});
}

TEST_F(TelcoTest, DigitCodesOutsideTheKeypadAreDropped) {
    feed(frame());
    for (int code : {16, -1, 0x81}) EXPECT_EQ(dtmf(code), strings{"14=80"}) << code;
    EXPECT_EQ(bus.logs.size(), 1u);  // the others within the same second are held back
    EXPECT_EQ(feed(frame()), strings{});
    EXPECT_EQ(dtmf(0), strings{"14=80"});
    EXPECT_EQ(feed(frame()), strings{"12=80"});
}

// A surface can send junk digit codes as often as it is polled: one line a second.
TEST_F(TelcoTest, DigitCodeFloodIsLoggedOnceASecond) {
    testing::internal::CaptureStderr();
    for (int code = 16; code < 256; ++code) dtmf(code);
    limiter.now_ms += 1000;
    dtmf(77);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e2e::count_of(err, "Dropping DTMF code "), 2) << err;
    EXPECT_NE(err.find("Dropping DTMF code 77: digit codes are 0 to 15 (239 similar lines held back)"),
              std::string::npos)
        << err;
}

TEST_F(TelcoTest, SurfaceAudioRoute) {
    struct route_case {
        int device_id;
        bool enable;
        const char* written;
    };
    const route_case cases[] = {{1, true, "13=80"}, {2, true, "13=81"}, {4, true, "13=82"},
                                {8, true, "13=83"}, {8, false, "13=84"}};
    for (const route_case& c : cases) {
        msg_control_audio_route m;
        m.device_id = c.device_id;
        m.enable = c.enable;
        telco.set_audio_route(m);
        EXPECT_EQ(written(), strings{c.written}) << c.device_id;
    }
}

}  // namespace
