// monitor: the technician's console. Started by hand, optionally on another terminal:
//   monitor [-p port] [-n instance] [terminal]      e.g. monitor tty3
// It exits with 1 when it cannot reach the switch, else with 0.
#include "messaging/module_main.h"
#include "monitor/module.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Moves the program onto /dev/<name>: a new session with that terminal as its
// controlling terminal, and on descriptors 0, 1 and 2. A bad name leaves the program on
// the terminal it started on.
void take_terminal(const std::string& name) {
    const int fd = ::open(("/dev/" + name).c_str(), O_RDWR);
    if (fd < 0) return;
    ::setsid();
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (fd > 2) ::close(fd);
}

}  // namespace

int module_main(int argc, char** argv) {
    const module_options options = read_module_options(argc, argv);
    if (options.first_operand < argc) take_terminal(argv[options.first_operand]);

    const address own(MODULE_IDIOT_LIGHT, options.instance, -1);
    module monitor(own);
    g_log.set_name(own.to_string());
    std::printf("%s\n", own.to_string().c_str());
    std::fflush(stdout);

    // Started by hand or from a script: a switch that cannot be reached is a failure the
    // caller must see. Once it ran, the monitor ends with 0 however its link ends.
    if (!connect_module(monitor, options)) return 1;
    run_connected(monitor);
    return 0;
}
