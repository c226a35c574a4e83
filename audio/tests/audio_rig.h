// melvor as its peers see it: a real hubrik and melvor on the paced stand-in device, with
// a bus probe as a control client (XML Interface #0) that sends melvor's requests and
// reads its statuses, and, for the auto attendant, a real tarvik with a probe in the
// place of the hardware gateway (USB #0). /mnt/cf/ogm is a fresh directory of the test's
// private mount namespace; the stand-in plays into played.raw and captures from
// capture.raw in the rig's temporary directory.
#pragma once

#include "audio/tests/standin.h"
#include "tests/harness/e2e.h"
#include "tests/harness/paced_alsa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio_e2e {

using strings = std::vector<std::string>;
using std::chrono::milliseconds;
inline constexpr milliseconds kLong{60000};

inline const std::string kOgm = "/mnt/cf/ogm";
inline const std::string kStatus = "16msg_audio_status";

inline bool is_audio_status(const std::string& m) {
    return m.find("(msg_audio_status)") != std::string::npos && m.find("source: Audio #0") != std::string::npos;
}

class rig {
public:
    rig() {
        e2e::enter_private_namespaces();
        e2e::overlay_over("/mnt", m_tmp.file("mnt"));
        std::filesystem::create_directories(kOgm);
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.path()}});
        // The control client listens before melvor starts, so it hears melvor's first status.
        control = std::make_unique<e2e::probe>("9,0,-1", strings{kStatus});
    }

    std::map<std::string, std::string> device_env() const {
        return paced_alsa::env(e2e::bin_path("paced-alsa.conf"), played_path(), m_tmp.file("capture.raw"));
    }

    // Starts melvor and waits for its first status.
    void start_melvor() {
        melvor = e2e::start_module("melvor", m_tmp.file("melvor.err"), device_env());
        if (!next_status()) throw std::runtime_error("no status from melvor: " + melvor->stderr_text());
    }

    // Starts tarvik with a gateway probe; returns once tarvik has subscribed (its system
    // status, which follows its subscriptions, reached the new probe) and melvor's answer
    // to its resync has come (the status that follows the resync reached both of them
    // together). On a restart the control probe may hold older statuses of melvor's, so
    // only the system status says that tarvik listens.
    void start_tarvik() {
        gateway = std::make_unique<e2e::probe>("4,0,-1", strings{"21msg_logic_line_status", "23msg_logic_system_status"});
        tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"));
        if (!gateway->wait_message("(msg_logic_system_status)", kLong))
            throw std::runtime_error("no system status from tarvik: " + tarvik->stderr_text());
        if (!next_status()) throw std::runtime_error("no status after tarvik's resync: " + tarvik->stderr_text());
    }

    // The next status melvor publishes, as printed.
    std::optional<std::string> next_status(milliseconds timeout = kLong) {
        auto got = control->take_until(is_audio_status, timeout);
        if (!got) return std::nullopt;
        return got->back();
    }
    // Statuses until one that contains (or, with `has` false, lacks) the text.
    bool status_until(const std::string& text, bool has, milliseconds timeout = kLong) {
        auto got = control->take_until(
            [&](const std::string& m) { return is_audio_status(m) && (m.find(text) != std::string::npos) == has; },
            timeout);
        return got.has_value();
    }

    void request(const std::string& cls, const std::string& values) {
        control->command("request " + cls + " 5,0,-1 " + values);
    }

    std::string played_path() const { return m_tmp.file("played.raw"); }
    std::string capture_path() const { return m_tmp.file("capture.raw"); }
    std::string file(const std::string& name) const { return m_tmp.file(name); }

    std::unique_ptr<e2e::process> melvor;
    std::unique_ptr<e2e::process> tarvik;
    std::unique_ptr<e2e::probe> control;
    std::unique_ptr<e2e::probe> gateway;

private:
    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub;
};

}  // namespace audio_e2e
