// Login: who is let in, under which name and id, and the reply.
//
//   request  <login username="console" id="console" password="..."/>   (all optional)
//   reply    <login id="console" success="true"/>                       (always sent)
//
// A login from 127.0.0.1 (the unit's own GUI) is accepted whatever its password. Any
// other peer needs the password in CONFIG_GUI_PASSWORD; while that is not set, remote
// logins are refused rather than let in with any password. After a failed password an
// address waits (1 s, doubling to 60 s) before its password is checked again: its
// connections that have not logged in are not read meanwhile (see my_server.h), and a
// logged-in one's logins are refused unchecked. An accepted client is named
// after its username ("unknown" when it gives none or an empty one, so that every
// accepted client counts as logged in) and receives the replay before the reply.
#include "xmlserver/documents.h"
#include "xmlserver/log.h"
#include "xmlserver/my_client.h"
#include "xmlserver/my_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <libxml++/document.h>
#include <libxml++/nodes/element.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string hex(uint64_t n) {
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIx64, n);
    return text;
}

uint64_t little_endian(const unsigned char* bytes) {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[i];
    return n;
}

}  // namespace

std::string random_client_id() {
    unsigned char bytes[16];
    std::memset(bytes, 0, sizeof bytes);
    const int fd = ::open("/dev/random", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        (void)n;  // bytes not read stay zero
        ::close(fd);
    }
    return hex(little_endian(bytes)) + hex(little_endian(bytes + 8));
}

void my_server::login(const xmlpp::Element& root, my_client& client) {
    std::string username, password, id;
    const bool has_username = xml::get_attribute(root, "username", username);
    const bool has_password = xml::get_attribute(root, "password", password);
    const bool has_id = xml::get_attribute(root, "id", id);

    bool accepted = false;
    if (client.peer() == "127.0.0.1") {
        accepted = true;
    } else if (const char* expected = std::getenv("CONFIG_GUI_PASSWORD"); expected != nullptr && *expected != '\0') {
        accepted = remote_login_accepted(client, has_password, password, expected);
    } else if (client.first_refusal()) {
        // An empty password is no password: remote clients need a real one.
        // Once per connection and at most once a second: every log line also goes out on
        // the bus, and a stranger may open connection after connection.
        log_info_limited("refused login", "Refusing login from " + client.peer() +
                                              ": no CONFIG_GUI_PASSWORD is set for remote clients");
    }

    if (!has_id) id = accepted ? random_client_id() : std::string();
    if (accepted) {
        client.set_identity(has_username && !username.empty() ? username : "unknown", id);
        send_state(client, true);
    }

    auto reply = xml::make_document("login");
    reply->get_root_node()->set_attribute("id", id);
    reply->get_root_node()->set_attribute("success", xml::bool_text(accepted));
    client.send_document(*reply, true);
}

bool my_server::remote_login_accepted(const my_client& client, bool has_password, const std::string& password,
                                      const std::string& expected) {
    const time_t now = m_clock();
    const auto found = m_login_delays.find(client.peer());
    if (found != m_login_delays.end() && now < found->second.until) return false;
    if (has_password && password == expected) {
        if (found != m_login_delays.end()) m_login_delays.erase(found);
        return true;
    }
    login_delay& delay = m_login_delays[client.peer()];
    delay.seconds = delay.seconds == 0 ? 1 : std::min(delay.seconds * 2, kMaxLoginDelay);
    delay.until = now + delay.seconds;
    log_info_limited("failed login", "Failed login from " + client.peer());
    // Its further guesses wait in the socket: answering each would cost a core.
    hold_strangers(client.peer());
    return false;
}
