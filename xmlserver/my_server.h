// webrin's server: the listening socket on port 8080 with its clients, the requests they
// send, and the state kept for replay (the latest system, surface, line and hardware-line
// status, and the last per-line document of each line). The module object owns it for
// the whole run of the program; it owns its clients through the server loop. Bus
// messages reach it from the module's handlers, and the commands it makes leave through
// the router given to set_ipc.
//
// Kept state only grows by overwriting: one entry per key, never removed. Per-line
// documents are kept for the lines 0..11 and the three line selectors only.
//
// Limits against hostile clients (127.0.0.1, the unit's own GUI, is never limited):
// - at most kMaxStrangers connections that have not logged in per address; one more is
//   accepted and closed at once;
// - when fewer than base::server_socket::kReserve descriptors are left, connections from
//   other addresses are closed at once, so the GUI still gets in;
// - after a failed login from an address, the address is delayed for 1 s, doubled by
//   each further failure up to 60 s. Meanwhile its connections that have not logged in
//   are not read at all (they stay open, their bytes wait in the socket), so guessing
//   costs the server nothing; the one-second timer reads them again once the delay is
//   over. One whose peer hangs up (or shuts down its sending side) meanwhile is closed
//   with its guesses unread: read later, each would start the delay again and keep the
//   address's owner out long after the guessing stopped. A logged-in client from there
//   is still served, its logins refused unchecked.
//   A success forgets the address, and so does kForgetLoginDelay seconds without a new
//   failure after the delay ended; a steady guesser keeps its doubled delay;
// - at most kMaxSettingsFiles stored settings files; a new id's settings are not stored
//   once there are that many (a stored file is never deleted).
// Every line a client can cause at will is logged at most once a second of its kind:
// every line also goes out on the bus.
#pragma once

#include "base/server.h"
#include "messaging/catalogue.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xmlpp {
class Document;
class Element;
}  // namespace xmlpp
class ipc;
class my_client;

class my_server : public base::server_socket {
public:
    static constexpr size_t kMaxStrangers = 64;
    static constexpr size_t kMaxSettingsFiles = 64;
    static constexpr int kMaxLoginDelay = 60;
    static constexpr int kForgetLoginDelay = 60;

    explicit my_server(const base::socket_address& where);
    ~my_server() override;

    void set_ipc(ipc* router) { m_ipc = router; }

    // One parsed document from a client.
    void process_request(xmlpp::Document& doc, my_client& client);

    // The stored state to this client; at login (announce) first the connect notice to
    // every client.
    void send_state(my_client& client, bool announce);
    // Sends the document to every client but leave_out (null: to all).
    void broadcast(const xmlpp::Document& doc, bool force, my_client* leave_out);
    void broadcast_text(const std::string& text, bool force, my_client* leave_out);

    // Bus messages: kept for replay (all but audio) and sent to every client.
    void update_line_status(const msg_logic_line_status& m);
    void update_line_status_hw(const msg_usb_line_status& m);
    void update_system_status(const msg_logic_system_status& m);
    void update_surface_status(const msg_control_surface_status& m);
    void send_audio_status(const msg_audio_status& m);

    std::unique_ptr<xmlpp::Document> build_system_status() const;
    std::unique_ptr<xmlpp::Document> build_surface_status(const msg_control_surface_status& m) const;
    std::unique_ptr<xmlpp::Document> build_line_status(const msg_logic_line_status& m) const;
    std::unique_ptr<xmlpp::Document> build_line_status_hw(const msg_usb_line_status& m) const;

    // A new connection: false when its address already has kMaxStrangers connections that
    // have not logged in (the caller closes it). One from a delayed address is not read
    // until the delay is over.
    bool admit(my_client& client);

    // Every second: timer_tick to every client; connections whose address is no longer
    // delayed are read again, and addresses long past their delay are forgotten.
    void process_timer() override;
    // Addresses with a login delay, over or not, that are still remembered.
    size_t delayed_addresses() const { return m_login_delays.size(); }

    // Where the client settings files live ("/mnt/cf/ui") and which interface's address
    // network_info reports ("eth0"); tests point them elsewhere.
    void set_settings_dir(const std::string& dir) { m_settings_dir = dir; }
    const std::string& settings_dir() const { return m_settings_dir; }
    void set_network_interface(const std::string& name) { m_interface = name; }
    // The clock of line_status times and timer ticks.
    void set_clock(std::function<time_t()> clock) { m_clock = std::move(clock); }

    const std::map<unsigned, std::string>& line_documents() const { return m_line_documents; }

protected:
    base::client_socket* new_client() override;
    bool may_use_reserve(const std::string& peer) const override { return peer == "127.0.0.1"; }

private:
    void login(const xmlpp::Element& root, my_client& client);
    void resync(my_client& client);
    void store_settings(const xmlpp::Document& doc, my_client& client);
    void chat(xmlpp::Document& doc, my_client& client);
    void line_document(xmlpp::Document& doc, const std::string& line_id, my_client& client);
    // Publishes a control message made for this client; the router takes it.
    void publish(msg_info* m);
    // The clients that have not closed, in the order they were accepted.
    std::vector<my_client*> clients() const;
    // False, with a line in the log, for a text too long to store or relay.
    bool fits(const std::string& text, const std::string& what, const my_client& client) const;
    // The password check of a remote login, with the delay after failures.
    bool remote_login_accepted(const my_client& client, bool has_password, const std::string& password,
                               const std::string& expected);
    // Whether the address is in its delay now.
    bool delayed(const std::string& peer) const;
    // Stops reading the connections of the address that have not logged in.
    void hold_strangers(const std::string& peer);
    // Reads again the connections whose address is out of its delay; forgets old delays.
    void end_login_delays();

    struct login_delay {
        time_t until = 0;  // logins are refused without a check before this time
        int seconds = 0;   // the delay the last failure set
    };

    ipc* m_ipc = nullptr;
    std::map<unsigned, std::string> m_line_documents;
    msg_logic_system_status m_system_status;
    std::map<int, msg_control_surface_status> m_surfaces;
    std::map<int, msg_logic_line_status> m_lines;
    std::map<int, msg_usb_line_status> m_hw_lines;

    std::string m_settings_dir = "/mnt/cf/ui";
    std::string m_interface = "eth0";
    std::function<time_t()> m_clock;

    std::map<std::string, login_delay> m_login_delays;  // by peer address
};

// A client id for a login without one: 16 bytes of /dev/random as two little-endian
// 64-bit numbers in lowercase hexadecimal without leading zeros ("00" when nothing
// could be read).
std::string random_client_id();
