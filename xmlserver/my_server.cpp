/*
 * Accepts connections, fans documents out to clients, hands client commands to the bus router and
 * keeps a login delay per peer address. clients() is the one view of live connections: every
 * broadcast, every count in admit and every pass that holds or releases input walks it. admit runs
 * when a connection arrives, hold_strangers stops reading an address's clients that have not
 * logged in, and end_login_delays restarts them. These three share m_login_delays, keyed by peer
 * text, and read time only through m_clock.
 */
#include "xmlserver/my_server.h"

#include "messaging/ipc.h"
#include "xmlserver/log.h"
#include "xmlserver/documents.h"
#include "xmlserver/my_client.h"

#include <libxml++/document.h>

#include <vector>

my_server::my_server(const base::socket_address& where)
    : server_socket(where), m_clock([] { return std::time(nullptr); }) {}

my_server::~my_server() = default;

base::client_socket* my_server::new_client() { return new my_client(this); }

void my_server::broadcast(const xmlpp::Document& doc, bool force, my_client* leave_out) {
    broadcast_text(xml::to_text(doc), force, leave_out);
}

// Sockets from list_clients that are not my_client are skipped.
std::vector<my_client*> my_server::clients() const {
    std::vector<base::client_socket*> all;
    list_clients(all);
    std::vector<my_client*> out;
    for (base::client_socket* c : all) {
        if (auto* client = dynamic_cast<my_client*>(c)) out.push_back(client);
    }
    return out;
}

// Each recipient applies its own send rule: without force only logged-in clients receive it, and a
// null leave_out reaches every client.
void my_server::broadcast_text(const std::string& text, bool force, my_client* leave_out) {
    for (my_client* client : clients()) {
        if (client != leave_out) client->send_text(text, force);
    }
}

// publish owns m: without a router it is deleted here, otherwise it is handed to send_info.
void my_server::publish(msg_info* m) {
    if (m_ipc == nullptr) {
        delete m;
        return;
    }
    m_ipc->send_info(m);
}

bool my_server::fits(const std::string& text, const std::string& what, const my_client& client) const {
    // The limit is exclusive, as in send_text: a text of exactly kDocumentLimit bytes is refused.
    if (text.size() < xml::kDocumentLimit) return true;
    log_info_limited("document too long",
                     "Ignoring " + what + " of " + std::to_string(text.size()) + " bytes from " + client.peer());
    return false;
}

bool my_server::admit(my_client& client) {
    // The local GUI skips both the hold and the cap.
    if (client.peer() == "127.0.0.1") return true;
    if (delayed(client.peer())) client.hold_input(true);
    // The new client is not counted. With kMaxStrangers 64, 63 others lets it in as the 64th, and
    // 64 others refuses it. A held connection still counts.
    size_t strangers = 0;
    for (const my_client* other : clients()) {
        if (other != &client && !other->logged_in() && other->peer() == client.peer()) ++strangers;
    }
    if (strangers < kMaxStrangers) return true;
    log_info_limited("turning away", "Turning away a connection from " + client.peer() + ": " +
                                         std::to_string(strangers) + " of its connections have not logged in");
    return false;
}

bool my_server::delayed(const std::string& peer) const {
    const auto found = m_login_delays.find(peer);
    // The delay is over at until itself, not one second later.
    return found != m_login_delays.end() && m_clock() < found->second.until;
}

void my_server::hold_strangers(const std::string& peer) {
    for (my_client* client : clients()) {
        if (!client->logged_in() && client->peer() == peer) client->hold_input(true);
    }
}

void my_server::end_login_delays() {
    const time_t now = m_clock();
    for (auto it = m_login_delays.begin(); it != m_login_delays.end();) {
        // For example, with until 100 the entry is kept through 159 and erased at 160.
        if (now >= it->second.until + kForgetLoginDelay) {
            it = m_login_delays.erase(it);
        } else {
            ++it;
        }
    }
    // This runs after the erasure, so a forgotten address reads as not delayed and its held
    // clients are read again.
    for (my_client* client : clients()) {
        if (client->input_held() && !delayed(client->peer())) client->hold_input(false);
    }
}
