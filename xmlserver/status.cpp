// Status documents from bus messages, the replay of the kept state, and the timer tick.
//
// Replay for one logged-in client (at login, before the reply, and at resync):
//   1. at login only: chat_data from "Nubra", "<name> has connected.", to every client,
//      this one too (a resync is no new arrival)
//   2. every kept per-line document, by line key
//   3. system_status
//   4. surface_status of every surface, by device mask
//   5. line_status of every line, by line number (times worked out anew)
//   6. line_status_hw of every line, by line number
// audio_status is sent live only.
#include "messaging/names.h"
#include "xmlserver/documents.h"
#include "xmlserver/my_client.h"
#include "xmlserver/my_server.h"
#include "xmlserver/words.h"

#include <libxml++/document.h>
#include <libxml++/nodes/element.h>

#include <string>

namespace {

std::string number(long long n) { return std::to_string(n); }

}  // namespace

std::unique_ptr<xmlpp::Document> my_server::build_system_status() const {
    auto doc = xml::make_document("system_status");
    xmlpp::Element* e = doc->get_root_node();
    e->set_attribute("num_lines", number(m_system_status.num_lines));
    e->set_attribute("aa_enabled", xml::bool_text(m_system_status.aa_enabled));
    e->set_attribute("busied_out", xml::bool_text(m_system_status.busied_out));
    e->set_attribute("aux_0", xml::bool_text(m_system_status.aux_0));
    e->set_attribute("aux_1", xml::bool_text(m_system_status.aux_1));
    return doc;
}

std::unique_ptr<xmlpp::Document> my_server::build_surface_status(const msg_control_surface_status& m) const {
    auto doc = xml::make_document("surface_status");
    xmlpp::Element* e = doc->get_root_node();
    e->set_attribute("online", xml::bool_text(m.online != 0));
    e->set_attribute("type", device_type_name(m.device_type));
    e->set_attribute("id", number(surface_number(m.device_id)));
    return doc;
}

std::unique_ptr<xmlpp::Document> my_server::build_line_status(const msg_logic_line_status& m) const {
    auto doc = xml::make_document("line_status");
    xmlpp::Element* e = doc->get_root_node();
    e->set_attribute("status", line_state_name(m.state));
    e->set_attribute("line_id", number(m.line_id));
    // On a handset the location is the holder's surface mask; clients want its number.
    e->set_attribute("location", number(m.state == STATE_HANDSET ? surface_number(m.location) : m.location));
    e->set_attribute("priority", xml::bool_text(m.priority));
    e->set_attribute("locked", xml::bool_text(m.locked));
    e->set_attribute("ring_num", number(m.ring_num));
    e->set_attribute("override", xml::bool_text(m.priority_override));
    e->set_attribute("time", number(static_cast<long long>(m_clock()) - m.time));
    e->set_attribute("utility", xml::bool_text(m.utility));
    return doc;
}

std::unique_ptr<xmlpp::Document> my_server::build_line_status_hw(const msg_usb_line_status& m) const {
    auto doc = xml::make_document("line_status_hw");
    xmlpp::Element* e = doc->get_root_node();
    e->set_attribute("source", route_name(m.route));
    e->set_attribute("line_id", number(m.line_id));
    e->set_attribute("ring_num", number(m.ring_num));
    e->set_attribute("ringing", xml::bool_text(m.ringing));
    e->set_attribute("loop_current", xml::bool_text(m.loop_current));
    e->set_attribute("installed", xml::bool_text(m.installed));
    e->set_attribute("off_hook", xml::bool_text(m.off_hook));
    return doc;
}

void my_server::update_line_status(const msg_logic_line_status& m) {
    m_lines[m.line_id] = m;
    broadcast(*build_line_status(m), false, nullptr);
}

void my_server::update_line_status_hw(const msg_usb_line_status& m) {
    m_hw_lines[m.line_id] = m;
    broadcast(*build_line_status_hw(m), false, nullptr);
}

void my_server::update_system_status(const msg_logic_system_status& m) {
    m_system_status = m;
    broadcast(*build_system_status(), false, nullptr);
}

void my_server::update_surface_status(const msg_control_surface_status& m) {
    m_surfaces[m.device_id] = m;
    broadcast(*build_surface_status(m), false, nullptr);
}

void my_server::send_audio_status(const msg_audio_status& m) {
    auto doc = xml::make_document("audio_status");
    xmlpp::Element* e = doc->get_root_node();
    e->set_attribute("has_ogm", xml::bool_text(m.has_ogm));
    e->set_attribute("num_channels", number(m.num_channels));
    e->set_attribute("recording", xml::bool_text(m.recording));
    broadcast(*doc, false, nullptr);
}

void my_server::send_state(my_client& client, bool announce) {
    if (!client.logged_in()) return;

    if (announce) {
        auto notice = xml::make_document("chat_data");
        notice->get_root_node()->set_attribute("from", "Nubra");
        notice->get_root_node()->set_attribute("text", client.name() + " has connected.");
        broadcast(*notice, false, nullptr);
    }

    for (const auto& kept : m_line_documents) client.send_text(kept.second, false);
    client.send_document(*build_system_status(), false);
    for (const auto& s : m_surfaces) client.send_document(*build_surface_status(s.second), false);
    for (const auto& l : m_lines) client.send_document(*build_line_status(l.second), false);
    for (const auto& h : m_hw_lines) client.send_document(*build_line_status_hw(h.second), false);
}

void my_server::process_timer() {
    end_login_delays();
    auto tick = xml::make_document("timer_tick");
    tick->get_root_node()->set_attribute("time", number(static_cast<long long>(m_clock())));
    broadcast(*tick, false, nullptr);
}
