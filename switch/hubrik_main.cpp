// The body of the hubrik program.
#include "messaging/logger.h"
#include "messaging/module_main.h"
#include "switch/hubrik.h"
#include "switch/switch_options.h"

#include <csignal>
#include <exception>
#include <memory>

int module_main(int argc, char** argv) {
    signal(SIGCHLD, reap_children);
    const switch_options options = read_switch_options(argc, argv);
    // Outside the try block: a port that cannot be bound ends the program through main,
    // with a non-zero status.
    auto hub = std::make_unique<hubrik>(options.instance, options.port, options.modules);
    try {
        hub->run();
    } catch (const std::exception& e) {
        g_log << e.what();
        g_log.flush(ERROR);
    }
    return 0;
}
