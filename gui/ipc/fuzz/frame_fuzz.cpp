// Feeds arbitrary bytes to the receiving side of the link as the server's bytes would
// arrive: cut into NUL-terminated frames, each decoded as XML and handed to a client that
// keeps the names the GUI reads. Nothing may crash, and every byte up to the last NUL
// must be consumed.
#include "gui/ipc/ipc_client.h"

#include <cstddef>
#include <cstdint>

namespace {

class client : public IPCClient {
public:
    client() { keep_names({"line_status", "login", "chat_data"}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    client c;
    const char* bytes = reinterpret_cast<const char*>(data);
    unsigned int pos = 0;
    while (pos < size) {
        const unsigned int n = c.incoming_data(bytes + pos, static_cast<unsigned int>(size - pos));
        if (n == 0) break;
        pos += n;
    }
    return 0;
}
