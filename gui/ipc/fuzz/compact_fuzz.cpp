// Feeds arbitrary bytes to the compact decoder as the record of a compact text (the 00
// that picks the decoder is put in front). Truncated or nested-too-deep input throws
// Exception; nothing else may happen. A decoded message must encode again, and decoding
// that gives the same bytes once more. The seeds are the encoding tests' records.
#include "gui/ipc/exception.h"
#include "gui/ipc/message.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        Message m(std::string(1, '\0') + bytes);
        std::string again;
        m.write_string(Message::ENC_COMPACT, again);
        std::string third;
        Message(again).write_string(Message::ENC_COMPACT, third);
        if (third != again) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
