// webrin, the XML client interface: the bus module "XML Interface" serving graphical
// clients on TCP port 8080 of every local IPv4 address.
#include "base/server.h"
#include "messaging/module_main.h"
#include "xmlserver/module.h"

#include <iostream>
#include <memory>

int module_main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);

    const module_options options = read_module_options(argc, argv);
    const address own(MODULE_XML, options.instance, -1);

    base::socket_address where;
    where.set_address("0.0.0.0", "8080", true);
    auto server = std::make_unique<module>(own, where);
    prepare_directories();
    server->set_timer(base::interval(1.0));

    g_log.set_name(own.to_string());
    server->set_ipc(server.get());
    return run_module(*server, options);
}
