// The control-surface module (dirkan).
//
// `module` is the daemon's loop and owns everything of it: the surface registry, the
// poller, the lamp block, the DIP switches and the voice-prompt menu. It talks to the
// surfaces only through requests to the gateway (USB #0), which relays each as one frame
// on the surface link and returns the answer as a msg_usb_recv_packet. Poll payload:
//
//   byte 0  FC when the surface is registered, FE to probe for it
//   byte 1  the surface's mask (1, 2, 4, 8)
//
// Example: probing surface 2 is the request data FE 04, device_id 4 (on the link:
// 04 02 FE 04). A reply is two bytes [code, arg] (button_table.h); the lamp block goes
// to all surfaces at once with device_id 15 (lamp_block.h).
//
// Exactly one poll is outstanding once polling has started: every reply and every reply
// time-out sends the next. Replies are matched to the last poll by timing alone. A surface
// forgotten while it holds the voice-prompt menu (time-out, error 1) ends the menu as a
// hang-up does; a starting module takes over no menu of an earlier run.
// module_main builds one module and destroys it when the loop ends.
#pragma once

#include "control/dip_switches.h"
#include "control/lamp_block.h"
#include "control/poller.h"
#include "control/surface_registry.h"
#include "control/voice_prompt_menu.h"
#include "messaging/catalogue.h"
#include "messaging/ipc_loop.h"

class module : public component<ipc_loop>, private audio_sink {
public:
    static constexpr int kPeriodMs = 100;

    explicit module(const address& own);
    ~module() override;

    void run() override;
    // Subscriptions, the end of an earlier run's menu, resync and period: run() without
    // the loop, for tests.
    void start();

    using component<ipc_loop>::handle;
    void handle(msg_switch_resync& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_logic_system_status& m) override;
    void handle(msg_usb_dipswitch& m) override;
    void handle(msg_audio_status& m) override;
    void handle(msg_usb_recv_packet& m) override;
    void tick(time_t now) override;

    void surface_send_poll(int index);
    void surface_send_display();
    void surface_send_status(int mask);
    void surface_poll_next();

    bool display_forced = false;
    surface_registry surfaces;
    lamp_block surface_display;
    lamp_block::bytes last_display{};
    poller schedule;
    voice_prompt_menu menu;
    dip_switches switches;

private:
    void request_audio(msg_request* m) override;
    void button(int mask, int code, int arg);
    void menu_reply(int mask, int code, int arg);
    // Publishes whether the surface's handset takes the menu's audio.
    void route_audio(int mask, int kind, bool enable);
    // Publishes the route as it stands: the menu's surface, or none (all surfaces off).
    void publish_route();
    // Forgets a surface that stopped answering, ending its menu.
    void forget(int mask);
    void send_to_gateway(const std::string& data, int device_id);

    // For the "ping" line: the time between display sends.
    base::interval m_last_display_send;
    base::interval m_display_total;
    int m_display_sends = 0;
};
