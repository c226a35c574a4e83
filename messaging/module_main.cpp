/*
 * Builds module_options from the environment, then argv. $PORT is read first, so a -p on the
 * command line overrides it; first_operand is the index getopt stopped at.
 */
#include "messaging/module_main.h"

#include "messaging/options.h"

#include <cstdlib>

module_options read_module_options(int argc, char** argv) {
    module_options options;
    if (const char* env = std::getenv("PORT")) options.port = env;
    options.first_operand = scan_options(argc, argv, "dp:n:", [&](int opt, const char* arg) {
        switch (opt) {
            // Base 10 with no end pointer: "-n 3" gives instance 3.
            case 'n': options.instance = static_cast<unsigned>(std::strtol(arg, nullptr, 10)); break;
            case 'p': options.port = arg; break;
            default: break;  // -d has no effect
        }
    });
    return options;
}
