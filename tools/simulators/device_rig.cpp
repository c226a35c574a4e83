/*
 * Builds the test rig inside the private namespaces: a tmpfs over /tmp that keeps a build tree
 * lying under /tmp reachable, a /dev overlay that keeps the host's ptys, and the two simulator
 * processes linked into it. Both setup functions guard themselves with a static flag, so repeat
 * calls in one process do nothing. The rig constructor lays the /dev before starting either
 * simulator, since the simulators place their links inside it.
 */
#include "tools/simulators/device_rig.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace sim {

namespace {

void mount_or_fail(const char* source, const std::string& target, const char* type, unsigned long flags,
                   const std::string& data = "") {
    if (::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) != 0) {
        throw std::runtime_error("mount " + target + ": " + std::strerror(errno));
    }
}

// Starts a simulator with its standard error in DIR/PROGRAM.log and blocks up to 60 s until it
// logs READY, which the simulators do once their pty and link exist.
std::unique_ptr<e2e::process> start(const std::string& program, const std::string& dir,
                                    const std::vector<std::string>& args) {
    e2e::launch how;
    how.program = e2e::bin_path(program);
    how.args = args;
    how.stdin_pipe = true;
    how.stderr_path = dir + "/" + program + ".log";
    auto p = std::make_unique<e2e::process>(how);
    if (!p->wait_stderr("READY", std::chrono::milliseconds(60000))) {
        throw std::runtime_error(program + " did not start: " + p->stderr_text());
    }
    return p;
}

}  // namespace

// The build tree may itself lie under /tmp (a fresh clone there): its top directory under
// /tmp is bound back into the private /tmp from a handle on the old one, so the programs and
// the test's own files stay where they were.
void enter_private_tmp() {
    static bool entered = false;
    if (entered) return;
    e2e::enter_private_namespaces();
    const std::filesystem::path bin = std::filesystem::absolute(e2e::bin_path("telco_sim")).parent_path();
    // E.g. a binary in /tmp/clone/build gives below_tmp clone/build and keeps /tmp/clone; one in
    // /home/u/build gives ../home/u/build, and nothing is bound.
    const std::filesystem::path below_tmp = bin.lexically_relative("/tmp");
    const bool keep = !below_tmp.empty() && *below_tmp.begin() != "..";
    // The handle is taken before the tmpfs shadows /tmp, so the old tree stays reachable through
    // /proc/self/fd afterwards.
    const int old_tmp = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (old_tmp < 0) throw std::runtime_error(std::string("open /tmp: ") + std::strerror(errno));
    mount_or_fail("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
    if (keep) {
        const std::string top = "/tmp/" + below_tmp.begin()->string();
        std::filesystem::create_directories(top);
        const std::string source = "/proc/self/fd/" + std::to_string(old_tmp) + "/" + below_tmp.begin()->string();
        mount_or_fail(source.c_str(), top, nullptr, MS_BIND | MS_REC);
    }
    ::close(old_tmp);
    entered = true;
}

std::unique_ptr<e2e::temp_dir> private_temp_dir() {
    enter_private_tmp();
    return std::make_unique<e2e::temp_dir>();
}

void lay_private_dev(const std::string& scratch) {
    static bool laid = false;
    if (laid) return;
    e2e::enter_private_namespaces();
    const std::string pts = scratch + "/pts";
    std::filesystem::create_directories(pts);
    // The host's ptys are bound aside before the overlay covers /dev, then bound back on top of it
    // at /dev/pts.
    mount_or_fail("/dev/pts", pts, nullptr, MS_BIND | MS_REC);
    e2e::overlay_over("/dev", scratch + "/dev");
    mount_or_fail(pts.c_str(), "/dev/pts", nullptr, MS_BIND | MS_REC);
    e2e::write_file("/dev/parport0", "");
    laid = true;
}

device_rig::device_rig(const std::string& dir, const options& how) {
    lay_private_dev(dir + "/devscratch");
    std::vector<std::string> telco_args = {dir, "--link", "/dev/telco0"};
    telco_args.insert(telco_args.end(), how.telco_args.begin(), how.telco_args.end());
    m_telco = start("telco_sim", dir, telco_args);
    std::vector<std::string> surface_args = {dir, "--link", "/dev/surface0"};
    surface_args.insert(surface_args.end(), how.surfaces.begin(), how.surfaces.end());
    m_surface = start("surface_sim", dir, surface_args);
}

}  // namespace sim
