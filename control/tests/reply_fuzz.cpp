// Fuzz target: arbitrary poll replies, keys and audio statuses into a module whose sends go
// nowhere. Input bytes: [error][device_id][code][arg], repeated; an error byte of 0xAA
// instead delivers an audio status with channel 0 busy when device_id is odd.
#include "control/module.h"
#include "messaging/logger.h"

#include <cstddef>
#include <cstdint>

namespace {

class quiet_module : public module {
public:
    quiet_module() : module(address(MODULE_CONTROL, 0, -1)) {
        schedule.set_clock([this] { return base::interval(clock); });
    }
    bool send(message*) override { return true; }
    double clock = 100.0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_log.set_threshold(0);
    quiet_module m;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        m.clock += 0.01 * data[i + 3];
        if (data[i] == 0xAA) {
            msg_audio_status s;
            if (data[i + 1] & 1) s.busy_channels = {0};
            s.recording = (data[i + 1] & 2) != 0;
            m.handle(s);
            continue;
        }
        msg_usb_recv_packet r;
        r.error = data[i];
        r.device_id = data[i + 1];
        r.data = std::string(reinterpret_cast<const char*>(data + i + 2), 2);
        m.handle(r);
        m.tick(0);
    }
    return 0;
}
