// Range-checked member reads and the writes that match them.
//
// Every int member is written as a signed 64-bit archive integer and must read back
// within -2^31..2^31-1; every unsigned member is written as an unsigned 64-bit integer
// and must read back below 2^32. Anything else raises base::except "serialization overflow".
#pragma once

#include "base/archive.h"

#include <cstdint>

int32_t get_int(base::iarchive& ar);
uint32_t get_uint(base::iarchive& ar);

inline void put_int(base::oarchive& ar, int32_t v) { ar.put_i64(v); }
inline void put_uint(base::oarchive& ar, uint32_t v) { ar.put_u64(v); }
