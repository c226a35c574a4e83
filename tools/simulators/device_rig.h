// The device simulators for end-to-end tests. Inside the test's private mount namespace
// it lays a private /dev over the host's (an overlay, with the host's /dev/pts kept on
// top so that ptys still work), starts telco_sim and surface_sim with their slaves linked
// at /dev/telco0 and /dev/surface0, and makes /dev/parport0 a plain file, on which every
// parallel-port ioctl fails as it does on a machine without one.
//
// The rig owns the simulator processes (they end with it); the private /dev stays until
// the test process ends. Commands go to the simulators' standard input; their logs (every
// frame, readable) are their standard error.
#pragma once

#include "tests/harness/e2e.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

// Enters the private namespaces and lays an empty tmpfs over /tmp, once per process: call
// it before making temp dirs. What the programs leave in /tmp (the gateway's dump, the
// overlay's own files) then goes with the namespace, never to the host.
void enter_private_tmp();
// A fresh temp dir in that private /tmp (entered first): for a rig's own files.
std::unique_ptr<e2e::temp_dir> private_temp_dir();

// Lays the private /dev once per process; scratch (under the private /tmp) holds the
// overlay's own files.
void lay_private_dev(const std::string& scratch);

class device_rig {
public:
    struct options {
        std::vector<std::string> telco_args;                  // after DIR and --link
        std::vector<std::string> surfaces = {"0:studio"};     // INDEX:KIND
    };
    // Everything goes under dir (a temp dir of the test). Raises std::runtime_error when a
    // simulator does not come up.
    device_rig(const std::string& dir, const options& how);
    explicit device_rig(const std::string& dir) : device_rig(dir, options()) {}

    e2e::process& telco() { return *m_telco; }
    e2e::process& surface() { return *m_surface; }
    void telco_command(const std::string& line) { m_telco->write_stdin(line + "\n"); }
    void surface_command(const std::string& line) { m_surface->write_stdin(line + "\n"); }

private:
    std::unique_ptr<e2e::process> m_telco;
    std::unique_ptr<e2e::process> m_surface;
};

}  // namespace sim
