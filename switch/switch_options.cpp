/*
 * Builds the switch's options from $BASE_PORT and the command line: -p overrides the port, -n sets
 * the instance, and -x and -u add module records keyed by address. Each record is made with only
 * its program set, so every other field keeps its default.
 */
#include "switch/switch_options.h"

#include "messaging/options.h"

#include <cstdlib>

namespace {

module_process record(const char* program) {
    module_process p;
    p.program = program;
    return p;
}

}  // namespace

switch_options read_switch_options(int argc, char** argv) {
    switch_options o;
    if (const char* env = std::getenv("BASE_PORT")) o.port = env;
    scan_options(argc, argv, "dn:p:xu", [&](int opt, const char* arg) {
        switch (opt) {
            // No end pointer is checked, so a non-numeric -n argument reads as instance 0.
            case 'n': o.instance = static_cast<unsigned>(std::strtol(arg, nullptr, 10)); break;
            case 'p': o.port = arg; break;
            case 'x':
                // Assignment, so a repeated option adds nothing.
                o.modules[address(MODULE_CONTROL, 0, -1)] = record("dirkan");
                o.modules[address(MODULE_AUDIO, 0, -1)] = record("melvor");
                o.modules[address(MODULE_LOGIC, 0, -1)] = record("tarvik");
                o.modules[address(MODULE_XML, 0, -1)] = record("webrin");
                break;
            case 'u': o.modules[address(MODULE_USB, 0, -1)] = record("porvik"); break;
            default: break;  // -d
        }
    });
    return o;
}
