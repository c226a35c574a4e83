// The printed form of the messages, exactly as the log and the monitor show it.
#include "exact_address.h"
#include "messaging/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

namespace {


// Every message comes from Logic #0 Room -1, requests go to Switch #0 Room -1.
template <class T>
std::function<std::unique_ptr<message>()> make(std::function<void(T&)> fill = [](T&) {}) {
    // The factory captures fill by value and builds a fresh message on each call, so a case can be
    // built any number of times without sharing state.
    return [fill] {
        auto m = std::make_unique<T>();
        // This address prints as "Logic #0 Room -1", the source line that info() and request()
        // expect.
        m->source = exact_address(6, 0, -1);
        // Only classes derived from msg_request get a dest here; the info cases expect a header
        // without a dest line.
        if constexpr (std::is_base_of_v<msg_request, T>) m->dest = exact_address(1, 0, -1);
        // fill runs after the addresses are set, so a case could still override them; the cases
        // here only set payload fields.
        fill(*m);
        // Returned through the base class, so every case is printed through the same virtual print
        // call.
        return std::unique_ptr<message>(std::move(m));
    };
}

// Header of an info: a title line with the class name, then the source line, and no dest line.
std::string info(const std::string& cls) {
    return "==== INFO MESSAGE (" + cls + ") ====\nsource: Logic #0 Room -1\n";
}
// The response cases pass kind "RESPONSE" and still expect the dest line, so they share this
// header form.
std::string request(const std::string& cls, const char* kind = "REQUEST") {
    return std::string("==== ") + kind + " MESSAGE (" + cls + ") ====\nsource: Logic #0 Room -1\ndest: Switch #0 Room -1\n";
}

// One printing case: name labels a failure, build makes the message, and expect is the whole
// printed text.
struct Case {
    const char* name;
    std::function<std::unique_ptr<message>()> build;
    std::string expect;
};

// Dump line for the three bytes 'A', 'B', 0x01: offset, the bytes in hex, 41 spaces of padding,
// then the text column where the unprintable 0x01 shows as '.'.
const std::string kDumpAB1 = "0000  41 42 01" + std::string(41, ' ') + "AB.\n";

// Many cases leave fields at their defaults, so the expected texts also fix those defaults, e.g. a
// device id of -1, 12 lines in the system status and '?' for the default dtmf code.
const Case kCases[] = {
    {"ack: the header only", make<msg_ack>(), request("msg_ack", "RESPONSE")},
    {"registration of the line logic", make<msg_switch_register>([](auto& m) {
         // The printout names the source first and module_address after "as"; here both are Logic,
         // and in the next case they differ.
         m.module_address = exact_address(6, 0, -1);
         m.registering = true;
     }),
     request("msg_switch_register") + "register Logic #0 Room -1 as Logic #0 Room -1\n"},
    {"unregistration", make<msg_switch_register>([](auto& m) { m.module_address = exact_address(4, 2, 3); }),
     request("msg_switch_register") + "unregister Logic #0 Room -1 as USB #2 Room 3\n"},
    {"unsubscribe", make<msg_switch_subscribe>([](auto& m) { m.type_name = "17msg_switch_resync"; }),
     request("msg_switch_subscribe") + "unsubscribe 17msg_switch_resync\n"},
    {"subscribe", make<msg_switch_subscribe>([](auto& m) {
         // The type name is printed as stored, digits included. subscribe defaults to false, which
         // the previous case prints as "unsubscribe".
         m.type_name = "21msg_logic_line_status";
         m.subscribe = true;
     }),
     request("msg_switch_subscribe") + "subscribe 21msg_logic_line_status\n"},
    {"eavesdrop by default begins", make<msg_switch_eavesdrop>(),
     request("msg_switch_eavesdrop") + "Logic #0 Room -1 begin eavesdropping \n"},
    {"eavesdrop end", make<msg_switch_eavesdrop>([](auto& m) { m.begin = false; }),
     request("msg_switch_eavesdrop") + "Logic #0 Room -1 end eavesdropping \n"},
    {"resync: an info has two header lines", make<msg_switch_resync>(), info("msg_switch_resync")},
    {"log level", make<msg_log_level>([](auto& m) { m.level = 7; }),
     request("msg_log_level") + "changing log level to 7\n"},
    {"log line: time first, level never", make<msg_log_msg>([](auto& m) {
         // The level is set but does not appear in the expected line. The printout is time, ident
         // and text joined by single spaces, and the time keeps its own leading space.
         m.level = 3;
         m.ident = "Logic #0 Room -1";
         m.time = " 5-Jan-2026 10:00:00";
         m.text = "Lost connection";
     }),
     info("msg_log_msg") + " 5-Jan-2026 10:00:00 Logic #0 Room -1 Lost connection\n"},

    {"empty packet", make<msg_usb_send_packet>(), request("msg_usb_send_packet") + "device id 0\n\n"},
    {"packet with bytes", make<msg_usb_send_packet>([](auto& m) {
         // The unprintable 0x01 checks the '.' substitution in the dump. In both packet cases a
         // blank line follows the dump, even when the dump is empty.
         m.data = "AB\x01";
         m.device_id = 2;
     }),
     request("msg_usb_send_packet") + "device id 2\n" + kDumpAB1 + "\n"},
    {"reply without error", make<msg_usb_recv_packet>([](auto& m) { m.data = "AB\x01"; }),
     request("msg_usb_recv_packet", "RESPONSE") + "device id 0\n" + kDumpAB1 + "\n"},
    {"reply with error", make<msg_usb_recv_packet>([](auto& m) {
         // A non-zero error adds the "error flag" line after the blank line; the case above with
         // error 0 has no such line.
         m.data = "AB\x01";
         m.error = 3;
     }),
     request("msg_usb_recv_packet", "RESPONSE") + "device id 0\n" + kDumpAB1 + "\nerror flag: 3\n"},
    {"idle installed line", make<msg_usb_line_status>([](auto& m) {
         // Only installed is set. The default hook state prints "on hook", route 0 prints "hold
         // audio", and the ringing and loop-current lines are left out.
         m.line_id = 2;
         m.installed = true;
     }),
     info("msg_usb_line_status") + "line #2 status update:\ninstalled, on hook, routed to: hold audio\n"},
    {"ringing line, not installed, unknown route", make<msg_usb_line_status>([](auto& m) {
         // Route 99 lies outside the route table and prints UNDEFINED. ringing adds the ring
         // number, and loop_current adds its own line.
         m.off_hook = true;
         m.ringing = true;
         m.ring_num = 3;
         m.loop_current = true;
         m.route = 99;
     }),
     info("msg_usb_line_status") +
         "line #0 status update:\nnot installed, off hook, routed to: UNDEFINED\nringing, ring #3\n"
         "loop current detected\n"},
    {"dip switch numbered from 1", make<msg_usb_dipswitch>(),
     info("msg_usb_dipswitch") + "dip switch #1 is not enabled\n"},
    {"dip switch enabled", make<msg_usb_dipswitch>([](auto& m) {
         // The field is zero-based and the printout one-based: 7 prints as "#8", and the default 0
         // prints as "#1".
         m.dipswitch = 7;
         m.enabled = true;
     }),
     info("msg_usb_dipswitch") + "dip switch #8 is enabled\n"},
    {"ogm slot with copy", make<msg_audio_ogm>([](auto& m) {
         // copy_from_zero appends "(copy from slot zero)" after the slot number.
         m.slot = 2;
         m.copy_from_zero = true;
     }),
     request("msg_audio_ogm") + "change ogm to slot 2 (copy from slot zero)\n"},
    {"playback of the file", make<msg_audio_control>([](auto& m) {
         // With slot left at its default the file name is printed. The next case sets slot 0, and
         // then the slot is printed and the file ignored.
         m.start = true;
         m.channel = 1;
         m.file = "x.raw";
     }),
     request("msg_audio_control") + "start playing audio file x.raw on channel 1\n"},
    {"playback of slot 0 ignores the file", make<msg_audio_control>([](auto& m) {
         // start left false prints "finish playing" instead of "start playing".
         m.slot = 0;
         m.file = "x.raw";
     }),
     request("msg_audio_control") + "finish playing audio slot 0 on channel 0\n"},
    {"recording", make<msg_audio_record>([](auto& m) {
         // Recording names only the slot; no channel or file is printed.
         m.start = true;
         m.slot = 3;
     }),
     request("msg_audio_record") + "start recording into audio slot 3\n"},
    {"audio status, busy channels ascending", make<msg_audio_status>([](auto& m) {
         // Inserted as 2 then 0 but printed "0 2", so the busy list comes out ascending. In the
         // next case no busy channel and recording false drop both lines, while the
         // outgoing-message line is always printed.
         m.busy_channels.insert(2);
         m.busy_channels.insert(0);
         m.num_channels = 4;
         m.recording = true;
         m.has_ogm = true;
     }),
     info("msg_audio_status") +
         "audio hardware supports 4 channels\naudio is currently recording\nplayback channels busy: 0 2\n"
         "outgoing message is recorded\n"},
    {"audio status, nothing busy", make<msg_audio_status>(),
     info("msg_audio_status") + "audio hardware supports 0 channels\noutgoing message is not recorded\n"},

    {"line on air, locked, override", make<msg_logic_line_status>([](auto& m) {
         // State 8 is "on air", and the location then names a hybrid. locked and priority_override
         // each add a parenthesised tag.
         m.line_id = 4;
         m.state = 8;
         m.location = 1;
         m.locked = true;
         m.priority_override = true;
     }),
     info("msg_logic_line_status") + "line #4 is on air on hybrid #1 (locked) (priority override)\n"},
    {"line on hold: transition time and an empty line", make<msg_logic_line_status>([](auto& m) {
         // On hold prints the last transition time; time 0 is the epoch, printed in UTC as set by
         // the test, followed by an empty line.
         m.state = 4;
     }),
     info("msg_logic_line_status") + "line #0 is on hold\nlast transition time: Thu Jan  1 00:00:00 1970\n\n"},
    {"line ringing, priority, hook transition", make<msg_logic_line_status>([](auto& m) {
         // time 86400 is one day after the epoch, so it prints one day later than the previous
         // case. ignore_loop_current adds the "hook transition" line after the empty line.
         m.line_id = 1;
         m.state = 3;
         m.ring_num = 2;
         m.priority = true;
         m.time = 86400;
         m.ignore_loop_current = true;
     }),
     info("msg_logic_line_status") +
         "line #1 is ringing ring #2 (priority)\nlast transition time: Fri Jan  2 00:00:00 1970\n\n"
         "hook transition, ignoring loop current\n"},
    {"line on handset", make<msg_logic_line_status>([](auto& m) {
         // For state 7 the location prints as a handset number, so location 4 gives "handset #4".
         m.state = 7;
         m.location = 4;
     }),
     info("msg_logic_line_status") + "line #0 is on handset on handset #4\n"},
    {"line on auto attendant: no transition time", make<msg_logic_line_status>([](auto& m) { m.state = 6; }),
     info("msg_logic_line_status") + "line #0 is on auto attendant\n"},
    {"line in an unknown state", make<msg_logic_line_status>([](auto& m) { m.state = 20; }),
     info("msg_logic_line_status") + "line #0 is UNDEFINED\n"},
    {"system status by default", make<msg_logic_system_status>(),
     info("msg_logic_system_status") + "System has 12 lines, auto attendant is disabled\n"},
    {"system status, all set", make<msg_logic_system_status>([](auto& m) {
         // busied_out is set but never shows in the expected text. aa_enabled turns "disabled"
         // into "enabled", and each aux flag adds a line numbered from 1.
         m.aa_enabled = true;
         m.aux_0 = true;
         m.aux_1 = true;
         m.busied_out = true;
     }),
     info("msg_logic_system_status") +
         "System has 12 lines, auto attendant is enabled\nAuxiliary #1 enabled\nAuxiliary #2 enabled\n"},
    {"two peers in list order", make<msg_logic_peer_list>([](auto& m) { m.peers = {0x0100a8c0, 0x09004d0a}; }),
     info("msg_logic_peer_list") + "Peer List: \n\t192.168.0.1\n\t10.77.0.9\n"},
    {"no peers", make<msg_logic_peer_list>(), info("msg_logic_peer_list") + "Peer List: \n"},

    {"surface online", make<msg_control_surface_status>([](auto& m) { m.online = 2; }),
     info("msg_control_surface_status") + "device #-1 (unknown)\nsurface is online\n"},
    {"surface offline, unknown device type", make<msg_control_surface_status>([](auto& m) {
         // device_type 9 lies outside the device table and prints UNDEFINED. online left at 0
         // prints offline, while the previous case's 2 printed online.
         m.device_id = 1;
         m.device_type = 9;
     }),
     info("msg_control_surface_status") + "device #1 (UNDEFINED)\nsurface is offline\n"},
    {"hold on all unlocked lines", make<msg_control_change_line_state>([](auto& m) {
         // Selector 254 prints "all unlocked lines", device_type 1 prints "studio", and command 3
         // prints "hold".
         m.line_id = 254;
         m.device_id = 4;
         m.device_type = 1;
         m.command = 3;
     }),
     info("msg_control_change_line_state") + "all unlocked lines on device #4 (studio)\nchange state to hold\n"},
    {"unknown command", make<msg_control_change_line_state>([](auto& m) {
         // Command 6 is one past the command table and prints UNDEFINED.
         m.line_id = 3;
         m.command = 6;
     }),
     info("msg_control_change_line_state") + "line #3 on device #-1 (unknown)\nchange state to UNDEFINED\n"},
    {"clear the lock", make<msg_control_change_line_flags>([](auto& m) { m.flag = 1; }),
     info("msg_control_change_line_flags") + "line #0 on device #-1 (unknown)\nchange state to not locked\n"},
    {"set priority on the priority line", make<msg_control_change_line_flags>([](auto& m) {
         // Selector 253 and device_type 3 give "highest priority line" and "xml". Flag 0 with
         // state true prints "priority", while state false in the previous case added "not".
         m.line_id = 253;
         m.device_type = 3;
         m.state = true;
     }),
     info("msg_control_change_line_flags") + "highest priority line on device #-1 (xml)\nchange state to priority\n"},
    {"dtmf #", make<msg_control_dial_dtmf>([](auto& m) { m.dtmf_code = 14; }),
     info("msg_control_dial_dtmf") + "device #-1 (unknown)\nsend dtmf code '#' on air\n"},
    {"dtmf by default", make<msg_control_dial_dtmf>(),
     info("msg_control_dial_dtmf") + "device #-1 (unknown)\nsend dtmf code '?' on air\n"},
    {"audio route", make<msg_control_audio_route>([](auto& m) {
         // device_type 2 prints "screener"; enable chooses between the Enable and Disable wording.
         m.device_id = 2;
         m.device_type = 2;
         m.enable = true;
     }),
     info("msg_control_audio_route") + "device #2 (screener)\nEnable routing to this surface\n"},
    {"audio route off", make<msg_control_audio_route>(),
     info("msg_control_audio_route") + "device #-1 (unknown)\nDisable routing to this surface\n"},
    {"auto attendant enabled", make<msg_control_change_global_state>([](auto& m) { m.enabled = true; }),
     info("msg_control_change_global_state") + "device #-1 (unknown)\nglobal state change: auto attendant enabled\n"},
    {"unknown global state", make<msg_control_change_global_state>([](auto& m) { m.state = 7; }),
     info("msg_control_change_global_state") + "device #-1 (unknown)\nglobal state change: (unknown) disabled\n"},
};

// TZ is set to UTC and tzset called so transition times print the same on every machine. setenv
// changes the environment for the rest of the process.
TEST(Print, ExactTexts) {
    setenv("TZ", "UTC", 1);
    tzset();
    // Each case builds a fresh message and prints it into its own stream, so no output carries
    // over between cases.
    for (const Case& c : kCases) {
        std::ostringstream os;
        c.build()->print(os);
        EXPECT_EQ(os.str(), c.expect) << c.name;
    }
}

}  // namespace
