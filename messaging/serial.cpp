/*
 * Reads 64-bit archive integers and narrows them to 32 bits, throwing base::except when the value
 * would not fit.
 */
#include "messaging/serial.h"

#include "base/except.h"

#include <limits>

int32_t get_int(base::iarchive& ar) {
    const int64_t v = ar.get_i64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        throw base::except("serialization overflow", "");
    }
    return static_cast<int32_t>(v);
}

uint32_t get_uint(base::iarchive& ar) {
    const uint64_t v = ar.get_u64();
    // Any high bit set throws: 2^32 throws, 2^32-1 passes.
    if (v >> 32) throw base::except("serialization overflow", "");
    return static_cast<uint32_t>(v);
}
