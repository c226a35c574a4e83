// tarvik as its peers see it: a real hubrik and tarvik, with bus probes in the places of
// the hardware gateway (USB #0), the audio module (Audio #0) and a control client (XML
// Interface #0). The probes send hardware reports, DIP switches, audio statuses, line
// commands, flags and global states; the gateway probe reads the published line and
// system statuses, the audio probe the playback requests.
//
// Every action is followed by a round trip through tarvik from the same probe: the probe
// flips auxiliary global state 2, and the action is over once both the gateway and the
// audio probe have the system status with the new value. The switch keeps the order of
// each link's frames, so everything the action caused was sent to them before that
// status; an action that published nothing returns nothing. Auxiliary state 2 has no
// effect on the lines.
//
// This header holds the rig and its vocabulary; the tests are split over two files so
// that they compile in parallel.
#pragma once

#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace logic_e2e {


using strings = std::vector<std::string>;

inline const std::string kLineStatus = "21msg_logic_line_status";
inline const std::string kSystemStatus = "23msg_logic_system_status";
inline const std::string kResync = "17msg_switch_resync";
inline const std::string kAux2 = "Auxiliary #2 enabled";

// Line commands, flags, global states and selectors as they travel on the bus.
enum { DROP = 0, BUSY_OUT = 1, UNBUSY = 2, HOLD = 3, ON_AIR = 4, HANDSET = 5 };
enum { PRIORITY = 0, LOCKED = 1 };
enum { AUTO_ATTENDANT = 0, AUX_1 = 1, AUX_2 = 2 };
enum { NEXT_LINE = 253, UNLOCKED_LINES = 254, ALL_LINES = 255 };

inline const std::string kIdle = "on hook (idle)";
inline const std::string kBusied = "disabled (busied out)";
inline const std::string kNotInstalled = "not installed";
inline const std::string kAir0 = "on air on hybrid #0";
inline const std::string kAir1 = "on air on hybrid #1";
inline const std::string kAir0Locked = "on air on hybrid #0 (locked)";
inline const std::string kAir1Locked = "on air on hybrid #1 (locked)";

// A hardware report of one line (msg_usb_line_status).
struct report {
    int line = 0;
    int ring = 0;
    bool ringing = false;
    bool loop = false;
    bool installed = true;
    bool off_hook = false;
    int route = 0;
};

inline report on_hook(int line) { return report{line}; }
inline report ringing(int line, int ring, bool loop = false) { return report{line, ring, true, loop}; }
inline report off_hook(int line, bool loop, int route = 0) { return report{line, 0, false, loop, true, true, route}; }

// The line that says what a message is about: the first after its header lines, or the
// class name for a message that has none ("msg_switch_resync").
inline std::string summary(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("==== ", 0) == 0 || line.rfind("source: ", 0) == 0 || line.rfind("dest: ", 0) == 0) continue;
        return line;
    }
    const size_t open = text.find('('), close = text.find(')');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : text;
}

inline bool is_system_status(const std::string& text) { return text.find("(msg_logic_system_status)") != std::string::npos; }

// hubrik, the three probes, and tarvik once start() is called.
class rig {
public:
    rig() {
        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.path()}});
        m_gateway = std::make_unique<e2e::probe>("4,0,-1", strings{kLineStatus, kSystemStatus, kResync});
        m_audio = std::make_unique<e2e::probe>("5,0,-1", strings{kSystemStatus});
        m_control = std::make_unique<e2e::probe>("9,0,-1", strings{});
    }

    // Starts tarvik with the configuration and returns what it published until it had
    // handled its own resync. Unless told otherwise the gateway probe then answers that
    // resync as a gateway does, with every line's report (on hook), and what tarvik
    // published for them is returned too; without an answer the lines wait for reports.
    strings start(const std::map<std::string, std::string>& config = {}, bool gateway_answers = true) {
        m_tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"), config);
        // The resync comes after its subscriptions, so the barrier that follows reaches it.
        auto upto_resync = m_gateway->take_until([](const std::string& m) {
            return m.find("(msg_switch_resync)") != std::string::npos && m.find("source: Logic #0") != std::string::npos;
        });
        if (!upto_resync) throw std::runtime_error("no resync from tarvik: " + m_tarvik->stderr_text());
        strings published = take(*upto_resync);
        if (gateway_answers && !e2e::report_lines_on_hook(*m_gateway))
            throw std::runtime_error("no resync to answer: " + log());
        for (const std::string& s : barrier(gateway_answers ? *m_gateway : *m_control)) published.push_back(s);
        return published;
    }

    // Waits until the gateway probe has a status whose summary is `text`; the summaries
    // of everything up to it.
    strings await(const std::string& text) {
        auto got = m_gateway->take_until([&text](const std::string& m) { return summary(m) == text; });
        if (!got) throw std::runtime_error("no \"" + text + "\" from tarvik: " + log());
        return take(*got);
    }

    // The gateway: hardware reports and DIP switches.
    strings hw(const report& r) {
        std::ostringstream cmd;
        cmd << "info msg_usb_line_status i:" << r.line << " i:" << r.ring << " b:" << r.ringing << " b:" << r.loop
            << " b:" << r.installed << " b:" << r.off_hook << " i:" << r.route;
        return act(*m_gateway, cmd.str());
    }
    // A DIP change makes tarvik publish a resync and answer it itself; a second round
    // trip starts after that resync went out, so its answer has arrived before it.
    strings dip(int index, bool on) {
        strings published =
            act(*m_gateway, "info msg_usb_dipswitch i:" + std::to_string(index) + " b:" + (on ? "1" : "0"));
        for (const std::string& s : barrier(*m_gateway)) published.push_back(s);
        return published;
    }

    // The audio module's status.
    strings audio(const std::set<int>& busy, int channels, bool has_ogm) {
        std::string cmd = "info msg_audio_status n:" + std::to_string(busy.size());
        for (int c : busy) cmd += " i:" + std::to_string(c);
        cmd += " i:" + std::to_string(channels) + " b:0 b:" + (has_ogm ? "1" : "0");
        return act(*m_audio, cmd);
    }

    // A control client: commands, flags and global states (device 0 unless given).
    strings command(int line, int command, int device = 0) {
        return act(*m_control, "info msg_control_change_line_state i:" + std::to_string(device) + " i:3 i:" +
                                   std::to_string(line) + " i:" + std::to_string(command));
    }
    strings flag(int line, int flag, bool on) {
        return act(*m_control, "info msg_control_change_line_flags i:0 i:3 i:" + std::to_string(line) + " i:" +
                                   std::to_string(flag) + " b:" + (on ? "1" : "0"));
    }
    strings global(int state, bool on) { return act(*m_control, global_text(state, on)); }

    // The last published status of a line, after "line #N is ".
    std::string line(int id) const {
        auto it = m_lines.find(id);
        return it == m_lines.end() ? "(none)" : it->second;
    }
    bool ignoring_loop_current(int id) const {
        auto it = m_line_text.find(id);
        return it != m_line_text.end() && it->second.find("hook transition, ignoring loop current") != std::string::npos;
    }
    // The first line of the last system status, and all of it.
    const std::string& system() const { return m_system; }
    const std::string& system_full() const { return m_system_full; }

    // The playback requests Audio #0 received since the last call.
    strings audio_requests() {
        strings r;
        r.swap(m_requests);
        return r;
    }

    std::string log() const { return m_tarvik ? m_tarvik->stderr_text() : m_hub->stderr_text(); }

private:
    static std::string global_text(int state, bool on) {
        return "info msg_control_change_global_state i:0 i:3 i:" + std::to_string(state) + " b:" + (on ? "1" : "0");
    }

    strings act(e2e::probe& sender, const std::string& cmd) {
        sender.command(cmd);
        return barrier(sender);
    }

    // Flips auxiliary state 2 from the sender and waits until both readers have the
    // system status that carries the new value; returns the summaries taken before it.
    strings barrier(e2e::probe& sender) {
        m_aux2 = !m_aux2;
        sender.command(global_text(AUX_2, m_aux2));
        const bool want = m_aux2;
        auto is_barrier = [want](const std::string& m) {
            return is_system_status(m) && (m.find(kAux2) != std::string::npos) == want;
        };
        auto got = m_gateway->take_until(is_barrier);
        auto heard = m_audio->take_until(is_barrier);
        if (!got || !heard) throw std::runtime_error("tarvik did not answer the round trip: " + log());
        got->pop_back();
        heard->pop_back();
        for (const std::string& m : *heard)
            if (m.find("(msg_audio_control)") != std::string::npos) m_requests.push_back(summary(m));
        return take(*got);
    }

    // Notes each message's news and gives back their summaries.
    strings take(const strings& messages) {
        strings out;
        for (const std::string& m : messages) {
            const std::string s = summary(m);
            out.push_back(s);
            if (is_system_status(m)) {
                m_system = s;
                m_system_full = m;
            } else if (m.find("(msg_logic_line_status)") != std::string::npos) {
                int id = -1;
                std::istringstream(s.substr(6)) >> id;  // "line #N is ..."
                const size_t is = s.find(" is ");
                m_lines[id] = is == std::string::npos ? s : s.substr(is + 4);
                m_line_text[id] = m;
            }
        }
        return out;
    }

    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_gateway, m_audio, m_control;
    std::unique_ptr<e2e::process> m_tarvik;
    bool m_aux2 = false;
    std::map<int, std::string> m_lines;
    std::map<int, std::string> m_line_text;
    std::string m_system, m_system_full;
    strings m_requests;
};

inline std::string line_text(int id, const std::string& state) { return "line #" + std::to_string(id) + " is " + state; }
inline std::string system_text(int lines, bool aa = false) {
    return "System has " + std::to_string(lines) + " lines, auto attendant is " + (aa ? "enabled" : "disabled");
}

class LogicE2E : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::enter_private_namespaces();
        bus = std::make_unique<rig>();
    }
    std::unique_ptr<rig> bus;
};

}  // namespace logic_e2e
