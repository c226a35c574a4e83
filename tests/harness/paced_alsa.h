// The paced ALSA stand-in (tools/alsa) as tests use it: the environment that points a
// program's ALSA at it, and test sound in which a lost or doubled period shows.
// Header only, so that in-process unit tests can use it without the e2e harness.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace paced_alsa {

// ALSA reads `config` (paced-alsa.conf in the build's bin directory) and so plays into
// `playback` and captures from `capture`.
inline std::map<std::string, std::string> env(const std::string& config, const std::string& playback,
                                              const std::string& capture) {
    return {{"ALSA_CONFIG_PATH", config}, {"PACED_PLAYBACK", playback}, {"PACED_CAPTURE", capture}};
}

// `frames` 16-bit samples that never repeat within a second; each seed sounds different.
inline std::string pattern(size_t frames, unsigned seed = 1) {
    std::string bytes;
    for (size_t i = 0; i < frames; ++i) {
        const unsigned v = (i * 7919u + seed * 104729u) & 0xffffu;
        bytes += static_cast<char>(v & 0xff);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

}  // namespace paced_alsa
