// The program body that every module but the switch repeats: read the switch's port and
// the instance number, build the module at its own address, name the logger after it,
// connect to the switch and run. A lost switch link or a failed start is logged at ERROR
// and the body returns 0.
#pragma once

#include "messaging/address.h"
#include "messaging/logger.h"

#include <exception>
#include <memory>
#include <string>

// Every daemon defines its body; the shared main() calls it.
int module_main(int argc, char** argv);

struct module_options {
    std::string port = "31337";  // $PORT, then -p
    unsigned instance = 0;       // -n
    int first_operand = 1;       // index of the first argument after the options
};

// Reads $PORT and the options "dp:n:" (-d accepted, unknown options ignored).
module_options read_module_options(int argc, char** argv);

// Logs what ended a module, at ERROR.
inline void log_module_error(const std::exception& e) {
    g_log << e.what();
    g_log.flush(ERROR);
}

// Connects a built module to the switch; false, with the error logged, when it cannot.
template <class Module>
bool connect_module(Module& module, const module_options& options) {
    try {
        module.connect(options.port, "", address(MODULE_SWITCH, 0, -1));
        return true;
    } catch (const std::exception& e) {
        log_module_error(e);
        return false;
    }
}

// Runs a connected module until its loop ends, logging an error that ends it.
template <class Module>
void run_connected(Module& module) {
    try {
        module.run();
    } catch (const std::exception& e) {
        log_module_error(e);
    }
}

// Connects a built module to the switch and runs it, logging what ends it.
template <class Module>
int run_module(Module& module, const module_options& options) {
    if (connect_module(module, options)) run_connected(module);
    return 0;
}

// The whole body for a module whose constructor takes only its own address.
template <class Module>
int module_body(int argc, char** argv, int type) {
    const module_options options = read_module_options(argc, argv);
    const address own(type, options.instance, -1);
    auto module = std::make_unique<Module>(own);
    g_log.set_name(own.to_string());
    return run_module(*module, options);
}
