// The control-surface relay: request frames written to a pty, replies read from it and
// forwarded to the sender of the last request.
#include "base/dump_hex.h"
#include "base/except.h"
#include "gateway/tests/gateway_fixture.h"
#include "gateway/usb_serial.h"
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace gateway_test;

const address kControl(MODULE_CONTROL, 0, -1);
const address kOther(MODULE_XML, 0, -1);

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override { serial.open_device(); }

    std::string send(const address& from, int device_id, const std::string& payload) {
        msg_usb_send_packet m;
        m.source = from;
        m.dest = address(MODULE_USB, 0, -1);
        m.device_id = device_id;
        m.data = payload;
        serial.send_packet(m);
        return base::hex_text(device.drain());
    }

    log_limit_clock limiter;
    pty device;
    recording_bus bus;
    usb_serial serial{device.slave(), bus};
};

TEST(Endpoint, OpenFailureNamesTheDevice) {
    recording_bus bus;
    usb_serial serial("/nonexistent/surface0", bus);
    try {
        serial.open_device();
        FAIL() << "opened";
    } catch (const base::io_errnum& e) {
        EXPECT_STREQ(e.what(), "device open failed (/nonexistent/surface0): No such file or directory");
    }
}

TEST_F(SerialTest, RequestFrames) {
    EXPECT_EQ(send(kControl, 4, base::bytes_of_hex("fc 04")), "04 02 fc 04");
    EXPECT_EQ(send(kControl, 15, std::string(26, '\0')).substr(0, 5), "0f 1a");
    EXPECT_EQ(send(kControl, 0x104, ""), "04 00");
    EXPECT_EQ(serial.pending().device_id, 0x104);
    EXPECT_EQ(send(kControl, 1, std::string(255, 'x')).size(), 3u * 257 - 1);
}

TEST_F(SerialTest, OversizedPayloadIsRefused) {
    send(kControl, 2, base::bytes_of_hex("fe 02"));
    EXPECT_EQ(send(kOther, 1, std::string(256, 'x')), "");
    ASSERT_EQ(bus.logs.size(), 1u);
    EXPECT_NE(bus.logs[0].find("Refusing a surface packet of 256 bytes"), std::string::npos);
    EXPECT_EQ(serial.pending().device_id, 2);  // the last request forwarded is still the one
    EXPECT_EQ(serial.pending().source, kControl);
}

struct reply_case {
    const char* name;
    const char* read;
    bool forwarded;
    int error;
    const char* payload;
    int multiple;       // "GOT MULTIPLE RESPONSES" lines: one a read, however many frames
    const char* bad;    // "BAD PACKET, ..." line, or "" (a read with both reports only this)
};

const reply_case kReplies[] = {
    {"button", "00 02 10 03", true, 0, "10 03", 0, ""},
    {"timed out", "01 00", true, 1, "", 0, ""},
    {"error byte kept whole", "ff 00", true, 255, "", 0, ""},
    {"two frames", "00 02 10 03 00 00", true, 0, "10 03", 1, ""},
    {"three frames", "00 00 00 00 00 01 07", true, 0, "", 1, ""},
    {"cut short", "00 05 10", false, 0, "", 0, "BAD PACKET, 3 bytes"},
    {"one byte", "00", false, 0, "", 0, "BAD PACKET, 1 bytes"},
    {"one byte left", "00 01 10 07", true, 0, "10", 0, "BAD PACKET, 4 bytes"},
    {"frame then a cut one", "00 00 00 03 01", true, 0, "", 0, "BAD PACKET, 5 bytes"},
    {"two frames then a cut one", "00 00 00 00 00 05", true, 0, "", 0, "BAD PACKET, 6 bytes"},
};

TEST_F(SerialTest, Replies) {
    send(kControl, 4, base::bytes_of_hex("fc 04"));
    for (const reply_case& c : kReplies) {
        limiter.now_ms += 1000;  // each case in a second of its own
        bus.clear();
        testing::internal::CaptureStderr();
        serial.process_data(base::bytes_of_hex(c.read));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(bus.replies.size(), c.forwarded ? 1u : 0u) << c.name;
        if (c.forwarded) {
            const msg_usb_recv_packet& r = bus.replies[0];
            EXPECT_EQ(r.error, c.error) << c.name;
            EXPECT_EQ(base::hex_text(r.data), c.payload) << c.name;
            EXPECT_EQ(r.device_id, 4) << c.name;
            EXPECT_EQ(r.dest, kControl) << c.name;
            EXPECT_EQ(r.source, address(MODULE_USB, 0, -1)) << c.name;
        }
        EXPECT_EQ(e2e::count_of(err, "GOT MULTIPLE RESPONSES"), c.multiple) << c.name;
        if (*c.bad) {
            EXPECT_NE(err.find(c.bad), std::string::npos) << c.name << ": " << err;
        }
        if (c.multiple != 0 || *c.bad) {
            EXPECT_EQ(e2e::count_of(err, "0000 "), 1) << c.name << ": " << err;  // one dump
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

TEST_F(SerialTest, ReplyGoesToTheLastRequestsSender) {
    serial.process_data(base::bytes_of_hex("00 00"));  // before any request: nobody to give it to
    EXPECT_TRUE(bus.replies.empty());
    send(kControl, 1, base::bytes_of_hex("fc 01"));
    send(kOther, 8, base::bytes_of_hex("fe 08"));
    serial.process_data(base::bytes_of_hex("00 02 ff 02"));
    ASSERT_EQ(bus.replies.size(), 1u);
    EXPECT_EQ(bus.replies[0].dest, kOther);
    EXPECT_EQ(bus.replies[0].device_id, 8);
    serial.process_data("");
    EXPECT_EQ(bus.replies.size(), 1u);
}

// 60 KB of junk, before any request, in reads as the device gives them: each kind of
// line goes out once a second, saying how many were held back, not once per frame.
TEST_F(SerialTest, JunkFloodIsReportedOnceASecondPerKind) {
    std::string junk(60 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : junk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    testing::internal::CaptureStderr();
    for (size_t at = 0; at < junk.size(); at += usb_endpoint::kReadSize) {
        serial.process_data(junk.substr(at, usb_endpoint::kReadSize));
        limiter.now_ms += 100;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // 30 reads over 3 seconds: at most 3 lines of each kind, each report with one dump of
    // a read (128 lines).
    EXPECT_LE(e2e::count_of(err, "Dropping a surface reply"), 3);
    EXPECT_LE(e2e::count_of(err, "GOT MULTIPLE RESPONSES"), 3);
    EXPECT_LE(e2e::count_of(err, "BAD PACKET, 2048 bytes"), 3);
    EXPECT_GE(e2e::count_of(err, "BAD PACKET, 2048 bytes"), 1);
    EXPECT_LE(e2e::count_of(err, "\n"), 3 + 6 * 129);
    EXPECT_GE(e2e::count_of(err, "similar lines held back)"), 2);
    EXPECT_TRUE(bus.replies.empty());
}

}  // namespace
