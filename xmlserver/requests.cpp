// Client requests: the dispatch by root name, the commands that become bus messages,
// stored settings, chat and the per-line documents. Login is in login.cpp, the status
// documents and the replay in status.cpp.
//
// Requests, by root element (first match wins; attributes in brackets are required,
// a request without one of them is ignored whole):
//
//   resync                       replay, stored settings, network_info, surface notices
//   login                        see login.cpp
//   policy-file-request          the cross-domain policy text
//   set_config                   stored as the client's settings file
//   set_handset_id [id]          surface mask for later commands
//   change_line_state [line_id command]         msg_control_change_line_state
//   change_line_flags [line_id flag state]      msg_control_change_line_flags
//   dial_dtmf [dtmf_code]                       msg_control_dial_dtmf
//   change_global_state [enabled state]         msg_control_change_global_state
//   chat_data                    relayed to every client with from = sender's name
//   anything else [line_id]      per-line document: stored, relayed, echoed with local
//
// Only login and policy-file-request are served before a successful login. A word that
// the tables do not hold, or a line_id that names no line, changes nothing: such a request
// is refused whole with a warning, since reading it as 0 would drop a call on air.
#include "messaging/ipc.h"
#include "messaging/names.h"
#include "xmlserver/log.h"
#include "xmlserver/documents.h"
#include "xmlserver/my_client.h"
#include "xmlserver/my_server.h"
#include "base/interface_address.h"
#include "xmlserver/settings_file.h"
#include "xmlserver/words.h"

#include <libxml++/document.h>
#include <libxml++/nodes/element.h>

#include <memory>

namespace {

// Fills the fields every client command carries: the client's surface and "xml".
template <class M>
M* command_from(const my_client& client) {
    auto* m = new M;
    m->device_id = static_cast<int>(client.device_mask());
    m->device_type = DEVICE_XML;
    return m;
}

// A client's text fit for a log line: printable, and short.
std::string shown(const std::string& text) {
    const size_t kLongest = 40;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kLongest; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (text.size() > kLongest) out += "...";
    return out;
}

// Logs why a request is refused; false, so that callers can return it.
bool refuse(const std::string& request, const my_client& client, const std::string& why) {
    log_warn_limited("refused request", "Refusing " + shown(request) + " from " + client.peer() + ": " + why);
    return false;
}

bool known_line(const std::string& request, const std::string& line_id, const my_client& client) {
    return is_line_id(line_id) || refuse(request, client, "line_id \"" + shown(line_id) + "\" names no line");
}

bool known_word(const std::string& request, const char* attribute, const std::string& word, int code,
                const my_client& client) {
    return code >= 0 || refuse(request, client, std::string("unknown ") + attribute + " \"" + shown(word) + "\"");
}

}  // namespace

void my_server::process_request(xmlpp::Document& doc, my_client& client) {
    xmlpp::Element* root = doc.get_root_node();
    if (root == nullptr) return;
    const std::string name = root->get_name().raw();

    if (name == "login") {
        login(*root, client);
        return;
    }
    if (name == "policy-file-request") {
        client.send_text(xml::kPolicyText, true);
        return;
    }
    if (!client.logged_in()) return;

    std::string line_id, word, value;
    if (name == "resync") {
        resync(client);
    } else if (name == "set_config") {
        store_settings(doc, client);
    } else if (name == "set_handset_id") {
        if (xml::get_attribute(*root, "id", value)) client.set_handset_id(parse_number(value));
    } else if (name == "change_line_state") {
        if (!xml::get_attribute(*root, "line_id", line_id) || !xml::get_attribute(*root, "command", word)) return;
        const int command = line_command_code(word);
        if (!known_line(name, line_id, client) || !known_word(name, "command", word, command, client)) return;
        auto* m = command_from<msg_control_change_line_state>(client);
        m->line_id = parse_line_id(line_id);
        m->command = command;
        publish(m);
    } else if (name == "change_line_flags") {
        if (!xml::get_attribute(*root, "line_id", line_id) || !xml::get_attribute(*root, "flag", word) ||
            !xml::get_attribute(*root, "state", value)) {
            return;
        }
        const int flag = line_flag_code(word);
        if (!known_line(name, line_id, client) || !known_word(name, "flag", word, flag, client)) return;
        auto* m = command_from<msg_control_change_line_flags>(client);
        m->line_id = parse_line_id(line_id);
        m->flag = flag;
        m->state = parse_bool(value);
        publish(m);
    } else if (name == "dial_dtmf") {
        if (!xml::get_attribute(*root, "dtmf_code", value)) return;
        // A character off the keypad would reach the hardware as code -1; it is dropped.
        const int code = dtmf_code(value);
        if (code < 0) return;
        auto* m = command_from<msg_control_dial_dtmf>(client);
        m->dtmf_code = code;
        publish(m);
    } else if (name == "change_global_state") {
        if (!xml::get_attribute(*root, "enabled", value) || !xml::get_attribute(*root, "state", word)) return;
        const int state = global_state_code(word);
        if (!known_word(name, "state", word, state, client)) return;
        auto* m = command_from<msg_control_change_global_state>(client);
        m->state = state;
        m->enabled = parse_bool(value);
        publish(m);
    } else if (name == "chat_data") {
        chat(doc, client);
    } else if (xml::get_attribute(*root, "line_id", line_id)) {
        if (known_line(name, line_id, client)) line_document(doc, line_id, client);
    }
}

void my_server::resync(my_client& client) {
    send_state(client, false);

    std::string stored;
    if (read_settings_file(m_settings_dir, client.id(), xml::kDocumentLimit, stored)) {
        try {
            std::unique_ptr<xmlpp::Document> settings = xml::parse_client_document(stored.data(), stored.size());
            if (settings) client.send_document(*settings, false);
        } catch (const std::exception&) {
            // A file that does not parse is skipped like a missing one.
        }
    }

    const std::string ip = base::interface_address(m_interface);
    if (!ip.empty()) {
        auto info = xml::make_document("network_info");
        info->get_root_node()->set_attribute("ip", ip);
        client.send_document(*info, true);
    }

    auto surface = xml::make_document("surface_status");
    xmlpp::Element* root = surface->get_root_node();
    root->set_attribute("online", "false");
    root->set_attribute("type", "studio");
    root->set_attribute("id", "none");
    broadcast(*surface, false, nullptr);
    root->set_attribute("type", "screener");
    broadcast(*surface, false, nullptr);
}

void my_server::store_settings(const xmlpp::Document& doc, my_client& client) {
    const std::string text = xml::to_formatted_text(doc);
    if (!fits(text, "set_config", client)) return;
    // Every id has its own file: without a bound, made-up ids would fill the card.
    if (!settings_file_exists(m_settings_dir, client.id()) && count_settings_files(m_settings_dir) >= kMaxSettingsFiles) {
        log_info_limited("settings full", "Not storing the settings of client " + client.id() + ": " +
                                              std::to_string(kMaxSettingsFiles) + " settings files are stored already");
        return;
    }
    try {
        write_settings_file(m_settings_dir, client.id(), text);
    } catch (const std::exception& e) {
        // The client is not at fault; it stays connected and keeps its old settings.
        log_error("Cannot store the settings of client " + client.id() + ": " + e.what());
    }
}

void my_server::chat(xmlpp::Document& doc, my_client& client) {
    doc.get_root_node()->set_attribute("from", client.name());
    const std::string text = xml::to_text(doc);
    if (!fits(text, "chat_data", client)) return;
    broadcast_text(text, false, nullptr);
}

void my_server::line_document(xmlpp::Document& doc, const std::string& line_id, my_client& client) {
    const unsigned key = static_cast<unsigned>(parse_line_id(line_id));
    // Client-chosen keys would grow the replay without end.
    if (!is_line_key(key)) return;
    const std::string name = doc.get_root_node()->get_name().raw();
    const std::string text = xml::to_text(doc);
    if (!fits(text, name, client)) return;
    doc.get_root_node()->set_attribute("local", "true");
    const std::string echo = xml::to_text(doc);
    if (!fits(echo, name, client)) return;

    m_line_documents[key] = text;
    broadcast_text(text, false, &client);
    client.send_text(echo, false);
}
