// The shared entry of every daemon. What escapes the program's body is a failure: it is
// written to standard error and the process exits with status 1.
#include "messaging/module_main.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        return module_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unhandled exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
    return 1;
}
