// The device side of a simulator: a pty whose slave stands in for a character device of
// the unit. The master is in raw mode, so every byte passes unchanged and nothing is
// echoed. The simulator keeps a descriptor of the slave open itself: the master then never
// reports a hang-up while the daemon is away, and a frame the daemon has not read yet can
// be dropped before the next one goes out, so that one read always sees one whole frame.
//
// With a link path the slave is also reachable there (a symlink, replaced atomically),
// which is how /dev/telco0 and /dev/surface0 are laid inside a private /dev.
//
// Owned by the simulator's main; single-threaded.
#pragma once

#include <string>

class sim_device {
public:
    explicit sim_device(std::string link_path);
    ~sim_device();
    sim_device(const sim_device&) = delete;
    sim_device& operator=(const sim_device&) = delete;

    // Makes a fresh pty (and the link to it). Raises std::runtime_error when it cannot.
    void open();
    // Removes the link and closes both ends: the daemon's next read sees the device gone.
    void close();
    bool is_open() const { return m_master != -1; }
    int master() const { return m_master; }
    const std::string& slave_path() const { return m_slave_path; }

    // One frame with one write(); a frame still unread is dropped first. False (with the
    // reason in error) when the write did not take the whole frame.
    bool write_frame(const std::string& bytes, std::string& error);
    // What the daemon wrote since the last call; empty when nothing is there.
    std::string read_available();

private:
    std::string m_link;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slave_path;
};
