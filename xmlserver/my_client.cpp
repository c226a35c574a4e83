#include "xmlserver/my_client.h"

#include "xmlserver/log.h"
#include "xmlserver/documents.h"
#include "xmlserver/my_server.h"
#include "xmlserver/words.h"

#include <libxml++/document.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>


my_client::my_client(my_server* server) : client_terminated(std::string(1, '\0'), 4096), m_server(server) {}

void my_client::process_connect() {
    const int one = 1;
    ::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_peer = peer_address();
    if (!m_server->admit(*this)) {
        m_turned_away = true;
        close("too many connections that have not logged in");
    }
}

void my_client::rx_message(char* data, int length) {
    if (length <= 0 || data[0] != '<') return;
    // Malformed XML raises out of here, and the loop closes this client alone.
    std::unique_ptr<xmlpp::Document> doc = xml::parse_client_document(data, static_cast<size_t>(length));
    if (!doc) {
        log_debug_limited("doctype", "Ignoring a document with a DOCTYPE from " + m_peer);
        return;
    }
    m_server->process_request(*doc, *this);
}

void my_client::process_close(std::exception& error) {
    if (m_turned_away) return;  // the server logs these at most once a second
    // Parser errors run over several lines; the log wants one.
    std::string reason = error.what();
    for (char& c : reason) {
        if (c == '\n') c = ' ';
    }
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    const std::string line = "Client " + m_peer + " closed: " + reason;
    if (!logged_in()) {
        // A stranger may connect and close in a loop (or send junk that closes it).
        log_info_limited("stranger closed", line);
        return;
    }
    log_info(line);
    auto notice = xml::make_document("chat_data");
    notice->get_root_node()->set_attribute("from", "Nubra");
    notice->get_root_node()->set_attribute("text", m_name + " has disconnected.");
    m_server->broadcast(*notice, false, this);
}

void my_client::send_text(const std::string& text, bool force) {
    if (!force && !logged_in()) return;
    // The GUI drops its connection on a frame this long. Client text can make one even
    // here: a long user name fills the connect and disconnect notices.
    if (text.size() >= xml::kDocumentLimit) {
        log_info_limited("document too long",
                         "Not sending a document of " + std::to_string(text.size()) + " bytes to " + m_peer);
        return;
    }
    try {
        if (text.size() > xml::kDeclarationLength) {
            tx_message(text.data() + xml::kDeclarationLength, text.size() - xml::kDeclarationLength);
        } else {
            tx_message(text);
        }
        sync();
    } catch (const std::exception& e) {
        // One write, as log lines: daemons share the switch's standard error. A stranger
        // that asks for the policy and never reads gets here once per connection.
        report_limited("tx exception", std::string("tx exception: ") + e.what());
    }
}

void my_client::send_document(const xmlpp::Document& doc, bool force) {
    if (!force && !logged_in()) return;
    send_text(xml::to_text(doc), force);
}

void my_client::set_identity(const std::string& name, const std::string& id) {
    m_name = name;
    m_id = id.substr(0, 8);
}

void my_client::set_handset_id(int n) { m_device_mask = handset_mask(n); }
