/*
 * ORs the twelve two-byte line records of a status frame into one byte: bit 0 for any ring, bit 1
 * for route 6 or 7.
 */
#include "gateway/lamp_byte.h"

uint8_t lamp_byte(const uint8_t* frame) {
    uint8_t lamps = 0;
    for (int n = 0; n < 12; ++n) {
        const uint8_t a = frame[2 * n], b = frame[2 * n + 1];
        if (b & 0x80) lamps |= 0x01;
        const int route = a & 0x07;
        if (route == 6 || route == 7) lamps |= 0x02;
    }
    return lamps;
}
