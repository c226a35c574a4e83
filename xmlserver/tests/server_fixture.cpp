/*
 * Serves the fixture declared in the header. A test_module listens on a loopback port and, while
 * capture is on, keeps what it sends instead of routing it. Each xml_client drains its
 * non-blocking socket and cuts the byte stream into frames at NUL bytes. webrin_test builds a
 * fresh server per test in a temporary settings directory, with its clock and the logger's
 * rate-limit clock both reading the fixture's now. It then drives run_once in short passes until a
 * condition holds or the clients go quiet.
 */
#include "server_fixture.h"

#include "messaging/connection.h"
#include "messaging/logger.h"
#include "tests/harness/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace {

// Port "0" has the kernel pick a free port when binding; tests read the real one back through
// server->port().
base::socket_address loopback_any_port() {
    base::socket_address a;
    a.set_address("127.0.0.1", "0", true);
    return a;
}

}  // namespace

test_module::test_module() : module(address(MODULE_XML, 0, -1), loopback_any_port()) {}

// With capture off, messages take the module's own route, as the bus-link test needs. Log messages
// are kept as text only. Any other message is encoded and decoded again, so the stored copy is
// rebuilt from its wire form and does not refer to the caller's object.
bool test_module::send(message* m) {
    if (!capture) return module::send(m);
    if (auto* line = dynamic_cast<msg_log_msg*>(m)) {
        log_lines.push_back(line->text);
        return true;
    }
    bus.emplace_back(decode_message(encode_message(*m)));
    return true;
}

// The socket is non-blocking so that take() can drain it without stalling the single test thread
// that also runs the server.
xml_client::xml_client(int port, const char* from) {
    m_fd = e2e::connect_loopback(port, from);
    ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    // Like the GUI: small requests leave at once instead of waiting for an ACK.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

xml_client::~xml_client() { close(); }

void xml_client::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Lingering on with a zero timeout makes close() send a reset instead of a FIN.
void xml_client::reset() {
    const linger now{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close();
}

void xml_client::shut_down_sending() { ::shutdown(m_fd, SHUT_WR); }

void xml_client::send(const std::string& document) { send_raw(document + std::string(1, '\0')); }

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE. On this non-blocking socket a full send buffer returns -1 and fails
// the assertion rather than waiting.
void xml_client::send_raw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "the server stopped taking bytes";
        done += static_cast<size_t>(n);
    }
}

// Reads until EAGAIN. It returns true for new bytes, and also the first time a hangup is seen, so
// settle() counts a close as activity once.
bool xml_client::take() {
    if (m_fd < 0) return false;
    bool any = false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (!m_hung_up) any = true;
            m_hung_up = true;
            break;
        }
        if (n < 0) break;
        any = true;
        m_partial.append(buf, static_cast<size_t>(n));
    }
    // Example: a buffer "<a/>\0<b" yields the frame "<a/>" and keeps "<b" for the next read.
    size_t end;
    while ((end = m_partial.find('\0')) != std::string::npos) {
        m_frames.push_back(m_partial.substr(0, end));
        m_partial.erase(0, end + 1);
    }
    return any;
}

frames xml_client::received() {
    take();
    frames out;
    out.swap(m_frames);
    return out;
}

// Each test gets its own directory from the mkdtemp template. Clearing the password variable keeps
// the outer environment out of login decisions. The clock lambda reads now, so a test moves time
// by changing that field.
void webrin_test::SetUp() {
    char pattern[] = "/tmp/webrin_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    ::unsetenv("CONFIG_GUI_PASSWORD");
    server = std::make_unique<test_module>();
    server->set_settings_dir(dir);
    server->set_network_interface("lo");
    server->set_clock([this] { return now; });
    server->set_ipc(server.get());
    // Lines limited to one a second count seconds on the test's clock.
    g_log.set_limit_clock([this] { return static_cast<int64_t>(now) * 1000; });
}

// Clients go first so their sockets close while the server still exists. The log clock is reset
// after the server because its lambda captures this fixture.
void webrin_test::TearDown() {
    clients.clear();
    server.reset();
    g_log.reset_limit_clock();
    ::unsetenv("CONFIG_GUI_PASSWORD");
    const std::string rm = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
}

// The server accepts only inside run_once, so the count changes only while serving.
xml_client& webrin_test::connect(const char* from) {
    clients.push_back(std::make_unique<xml_client>(server->port(), from));
    xml_client& c = *clients.back();
    const size_t before = server->client_count();
    serve_until([&] { return server->client_count() != before; });
    EXPECT_EQ(server->client_count(), before + 1);
    return c;
}

// The 60-second deadline is on the steady clock, not the test's now. The result is done() checked
// once more after the loop.
bool webrin_test::serve_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) server->run_once(base::interval(0.005));
    return done();
}

// The connect notice and replay frames come before the reply, so only the last frame is compared.
xml_client& webrin_test::logged_in(const std::string& username, const std::string& id) {
    xml_client& c = connect();
    c.send("<login username=\"" + username + "\" id=\"" + id + "\"/>");
    settle();
    const frames got = c.received();
    EXPECT_FALSE(got.empty());
    if (!got.empty()) {
        EXPECT_EQ(got.back(), "<login id=\"" + id + "\" success=\"true\"/>\n");
    }
    return c;
}

// Stops after five passes in a row in which no client received anything, or after 2000 passes at
// most. take() is written first in the expression so that it runs for every client even once any
// is true.
void webrin_test::settle() {
    int quiet = 0;
    for (int i = 0; i < 2000 && quiet < 5; ++i) {
        server->run_once(base::interval(0.002));
        bool any = false;
        for (const auto& c : clients) any = c->take() || any;
        quiet = any ? 0 : quiet + 1;
    }
}

frames webrin_test::exchange(xml_client& c, const std::string& document) {
    c.send(document);
    settle();
    return c.received();
}

// Each call returns only the messages sent since the previous call.
std::vector<std::string> webrin_test::bus() {
    std::vector<std::string> out;
    for (const auto& m : server->bus) out.push_back(describe(*m));
    server->bus.clear();
    return out;
}

// Example: a dial message with code 5 from device 2 of type 1 reads "dtmf 5 device 2/1". Classes
// not matched here are shown by class name alone.
std::string describe(const message& m) {
    std::ostringstream os;
    if (auto* s = dynamic_cast<const msg_control_change_line_state*>(&m)) {
        os << "line_state line " << s->line_id << " command " << s->command;
    } else if (auto* f = dynamic_cast<const msg_control_change_line_flags*>(&m)) {
        os << "line_flags line " << f->line_id << " flag " << f->flag << " state " << f->state;
    } else if (auto* d = dynamic_cast<const msg_control_dial_dtmf*>(&m)) {
        os << "dtmf " << d->dtmf_code;
    } else if (auto* g = dynamic_cast<const msg_control_change_global_state*>(&m)) {
        os << "global " << g->state << " enabled " << g->enabled;
    } else {
        return m.class_name();
    }
    // Only the four matched classes reach this point, and each is read through msg_control_base
    // for its device fields.
    const auto* c = dynamic_cast<const msg_control_base*>(&m);
    os << " device " << c->device_id << "/" << c->device_type;
    return os.str();
}
