// The server loop: terminated framing, client lifetime, bounded non-blocking sends,
// external descriptors and the timer, over real loopback sockets.
#include "base/except.h"
#include "base/server.h"
#include "tests/harness/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// ---- framing, fed directly

class frame_probe : public base::client_terminated {
public:
    // The limit of 16 is the longest frame accepted. A frame of 16 bytes passes, and 17 bytes
    // raise, whether terminated or still pending.
    explicit frame_probe(const std::string& terminator, size_t limit = 16)
        : client_terminated(terminator, 4096, limit) {}
    // Bytes go straight to received, so framing is tested without any socket.
    void feed(const std::string& bytes) { received(bytes.data(), bytes.size()); }
    void rx_message(char* data, int length) override {
        frames.emplace_back(data, length);
        // The frame reaches the handler with a NUL right after it, even when the terminator is not
        // a NUL.
        EXPECT_EQ(data[length], '\0');
        // Closing inside the handler must stop delivery of any later frame in the same chunk.
        if (frames.back() == "quit") close("asked to");
    }
    std::vector<std::string> frames;
};

struct frame_case {
    const char* name;
    std::string terminator;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
    bool raises;
};

// Worked case: <a/>, NUL, NUL, <b/>, NUL yields three frames, the middle one empty. In the split
// case the trailing <b stays pending and yields nothing.
const frame_case kFrameCases[] = {
    {"one frame", "\0"s, {"<a/>\0"s}, {"<a/>"}, false},
    {"empty frames are delivered", "\0"s, {"<a/>\0\0<b/>\0"s}, {"<a/>", "", "<b/>"}, false},
    {"frame split over reads", "\0"s, {"<a", "/>", "\0<b"s}, {"<a/>"}, false},
    {"no terminator yet", "\0"s, {"<a/>"}, {}, false},
    {"two-byte terminator split", "\r\n", {"ab\r", "\ncd\r\n"}, {"ab", "cd"}, false},
    {"frame of exactly the limit", "\0"s, {std::string(16, 'x') + "\0"s}, {std::string(16, 'x')}, false},
    {"pending bytes over the limit", "\0"s, {std::string(10, 'x'), std::string(7, 'x')}, {}, true},
    {"whole frame over the limit", "\0"s, {std::string(17, 'x') + "\0"s}, {}, true},
    {"a handler that closes stops delivery", "\0"s, {"a\0quit\0b\0"s}, {"a", "quit"}, false},
};

TEST(ClientTerminated, SplitsFrames) {
    for (const frame_case& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        frame_probe probe(c.terminator);
        bool raised = false;
        try {
            // Frames delivered before a raise stay recorded, so they are compared along with the
            // raise.
            for (const std::string& chunk : c.chunks) probe.feed(chunk);
        } catch (const base::except&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(probe.frames, c.frames);
    }
}

// ---- the loop over real sockets

// A client socket of the test side: blocking with a short time-out.
class peer {
public:
    peer(int port, const char* from = nullptr) {
        // The connection may come from a chosen loopback source address, which is what
        // peer_address is checked against.
        fd = e2e::connect_loopback(port, from);
        // F_SETFL sets O_NONBLOCK alone, so take returns at once with what has arrived.
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~peer() { if (fd >= 0) ::close(fd); }
    // One send call must take the whole buffer, or the test fails.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    // Whatever has arrived.
    std::string take() {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, n);
        return got;
    }
    // fd becomes -1 so that the destructor does not close it a second time.
    void shut() { ::close(fd); fd = -1; }
    int fd;
};

// Shared by the server and every client it makes: frames handed on, close reasons in order, and
// how many clients were deleted.
struct events {
    std::vector<std::string> frames;
    std::vector<std::string> closes;
    int deleted = 0;
};

class echo_client : public base::client_terminated {
public:
    echo_client(events& e, size_t send_limit)
        : client_terminated("\0"s, 4096, 64, send_limit), m_events(e) {}
    ~echo_client() override { ++m_events.deleted; }
    void rx_message(char* data, int length) override {
        std::string frame(data, length);
        m_events.frames.push_back(frame);
        // The raise comes after the frame is recorded and before the echo, so the frame is counted
        // but never sent back.
        if (frame == "throw") throw base::except("handler failed");
        tx_message(frame);
        // tx_message queues the frame with its terminator appended, and sync pushes what the
        // socket takes now.
        sync();
    }
    void process_close(std::exception& error) override { m_events.closes.push_back(error.what()); }

private:
    events& m_events;
};

class echo_server : public base::server_socket {
public:
    explicit echo_server(size_t send_limit = base::client_socket::kSendLimit)
        : server_socket(loopback()), m_send_limit(send_limit) {}
    static base::socket_address loopback() {
        base::socket_address a;
        // Port 0 lets the system pick a free port, which tests then read through port().
        a.set_address("127.0.0.1", "0", true);
        return a;
    }
    // Passes until the condition holds; the minute only bounds a hang.
    bool pump_until(const std::function<bool()>& done) {
        // Each pass waits at most 5 ms. The minute only stops a hung test.
        const base::interval end = base::monotonic_now() + base::interval(60.0);
        while (base::monotonic_now() < end) {
            run_once(base::interval(0.005));
            if (done()) return true;
        }
        return false;
    }
    void process_timer() override { ++ticks; }
    void ext_activity(int fd, bool readable, bool writable) override {
        ext.push_back({fd, readable, writable});
        if (throw_in_ext) throw base::except("external failed");
        char drain[64];
        // The pipe is drained so that it does not stay readable and keep reporting the same data.
        if (readable) (void)::read(fd, drain, sizeof drain);
    }
    struct ext_event { int fd; bool readable; bool writable; };
    events ev;
    std::vector<ext_event> ext;
    int ticks = 0;
    bool throw_in_ext = false;

protected:
    // Each accepted connection gets an echo_client that records into this server's ev.
    base::client_socket* new_client() override { return new echo_client(ev, m_send_limit); }

private:
    size_t m_send_limit;
};

TEST(ServerSocket, EchoesFramesAndReportsThePeer) {
    echo_server server;
    peer local(server.port());
    peer remote(server.port(), "127.0.0.2");
    // Both peers must be accepted before the clients are listed.
    ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 2; }));

    std::vector<base::client_socket*> clients;
    server.list_clients(clients);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0]->peer_address(), "127.0.0.1");
    EXPECT_EQ(clients[1]->peer_address(), "127.0.0.2");
    // Accepted descriptors must be close-on-exec.
    EXPECT_NE(fcntl(clients[0]->fd(), F_GETFD) & FD_CLOEXEC, 0);

    local.send("one\0\0two\0"s);
    std::string got;
    // Expects 9 bytes: one plus NUL is 4, the empty frame's NUL is 1, and two plus NUL is 4.
    ASSERT_TRUE(server.pump_until([&] { return (got += local.take()).size() == 9; }));
    EXPECT_EQ(got, "one\0\0two\0"s);
}

// Holds the input of the client accepted last.
void hold_newest(echo_server& server) {
    std::vector<base::client_socket*> clients;
    server.list_clients(clients);
    // back() is taken to be the client accepted last.
    clients.back()->hold_input(true);
}

TEST(ServerSocket, ProcessCloseRunsOnceBeforeTheClientIsDeleted) {
    struct close_case {
        const char* name;
        std::function<void(echo_server&, peer&)> act;
        std::string reason;
        std::vector<std::string> frames;  // handed on before the close
    };
    const std::string held = "hung up while its input was held";
    const close_case cases[] = {
        {"peer hangs up", [](echo_server&, peer& p) { p.shut(); }, "connection closed by peer", {}},
        {"frame over the limit", [](echo_server&, peer& p) { p.send(std::string(100, 'x')); },
         "frame longer than 64 bytes", {}},
        {"handler raises", [](echo_server&, peer& p) { p.send("throw\0"s); }, "handler failed", {"throw"}},
        // A held client is not read, yet its peer's end is noticed; what it sent is dropped.
        {"held peer hangs up",
         [](echo_server& s, peer& p) {
             hold_newest(s);
             p.send("a\0"s);
             p.shut();
         },
         held, {}},
        {"held peer stops sending",
         [](echo_server& s, peer& p) {
             hold_newest(s);
             p.send("a\0"s);
             ::shutdown(p.fd, SHUT_WR);
         },
         held, {}},
    };
    // Every case uses a fresh server with a bystander and a victim, so exactly one deletion is
    // expected.
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.name);
        echo_server server;
        peer bystander(server.port());
        peer victim(server.port());
        ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 2; }));
        c.act(server, victim);
        ASSERT_TRUE(server.pump_until([&] { return server.ev.deleted == 1; }));
        // Extra passes after the deletion would expose a second close or deletion.
        for (int i = 0; i < 5; ++i) server.run_once(base::interval(0.005));
        EXPECT_EQ(server.ev.closes, std::vector<std::string>{c.reason});
        EXPECT_EQ(server.ev.frames, c.frames);
        EXPECT_EQ(server.ev.deleted, 1);
        // The other client is still served.
        bystander.send("still\0"s);
        std::string got;
        // got keeps growing until it is exactly still plus NUL, proving the other client was not
        // disturbed.
        ASSERT_TRUE(server.pump_until([&] { return (got += bystander.take()) == "still\0"s; }));
    }
}

TEST(ServerSocket, LargeSendsLeaveWholeAndInOrder) {
    echo_server server;
    peer reader(server.port());
    ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 1; }));
    std::vector<base::client_socket*> clients;
    server.list_clients(clients);
    auto* c = static_cast<echo_client*>(clients[0]);
    const int small = 8192;
    // A small send buffer makes the socket take only part of the queue on each write.
    setsockopt(c->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    // Far more than the socket takes at once: the rest must follow on writable events.
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string block(16 * 1024, static_cast<char>('a' + i % 26));
        // 40 blocks of 16 KiB plus one terminator each come to 655400 bytes, all queued before
        // anything is pushed.
        c->tx_message(block);
        expected += block + "\0"s;
    }
    c->sync();
    // After one sync part of the queue must remain, so the rest can only leave on writable events.
    EXPECT_GT(c->pending_send(), 0u);
    std::string got;
    ASSERT_TRUE(server.pump_until([&] {
        got += reader.take();
        return got.size() >= expected.size();
    })) << got.size() << " of " << expected.size() << ", pending " << c->pending_send();
    EXPECT_EQ(got.size(), expected.size());
    // The whole stream is compared, so any reordering or repeated block fails the test.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(c->pending_send(), 0u);
}

TEST(ServerSocket, AClientThatDoesNotReadIsClosedWhenItsQueueFills) {
    // A send limit of 256 KiB with a peer that never reads: sixteen 16 KiB blocks reach the limit,
    // and the loop allows up to 1000 in case the kernel takes some.
    echo_server server(256 * 1024);
    peer sleeper(server.port());
    ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 1; }));
    std::vector<base::client_socket*> clients;
    server.list_clients(clients);
    auto* c = static_cast<echo_client*>(clients[0]);

    const std::string block(16 * 1024, 'z');
    bool raised = false;
    for (int i = 0; i < 1000 && !raised; ++i) {
        try {
            c->tx_message(block);
            c->sync();
        } catch (const base::except& e) {
            raised = true;
            EXPECT_STREQ(e.what(), "send queue full");
        }
    }
    ASSERT_TRUE(raised);
    // The queue must never have grown past the limit before the raise.
    EXPECT_LE(c->pending_send(), 256u * 1024u);
    EXPECT_NO_THROW(c->tx_message(block));  // dropped quietly once closed
    // The client is deleted in a later pass, not inside tx_message, and its close reason is the
    // queue overflow.
    ASSERT_TRUE(server.pump_until([&] { return server.ev.deleted == 1; }));
    EXPECT_EQ(server.ev.closes, std::vector<std::string>{"send queue full"});
}

TEST(ServerSocket, ExternalDescriptorsFollowTheirInterest) {
    echo_server server;
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // A negative descriptor is refused.
    EXPECT_FALSE(server.add_external(-1, true, false));
    ASSERT_TRUE(server.add_external(p[0], true, false));
    // A descriptor may be added with no interest at all; it is kept but not watched.
    ASSERT_TRUE(server.add_external(p[1], false, false));
    EXPECT_TRUE(server.wants_read(p[0]));
    EXPECT_FALSE(server.wants_write(p[1]));

    // Writing to the write end makes the read end readable, which the server must report.
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    ASSERT_TRUE(server.pump_until([&] { return !server.ext.empty(); }));
    EXPECT_EQ(server.ext[0].fd, p[0]);
    EXPECT_TRUE(server.ext[0].readable);
    EXPECT_FALSE(server.ext[0].writable);

    // Write interest on the writable end; read interest gone from the read end.
    server.ext.clear();
    server.add_external(p[1], false, true);
    // After this only the write end is watched, and for writing, so every event seen must be for
    // p[1].
    server.remove_external(p[0]);
    ASSERT_EQ(::write(p[1], "y", 1), 1);
    ASSERT_TRUE(server.pump_until([&] { return !server.ext.empty(); }));
    for (const auto& e : server.ext) {
        EXPECT_EQ(e.fd, p[1]);
        EXPECT_TRUE(e.writable);
    }

    // An exception out of the external handler ends the loop.
    server.throw_in_ext = true;
    // throw_in_ext makes the handler raise, and run must pass that out instead of swallowing it.
    EXPECT_THROW(server.run(), base::except);
    ::close(p[0]);
    ::close(p[1]);
}

// Closed behind the server's back: forgotten, and the passes wait again.
TEST(ServerSocket, ClosedExternalDescriptorIsForgottenWithoutSpinning) {
    echo_server server;
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    ASSERT_TRUE(server.add_external(p[0], true, false));
    ::close(p[0]);
    ::close(p[1]);
    const base::interval start = base::monotonic_now();
    // Six passes of 20 ms taking at least 80 ms means at most two returned early before the closed
    // descriptor was dropped.
    for (int i = 0; i < 6; ++i) server.run_once(base::interval(0.02));
    EXPECT_FALSE(server.is_external(p[0]));
    EXPECT_TRUE(server.ext.empty());
    EXPECT_GE((base::monotonic_now() - start).seconds(), 0.08);
}

// Five ticks take at least four periods, however slow the machine; the wait for a
// second only proves the timer, not the long wait, ends it.
TEST(ServerSocket, TimerRunsAboutEveryPeriod) {
    echo_server server;
    // A 50 ms period: five ticks need at least four periods, so at least 0.19 s.
    server.set_timer(base::interval(0.05));
    const base::interval start = base::monotonic_now();
    ASSERT_TRUE(server.pump_until([&] { return server.ticks >= 5; }));
    EXPECT_GE((base::monotonic_now() - start).seconds(), 0.19);
    // Counted from zero so that only the ticks of the next pass are seen.
    server.ticks = 0;
    server.run_once(base::interval(1.0));
    EXPECT_EQ(server.ticks, 1);
}

TEST(ServerSocket, OutOfDescriptorsTurnsClientsAwayWithoutSpinning) {
    echo_server server;
    {
        // A client served and closed first, so that the undefined-behaviour checker has
        // seen every call of these paths: with no descriptor left it cannot look again.
        peer first(server.port());
        // The inner scope closes this peer, so the next wait sees the count fall back to zero.
        ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 1; }));
    }
    ASSERT_TRUE(server.pump_until([&] { return server.client_count() == 0; }));
    // They wait in the backlog until the server has no descriptor left.
    std::vector<std::unique_ptr<peer>> early;
    // All eight connect while descriptors are still available and wait in the listen backlog.
    for (int i = 0; i < 8; ++i) early.push_back(std::make_unique<peer>(server.port()));
    std::ostringstream said;
    // stderr is captured so that the refusal message can be counted.
    std::streambuf* const stderr_buffer = std::cerr.rdbuf(said.rdbuf());
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // The soft limit is lowered to 256 so that the /dev/null loop below runs out of descriptors
    // quickly.
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Opens until the first failure, leaving the process with no free descriptor.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);

    // A listener that stays readable while accept fails would make every pass return at once.
    const base::interval start = base::monotonic_now();
    for (int i = 0; i < 10; ++i) server.run_once(base::interval(0.02));
    // Ten passes of 20 ms must take at least 0.15 s, so at most a few of them returned at once.
    const double spent = (base::monotonic_now() - start).seconds();
    std::vector<ssize_t> got;
    for (const auto& p : early) {
        char byte;
        // A return of 0 means the server closed that waiting connection rather than leaving it in
        // the backlog.
        got.push_back(::recv(p->fd, &byte, 1, 0));
    }

    // Undone before the checks, so the rest of this test and later tests run with the usual limit
    // and stderr.
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    std::cerr.rdbuf(stderr_buffer);
    EXPECT_GE(spent, 0.15);
    EXPECT_EQ(got, std::vector<ssize_t>(early.size(), 0)) << "the waiting clients should have been closed";
    EXPECT_EQ(server.client_count(), 0u);
    // A flood of them is told once a second.
    EXPECT_EQ(said.str(), "refusing client: no descriptor left\n");

    // With descriptors free again, clients are served as before.
    peer later(server.port());
    later.send("again\0"s);
    std::string echoed;
    ASSERT_TRUE(server.pump_until([&] { return (echoed += later.take()) == "again\0"s; }));
}

TEST(ServerSocket, ListenerCanBeBoundAgainAtOnce) {
    // The server ends the connection first, so its port is left in TIME_WAIT.
    auto first = std::make_unique<echo_server>();
    const int port = first->port();
    peer p(port);
    ASSERT_TRUE(first->pump_until([&] { return first->client_count() == 1; }));
    // Destroying the server closes its listener and the accepted connection from its side.
    first.reset();
    base::socket_address again;
    again.set_address("127.0.0.1", std::to_string(port), true);
    struct idle_server : base::server_socket {
        using server_socket::server_socket;
        // Never used: the test only constructs this server, which binds and listens on the same
        // port.
        base::client_socket* new_client() override { return nullptr; }
    };
    // Construction must bind the port again at once, which SO_REUSEADDR in listen allows.
    EXPECT_NO_THROW(idle_server{again});
}

}  // namespace
