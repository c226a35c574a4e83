// The shared entry of every daemon. What escapes the program's body is a failure: it is
// written to standard error and the process exits with status 1. The soft limit on open
// descriptors is raised to the hard one first: a server runs out of them late.
#include "base/poll_set.h"
#include "messaging/module_main.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    base::raise_descriptor_limit();
    try {
        return module_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unhandled exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
    return 1;
}
