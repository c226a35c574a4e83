// Fuzz target: arbitrary bytes as one read from the telephone interface (the status-frame
// decoder and the lamp byte) and as one read from the control-surface link (the reply
// parser). Seeds are the frames of the unit tests' tables.
#include "gateway/lamp_byte.h"
#include "gateway/usb_serial.h"
#include "gateway/usb_telco.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto frame = usb_telco::frame_of_read(bytes)) {
        for (int n = 0; n < usb_telco::kLines; ++n) (void)usb_telco::decode_line(*frame, n);
        (void)lamp_byte(frame->data());
    }
    const usb_serial::reply r = usb_serial::parse_reply(bytes);
    if (r.forwarded && r.payload.size() > 255) __builtin_trap();
    return 0;
}
