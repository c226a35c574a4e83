// Fuzz target: arbitrary datagrams into the cluster packet filter and decoder, and
// through a whole line-logic unit's locking state machine.
//
// The input is a series of records: one control byte, then up to 101 bytes of datagram.
// The control byte's low two bits choose the sender (three peers; 3 sends the bytes as
// they are, whatever their length, from the first peer), bit 2 first advances the clock
// by 600 ms and runs the timers, bit 3 first gives a line command and bit 4 a hardware
// report to line (control >> 5) + 3 (lines 3..10; 3, 5 and 7 are shared).
#include "logic/cluster.h"
#include "logic/module.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Sends go nowhere: the peers are the fuzzer's bytes.
class quiet_net : public cluster_net {
public:
    int fd() const override { return -1; }
    uint32_t own_addr() const override { return 0x0200000a; }        // 10.0.0.2
    uint32_t broadcast_addr() const override { return 0xff00000a; }  // 10.0.0.255
    void send_to(uint32_t, const unsigned char*, size_t) override {}
    long receive(unsigned char*, size_t, uint32_t&) override { return -1; }
};

class fuzz_unit : public module {
public:
    fuzz_unit() : module(address(MODULE_LOGIC, 0, -1)) {}
    bool send(message*) override { return true; }
    cluster* link = nullptr;
    double now = 10000;

protected:
    std::unique_ptr<cluster_seam> create_cluster_link(int cluster_id) override {
        auto made = std::make_unique<cluster>(*this, cluster_id, std::make_unique<quiet_net>(), [this] { return now; });
        link = made.get();
        return made;
    }
};

const uint32_t kPeers[3] = {0x0100000a, 0x0300000a, 0x0201000a};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The decoder alone, on the whole input.
    if (cluster_packet::check(data, size, data && size ? data[0] : 0) == cluster_packet::ACCEPT) {
        const cluster_packet p = cluster_packet::from_bytes(data);
        (void)p.opcode();
        for (int i = 0; i < cluster_packet::kLines; ++i) (void)p.entry(i);
    }

    g_log.set_threshold(CRIT);
    setenv("CONFIG_CLUSTERING", "1", 1);
    setenv("CONFIG_CLUSTER_ID", "100", 1);
    setenv("CONFIG_LINE4", "3", 1);
    setenv("CONFIG_LINE6", "4", 1);
    setenv("CONFIG_LINE8", "3", 1);
    fuzz_unit unit;
    unit.start();
    for (int line = 0; line < module::kLines; ++line) {
        msg_usb_line_status installed;
        installed.line_id = line;
        installed.installed = true;
        unit.handle(installed);
    }

    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t length = std::min<size_t>(cluster_packet::kSize, size - at);
        const int line = 3 + (control >> 5);
        if (control & 4) {
            unit.now += 600;
            unit.tick(0);
        }
        if (control & 8) {
            msg_control_change_line_state c;
            c.line_id = line;
            c.command = length ? data[at] % 6 : 0;
            c.device_id = 1;
            unit.handle(c);
        }
        if (control & 16) {
            msg_usb_line_status r;
            r.line_id = line;
            r.installed = true;
            r.loop_current = control & 1;
            r.off_hook = control & 2;
            r.route = 1;
            unit.handle(r);
        }
        if ((control & 3) == 3) {
            unit.link->handle_datagram(data + at, length, kPeers[0]);
        } else if (length == cluster_packet::kSize) {
            unsigned char packet[cluster_packet::kSize];
            std::copy(data + at, data + at + length, packet);
            packet[0] = 100;  // past the cluster filter, into the state machine
            unit.link->handle_datagram(packet, length, kPeers[control & 3]);
        }
        at += length;
    }
    return 0;
}
