#include "messaging/options.h"

#include <getopt.h>

int scan_options(int argc, char** argv, const char* letters, const std::function<void(int, const char*)>& on) {
    optind = 0;  // 0, not 1: glibc then also resets its state from an earlier scan
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, argv, letters)) != -1) {
        if (opt != '?' && opt != ':') on(opt, optarg);
    }
    return optind;
}
