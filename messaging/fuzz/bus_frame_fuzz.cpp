// Fuzz target: bytes as they arrive on a bus link, turned into messages the way the
// router takes them (frames cut off the receive buffer, decoded, acknowledgements
// swallowed). Anything may be raised; nothing may crash, leak or read out of bounds.
#include "base/except.h"
#include "base/socket.h"
#include "messaging/connection.h"
#include "messaging/message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    connection link(new base::sockbuf(4096));  // no socket: the bytes are fed in
    link.feed(std::string(reinterpret_cast<const char*>(data), size));
    for (int frames = 0; frames < 100000; ++frames) {
        std::unique_ptr<message> m;
        try {
            m.reset(link.next_message());
        } catch (const base::bad_class&) {
            continue;  // that frame is gone; the router goes on with the next
        } catch (const std::exception&) {
            break;  // the router drops the link
        }
        if (!m) break;
        std::ostringstream text;
        m->print(text);
    }
    return 0;
}
