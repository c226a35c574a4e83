// The lamp byte for the parallel port's data lines, made from one telephone-interface
// status frame (27 bytes, see usb_telco.h):
//
//   bit 0  some line is ringing        (its byte 2n+1, bit 7)
//   bit 1  some line is on a hybrid    (its byte 2n, bits 0..2 = 6 or 7)
//   bits 2..7  always 0
//
// Example: line 3 ringing (byte 5 = 0x81) and line 1 on hybrid #1 (byte 0 = 0x86) give 0x03.
#pragma once

#include <cstdint>

uint8_t lamp_byte(const uint8_t* status_frame);
