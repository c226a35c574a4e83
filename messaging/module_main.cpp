#include "messaging/module_main.h"

#include <getopt.h>

#include <cstdlib>

module_options read_module_options(int argc, char** argv) {
    module_options options;
    if (const char* env = std::getenv("PORT")) options.port = env;
    opterr = 0;
    optind = 1;
    int opt;
    while ((opt = getopt(argc, argv, "dp:n:")) != -1) {
        switch (opt) {
            case 'n': options.instance = static_cast<unsigned>(std::strtol(optarg, nullptr, 10)); break;
            case 'p': options.port = optarg; break;
            default: break;  // -d has no effect; unknown options are ignored
        }
    }
    return options;
}
