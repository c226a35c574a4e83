// porvik: the hardware gateway.
#include "gateway/module.h"
#include "messaging/logger.h"
#include "messaging/module_main.h"

#include <memory>

int module_main(int argc, char** argv) {
    const module_options options = read_module_options(argc, argv);
    const address own(MODULE_USB, options.instance, -1);
    auto gateway = std::make_unique<module>(own, options.port);
    g_log.set_name(own.to_string());
    // An exception from start, such as a device that cannot be opened, or from the loop is logged,
    // and the process still returns 0.
    try {
        gateway->start();
        gateway->run();
    } catch (const std::exception& e) {
        g_log << e.what();
        g_log.flush(ERROR);
    }
    return 0;
}
