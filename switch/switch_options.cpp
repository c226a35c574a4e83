#include "switch/switch_options.h"

#include <getopt.h>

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
    optind = 0;  // a fresh scan, also when called more than once
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, argv, "dn:p:xu")) != -1) {
        switch (opt) {
            case 'n': o.instance = static_cast<unsigned>(std::strtol(optarg, nullptr, 10)); break;
            case 'p': o.port = optarg; break;
            case 'x':
                // Assignment, so a repeated option adds nothing.
                o.modules[address(MODULE_CONTROL, 0, -1)] = record("dirkan");
                o.modules[address(MODULE_AUDIO, 0, -1)] = record("melvor");
                o.modules[address(MODULE_LOGIC, 0, -1)] = record("tarvik");
                o.modules[address(MODULE_XML, 0, -1)] = record("webrin");
                break;
            case 'u': o.modules[address(MODULE_USB, 0, -1)] = record("porvik"); break;
            default: break;  // -d and anything unknown
        }
    }
    return o;
}
