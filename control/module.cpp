// The control-surface module: start-up, the handlers and the poll schedule.
#include "control/module.h"

#include "control/button_table.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <unistd.h>

#include <iomanip>
#include <sstream>

namespace {

const address kAudio(MODULE_AUDIO, 0, -1);
constexpr int kAllSurfaces = 15;
constexpr unsigned char kPollRegistered = 0xFC;
constexpr unsigned char kPollProbe = 0xFE;
constexpr int kMenuKey = 0x30;
constexpr int kMenuHook = 0x50;
constexpr int kMenuHookToo = 0x60;

}  // namespace

// The menu's wait for the line logic runs on the poller's clock, which tests drive.
module::module(const address& own) : component<ipc_loop>(own), menu(*this) {
    menu.set_clock([this] { return schedule.now(); });
}

module::~module() = default;

void module::start() {
    subscribe(::type_key<msg_switch_resync>());
    subscribe(::type_key<msg_logic_line_status>());
    subscribe(::type_key<msg_logic_system_status>());
    subscribe(::type_key<msg_audio_status>());
    subscribe(::type_key<msg_usb_dipswitch>());
    // A menu that an earlier run left behind is taken over by none: before any poll the
    // surfaces' audio route goes and the menu's recording stops. A playback channel may
    // carry the auto attendant's message; a prompt left playing stops when a new session
    // begins.
    publish_route();
    menu.record(false);
    send_info(new msg_switch_resync);
    set_period(kPeriodMs);
}

void module::run() {
    start();
    ipc_loop::run();
}

// The gateway's own resync says it is back after a restart. Every surface lost while it
// was away is then tried at once, in turn, rather than after its probe period, so that a
// present surface is online again well inside the line logic's 8 s.
void module::handle(msg_switch_resync& m) {
    if (m.source == gateway_address()) schedule.restart_probes();
    for (int i = 0; i < surface_registry::kSurfaces; ++i) surface_send_status(surface_registry::mask_of(i));
    publish_route();
}

// A gateway that restarted (a replugged interface) missed any change of the route made
// while it was away, such as the release when a menu's surface dropped out with it.
void module::publish_route() {
    if (menu.active())
        route_audio(menu.device(), surfaces.kind_of(menu.device()), true);
    else
        route_audio(kAllSurfaces, 0, false);
}

void module::handle(msg_logic_line_status& m) { surface_display.set_line(m); }

void module::handle(msg_logic_system_status& m) {
    surface_display.set_system(m);
    menu.system_status(m);
}

void module::handle(msg_audio_status& m) { menu.audio_status(m); }

void module::handle(msg_usb_dipswitch& m) {
    const dip_switches::outcome o = switches.report(m.dipswitch, m.enabled);
    if (o.resync) send_info(new msg_switch_resync);
    if (o.aa_off) {
        auto g = std::make_unique<msg_control_change_global_state>();
        g->device_id = 0;
        g->device_type = 0;
        g->state = GLOBAL_AUTO_ATTENDANT;
        g->enabled = false;
        send_info(g.release());
    }
}

void module::handle(msg_usb_recv_packet& m) {
    const int mask = m.device_id;
    const int polled = surface_registry::mask_of(schedule.polled_surface());
    // The lines below come as often as a device sends junk or surplus replies: at most one
    // a second of each kind.
    if (mask != polled)
        g_log.write_error_limited("surface mismatch", "DEVICE DOES NOT MATCH LAST SENT " + std::to_string(mask) +
                                                          " != " + std::to_string(polled));

    if (m.error == 1) {
        if (surfaces.registered(mask) || menu.device() == mask) {
            g_log << "device " << mask << " timed out";
            g_log.flush(ERROR);
            forget(mask);
        }
    } else if (m.error != 0) {
        g_log << "comm error " << m.error;
        g_log.flush_limited(ERROR, "surface comm error");
    } else if (m.data.size() != 2) {
        g_log << "comm error: bad response size";
        g_log.flush_limited(ERROR, "surface response size");
    } else {
        const int code = static_cast<unsigned char>(m.data[0]);
        const int arg = static_cast<unsigned char>(m.data[1]);
        if (menu.device() == mask)
            menu_reply(mask, code, arg);
        else
            button(mask, code, arg);
    }
    surface_display.set_voice_prompt(menu.active());
    surface_poll_next();
}

void module::button(int mask, int code, int arg) {
    button_action action = button_press(code, arg, mask, surfaces.kind_of(mask));
    for (auto& m : action.messages) send_info(m.release());
    switch (action.extra) {
        case button_action::begin_menu: menu.begin(mask); break;
        case button_action::identity:
            surfaces.add(mask, arg);
            // A surface just (re)registered gets the current lamps even when nothing changed.
            display_forced = true;
            surface_send_status(mask);
            break;
        case button_action::none: break;
    }
}

void module::menu_reply(int mask, int code, int arg) {
    if (code == kMenuKey)
        menu.key(arg);
    else if (code == kMenuHook || code == kMenuHookToo)
        menu.hook(arg != 0);
    // The surface left the menu: its handset goes back to the lines.
    if (menu.device() != mask) route_audio(mask, surfaces.kind_of(mask), false);
}

void module::route_audio(int mask, int kind, bool enable) {
    auto route = std::make_unique<msg_control_audio_route>();
    route->device_id = mask;
    route->device_type = kind;
    route->enable = enable;
    send_info(route.release());
}

// A menu on a surface that dropped out ends as a hang-up ends it: what its handset does now
// is unknown, and the menu would hold the route and the lamps' menu flag for good. A prompt
// or recording under way runs out; the handset's calls stay where they are.
void module::forget(int mask) {
    const int kind = surfaces.kind_of(mask);
    surfaces.remove(mask);
    surface_send_status(mask);
    if (menu.device() != mask) return;
    menu.end();
    surface_display.set_voice_prompt(false);
    route_audio(mask, kind, false);
}

void module::tick(time_t) {
    menu.tick();
    if (!schedule.reply_overdue()) return;
    forget(surface_registry::mask_of(schedule.polled_surface()));
    surface_poll_next();
}

void module::surface_poll_next() {
    if (schedule.display_due() && (display_forced || surface_display.data() != last_display)) {
        display_forced = false;
        surface_send_display();
    }
    surface_send_poll(schedule.choose(surfaces));
}

void module::send_to_gateway(const std::string& data, int device_id) {
    msg_usb_send_packet p;
    p.data = data;
    p.device_id = device_id;
    p.dest = gateway_address();
    p.source = own_address();
    send(&p);
}

void module::surface_send_poll(int index) {
    const int mask = surface_registry::mask_of(index);
    const char payload[2] = {static_cast<char>(surfaces.registered(mask) ? kPollRegistered : kPollProbe),
                             static_cast<char>(mask)};
    send_to_gateway(std::string(payload, 2), mask);
    schedule.polled(index);
}

void module::surface_send_display() {
    const base::interval now = schedule.now();
    if (m_display_sends > 0) {
        const base::interval ping = now - m_last_display_send;
        m_display_total = m_display_total + ping;
        const int64_t usec = ping.microseconds();
        // One write, so that it never lands inside another daemon's line.
        std::ostringstream line;
        line << "ping = " << usec / 1000000 << ":" << std::setw(6) << std::setfill('0') << usec % 1000000
             << std::setfill(' ') << " (avg " << m_display_total.seconds() / m_display_sends * 1000 << " msec)\n";
        write_whole(STDERR_FILENO, line.str());
    }
    m_last_display_send = now;
    ++m_display_sends;

    const auto& bytes = surface_display.data();
    send_to_gateway(std::string(bytes.begin(), bytes.end()), kAllSurfaces);
    last_display = bytes;
}

void module::surface_send_status(int mask) { send_info(surfaces.status(mask).release()); }

void module::request_audio(msg_request* m) { send_request(m, kAudio); }
