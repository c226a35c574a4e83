// One connected XML client of webrin: its login identity, its surface mask, and the
// sending rule that keeps everything but three documents from clients that have not
// logged in. The server loop creates it through my_server::new_client, owns it and
// deletes it after process_close; nothing else keeps a pointer to it past a pass.
//
// Frames are NUL-terminated documents (see documents.h); one of more than 64 KiB closes
// the client, and so does text that is not well-formed XML.
#pragma once

#include "base/server.h"

#include <cstdint>
#include <string>
#include <utility>

namespace xmlpp {
class Document;
}
class my_server;

class my_client : public base::client_terminated {
public:
    explicit my_client(my_server* server);

    // One frame, the NUL excluded: parsed and handed to my_server::process_request.
    void rx_message(char* data, int length) override;
    // Tells the other clients that a logged-in client left.
    void process_close(std::exception& error) override;
    // Sets TCP_NODELAY and notes the peer's address; closes the connection at once when
    // the server does not admit it (and holds its input while its address is delayed).
    void process_connect() override;

    // Sends a text, without the 22-byte declaration line that a serialised document
    // begins with; unforced sends reach logged-in clients only, and a text of
    // xml::kDocumentLimit bytes or more reaches no one. A failure is reported on standard
    // error as "tx exception: " and its text.
    void send_text(const std::string& text, bool force);
    void send_document(const xmlpp::Document& doc, bool force);

    // The name, and the id cut to its first 8 characters.
    void set_identity(const std::string& name, const std::string& id);
    // The surface mask from a handset id (1 for 0 or less, else 1 << n).
    void set_handset_id(int n);

    const std::string& name() const { return m_name; }
    const std::string& id() const { return m_id; }
    uint32_t device_mask() const { return m_device_mask; }
    bool logged_in() const { return !m_name.empty(); }
    // The peer's address as dotted text, taken when the connection was accepted.
    const std::string& peer() const { return m_peer; }
    // True the first time only: a refused login is logged once per connection.
    bool first_refusal() { return !std::exchange(m_refused, true); }

private:
    my_server* m_server;
    std::string m_name;
    std::string m_id;
    uint32_t m_device_mask = 0;
    std::string m_peer;
    bool m_refused = false;
    bool m_turned_away = false;  // closed on arrival: its close is not logged
};
