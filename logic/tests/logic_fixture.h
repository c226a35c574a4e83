// A line-logic module for tests: start-up from a given environment, every message it
// sends captured instead of going to the switch, and clocks the test sets.
#pragma once

#include "logic/module.h"
#include "messaging/catalogue.h"
#include "messaging/logger.h"
#include "messaging/names.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One captured audio request: its channel and whether it was a start rather than a finish;
// equality lets tests compare whole vectors of these.
struct sent_audio {
    int channel;
    bool start;
    bool operator==(const sent_audio& o) const { return channel == o.channel && start == o.start; }
};

// Runs the real module but overrides send, so every message it sends is recorded here instead of
// leaving the process.
class test_module : public module {
public:
    // Both clocks are lambdas that read the members clock and steady_ms, so a test moves time by
    // assigning those fields, and the module gets the new value at its next read.
    explicit test_module() : module(address(MODULE_LOGIC, 0, -1)) {
        set_time_source([this] { return clock; });
        set_steady_clock([this] { return steady_ms; });
    }

    // Each message is logged by class name in send order, then copied into the typed list its
    // dynamic type matches. Audio requests must be addressed to audio module 0 with slot -1, or
    // the test fails. Always returns true.
    bool send(message* m) override {
        order.push_back(m->class_name());
        if (auto* s = dynamic_cast<msg_logic_line_status*>(m)) line_statuses.push_back(*s);
        if (auto* s = dynamic_cast<msg_logic_system_status*>(m)) system_statuses.push_back(*s);
        if (auto* a = dynamic_cast<msg_audio_control*>(m)) {
            audio.push_back({a->channel, a->start});
            EXPECT_EQ(a->dest, address(MODULE_AUDIO, 0, -1));
            EXPECT_EQ(a->slot, -1);
        }
        if (auto* s = dynamic_cast<msg_switch_subscribe*>(m)) subscriptions.push_back(s->type_name);
        if (auto* p = dynamic_cast<msg_logic_peer_list*>(m)) peer_lists.push_back(p->peers);
        return true;
    }

    // Empties every capture list but leaves clock and steady_ms as they are.
    void clear() {
        order.clear();
        line_statuses.clear();
        system_statuses.clear();
        audio.clear();
        subscriptions.clear();
        peer_lists.clear();
    }
    int published(int line_id) const {
        int n = 0;
        for (const auto& s : line_statuses) n += s.line_id == line_id;
        return n;
    }
    // Counts captured messages whose class name matches exactly.
    int count(const std::string& class_name) const {
        int n = 0;
        for (const auto& c : order) n += c == class_name;
        return n;
    }
    // at() rejects an id outside all_lines(), and the result is dereferenced without a null check.
    line_state& line(int id) { return *all_lines().at(id); }

    // Starting values the clock lambdas return until a test changes them.
    time_t clock = 1000;
    long long steady_ms = 0;
    std::vector<std::string> order;  // class names in the order sent
    std::vector<msg_logic_line_status> line_statuses;
    std::vector<msg_logic_system_status> system_statuses;
    std::vector<sent_audio> audio;
    std::vector<std::string> subscriptions;
    std::vector<std::vector<int>> peer_lists;
};

// Sets the line logic's environment: CONFIG_* variables not named are removed.
inline void set_logic_environment(const std::map<std::string, std::string>& env) {
    // Every cluster and CONFIG_LINE1 to CONFIG_LINE12 variable is removed first, so values set by
    // an earlier test cannot reach this start; the given entries are then set with overwrite.
    unsetenv("CONFIG_CLUSTERING");
    unsetenv("CONFIG_CLUSTER_ID");
    for (int i = 1; i <= 12; ++i) unsetenv(("CONFIG_LINE" + std::to_string(i)).c_str());
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
}

// A module just started: its lines (without clustering) wait for their first reports.
template <class M = test_module>
std::unique_ptr<M> fresh_module(const std::map<std::string, std::string>& env = {}) {
    // Only messages at ERROR or above are logged from here on, which keeps start-up output quiet.
    g_log.set_threshold(ERROR);
    set_logic_environment(env);
    auto m = std::make_unique<M>();
    m->start();
    return m;
}

// A started module whose wait for first reports is over (no gateway answered: every
// line idle), with nothing captured yet.
template <class M = test_module>
std::unique_ptr<M> started_module(const std::map<std::string, std::string>& env = {}) {
    auto m = fresh_module<M>(env);
    // Moving steady time forward by exactly the wait ends it, so settle_unreported_lines sets
    // every line without a report to idle; clear then drops those start-up messages.
    m->steady_ms += module::kFirstReportWaitMs;
    m->settle_unreported_lines();
    m->clear();
    return m;
}

// Builds a hardware line report; by default the line is installed, on hook and on route 0.
inline msg_usb_line_status hw(int line, int ring_num, bool ringing, bool loop_current, bool off_hook = false,
                              int route = 0, bool installed = true) {
    msg_usb_line_status r;
    r.line_id = line;
    r.ring_num = ring_num;
    r.ringing = ringing;
    r.loop_current = loop_current;
    r.installed = installed;
    r.off_hook = off_hook;
    r.route = route;
    return r;
}

// By default the command comes from studio device 1.
inline msg_control_change_line_state command(int line, int cmd, int device = 1) {
    msg_control_change_line_state c;
    c.line_id = line;
    c.command = cmd;
    c.device_id = device;
    c.device_type = DEVICE_STUDIO;
    return c;
}

inline msg_control_change_line_flags flags(int line, int flag, bool state) {
    msg_control_change_line_flags f;
    f.line_id = line;
    f.flag = flag;
    f.state = state;
    return f;
}

// busy lists the channels in use and is moved into the message.
inline msg_audio_status audio_status(int num_channels, std::set<int> busy, bool has_ogm = true) {
    msg_audio_status a;
    a.num_channels = num_channels;
    a.busy_channels = std::move(busy);
    a.has_ogm = has_ogm;
    return a;
}

inline msg_control_change_global_state global(int state, bool enabled) {
    msg_control_change_global_state g;
    g.state = state;
    g.enabled = enabled;
    return g;
}

// The control module's word on the surface with that mask (1, 2, 4 or 8).
inline msg_control_surface_status surface_status(int mask, bool online) {
    // The mask goes into device_id, and online is sent as 1 or 0.
    msg_control_surface_status s;
    s.device_id = mask;
    s.device_type = DEVICE_STUDIO;
    s.online = online ? 1 : 0;
    return s;
}

// Index and state are copied unchecked, so tests can also send indices out of range, such as 8 or
// -1.
inline msg_usb_dipswitch dip(int index, bool enabled) {
    msg_usb_dipswitch d;
    d.dipswitch = index;
    d.enabled = enabled;
    return d;
}
