// The switch's command line: which port, which instance, which modules to supervise.
// Read once by the program body; the records it makes are copied into the `hubrik`.
#pragma once

#include "switch/hubrik.h"

#include <string>

struct switch_options {
    std::string port = "31337";  // $BASE_PORT, then -p
    unsigned instance = 0;       // -n
    hubrik::records modules;     // -x: the four core modules, -u: the hardware gateway
};

// Reads $BASE_PORT and the options "dn:p:xu" (-d accepted, unknown options ignored).
switch_options read_switch_options(int argc, char** argv);
