// Test support: the paced stand-in device for code that runs inside the test process,
// raw audio test patterns, and a pump that serves a channel's poll descriptor the way
// the module's loop does.
#pragma once

#include "audio/audio_channel.h"
#include "messaging/logger.h"
#include "tests/harness/paced_alsa.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace standin {

inline std::string bin_dir() {
    const char* dir = std::getenv("NUBRA_BIN");
    return dir != nullptr ? dir : ".";
}

// Points ALSA at the stand-in, playing into `playback` and capturing from `capture`.
inline void use(const std::string& playback, const std::string& capture) {
    for (const auto& [name, value] : paced_alsa::env(bin_dir() + "/paced-alsa.conf", playback, capture))
        setenv(name.c_str(), value.c_str(), 1);
}

using paced_alsa::pattern;

inline std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// True when the channel's descriptor becomes ready, as the loop watches it, within 0.1 s.
inline bool ready_soon(const audio_channel& channel) {
    struct pollfd pfd {channel.poll_fd(), static_cast<short>((channel.wants_read() ? POLLIN : 0) |
                                                              (channel.wants_write() ? POLLOUT : 0)), 0};
    return ::poll(&pfd, 1, 100) > 0;
}

// Serves the channel's descriptor until `done` holds; false when a minute passed first
// (a bound for a hang, not a window). `each` runs after every ready event.
inline bool pump(audio_channel& channel, const std::function<bool()>& done,
                 const std::function<void()>& each = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!channel.is_active()) return done();
        if (ready_soon(channel)) {
            channel.process();
            each();
        }
    }
    return true;
}

// A temporary directory for one test, removed with its files.
class scratch {
public:
    scratch() {
        char pattern[] = "/tmp/nubra-audio-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~scratch() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace standin
