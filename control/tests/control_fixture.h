// A control-surface module for tests: every message it sends is captured as one short
// text instead of going to the switch, and its poller runs on a clock the test moves.
#pragma once

#include "base/dump_hex.h"
#include "control/module.h"
#include "messaging/catalogue.h"
#include "messaging/logger.h"
#include "tests/harness/case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// "FE 04" for those two bytes: the tests write frames in capitals.
inline std::string hex_of(const std::string& bytes) { return base::hex_text(bytes, true); }

// One line per message, naming what the tests check.
inline std::string describe(const message& m) {
    std::ostringstream os;
    if (auto* p = dynamic_cast<const msg_usb_send_packet*>(&m)) {
        os << "usb " << p->device_id << ": " << hex_of(p->data);
    } else if (auto* s = dynamic_cast<const msg_control_surface_status*>(&m)) {
        os << "surface " << s->device_id << " kind " << s->device_type << (s->online ? " online" : " offline");
    } else if (auto* c = dynamic_cast<const msg_control_change_line_state*>(&m)) {
        os << "line " << c->line_id << " command " << c->command << " from " << c->device_id << "/" << c->device_type;
    } else if (auto* f = dynamic_cast<const msg_control_change_line_flags*>(&m)) {
        os << "line " << f->line_id << " flag " << f->flag << "=" << f->state << " from " << f->device_id << "/"
           << f->device_type;
    } else if (auto* d = dynamic_cast<const msg_control_dial_dtmf*>(&m)) {
        os << "dtmf " << d->dtmf_code << " from " << d->device_id << "/" << d->device_type;
    } else if (auto* g = dynamic_cast<const msg_control_change_global_state*>(&m)) {
        os << "global " << g->state << "=" << g->enabled << " from " << g->device_id << "/" << g->device_type;
    } else if (auto* r = dynamic_cast<const msg_control_audio_route*>(&m)) {
        os << "route " << r->enable << " for " << r->device_id << "/" << r->device_type;
    } else if (auto* a = dynamic_cast<const msg_audio_control*>(&m)) {
        if (!a->start)
            os << "stop";
        else if (a->slot == -2)
            os << "play " << a->file;
        else
            os << "play slot " << a->slot;
    } else if (auto* rec = dynamic_cast<const msg_audio_record*>(&m)) {
        os << (rec->start ? "record slot " : "stop recording slot ") << rec->slot;
    } else if (auto* o = dynamic_cast<const msg_audio_ogm*>(&m)) {
        os << "install " << o->slot << (o->copy_from_zero ? " copying 0" : "");
    } else if (auto* sub = dynamic_cast<const msg_switch_subscribe*>(&m)) {
        os << "subscribe " << sub->type_name;
    } else {
        os << m.class_name();
    }
    return os.str();
}

class test_module : public module {
public:
    test_module() : module(address(MODULE_CONTROL, 0, -1)) {
        schedule.set_clock([this] { return base::interval(clock); });
        // The log limiter runs on the same clock, afresh for each module.
        g_log.set_limit_clock([this] { return static_cast<int64_t>(clock * 1000); });
    }
    ~test_module() override { g_log.reset_limit_clock(); }

    bool send(message* m) override {
        sent.push_back(describe(*m));
        if (auto* r = dynamic_cast<msg_request*>(m)) {
            const bool to_audio = dynamic_cast<msg_audio_control*>(m) || dynamic_cast<msg_audio_record*>(m) ||
                                  dynamic_cast<msg_audio_ogm*>(m);
            const address expected = to_audio ? address(MODULE_AUDIO, 0, -1) : address(MODULE_USB, 0, -1);
            if (to_audio || dynamic_cast<msg_usb_send_packet*>(m)) {
                EXPECT_EQ(r->dest, expected);
            }
        }
        return true;
    }

    // What was sent since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }

    // A poll reply from the gateway, as porvik reports it.
    void reply(int mask, const std::string& hex, int error = 0) {
        msg_usb_recv_packet r;
        r.device_id = mask;
        r.error = error;
        r.data = base::bytes_of_hex(hex);
        handle(r);
    }

    // Moves the clock on and runs the loop's tick.
    void advance(double seconds) {
        clock += seconds;
        tick(0);
    }

    double clock = 100.0;
    std::vector<std::string> sent;
};
