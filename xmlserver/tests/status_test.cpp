// Status documents byte for byte, the replay order, notices, and the bus link carried
// inside the server loop.
#include "server_fixture.h"

#include "messaging/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// time is an absolute transition time. Documents show now minus it: with now at 1000000, a time of
// 1000000 - 75 is shown as time="75".
msg_logic_line_status line(int id, int state, int location, int time) {
    msg_logic_line_status m;
    m.line_id = id;
    m.state = state;
    m.location = location;
    m.time = time;
    return m;
}

msg_control_surface_status surface(int device_id, int type, int online) {
    msg_control_surface_status m;
    m.device_id = device_id;
    m.device_type = type;
    m.online = online;
    return m;
}

// installed is set so every hardware line built here reports installed="true".
msg_usb_line_status hw_line(int id, int route) {
    msg_usb_line_status m;
    m.line_id = id;
    m.route = route;
    m.installed = true;
    return m;
}

// One table row. name labels the trace, deliver hands a message straight to the module without a
// bus, and frame is the exact document each logged-in client must get.
struct status_case {
    const char* name;
    std::function<void(module&)> deliver;
    std::string frame;
};

// Expected frames are derived from the fixture's fixed clock. The ringing line's 999990 shows as
// time="10", and the timer tick carries now itself, 1000000.
const status_case kStatus[] = {
    {"system status",
     [](module& s) {
         msg_logic_system_status m;
         m.aa_enabled = true;
         m.aux_1 = true;
         m.busied_out = true;
         m.num_lines = 8;
         s.handle(m);
     },
     "<system_status num_lines=\"8\" aa_enabled=\"true\" busied_out=\"true\" aux_0=\"false\" aux_1=\"true\"/>\n"},
    {"surface 8 is number 3", [](module& s) { auto m = surface(8, 1, 2); s.handle(m); },
     "<surface_status online=\"true\" type=\"studio\" id=\"3\"/>\n"},
    {"negative mask, unknown type", [](module& s) { auto m = surface(-1, 7, 0); s.handle(m); },
     "<surface_status online=\"false\" type=\"UNDEFINED\" id=\"0\"/>\n"},
    {"handset location is a surface number", [](module& s) { auto m = line(2, 7, 4, 1000000 - 75); s.handle(m); },
     "<line_status status=\"on handset\" line_id=\"2\" location=\"2\" priority=\"false\" locked=\"false\" "
     "ring_num=\"0\" override=\"false\" time=\"75\" utility=\"false\"/>\n"},
    {"on air keeps the hybrid",
     [](module& s) {
         auto m = line(4, 8, 1, 1000000);
         m.locked = true;
         m.priority = true;
         m.priority_override = true;
         m.utility = true;
         s.handle(m);
     },
     "<line_status status=\"on air\" line_id=\"4\" location=\"1\" priority=\"true\" locked=\"true\" "
     "ring_num=\"0\" override=\"true\" time=\"0\" utility=\"true\"/>\n"},
    {"ringing, no location",
     [](module& s) {
         auto m = line(0, 3, -1, 999990);
         m.ring_num = 3;
         s.handle(m);
     },
     "<line_status status=\"ringing\" line_id=\"0\" location=\"-1\" priority=\"false\" locked=\"false\" "
     "ring_num=\"3\" override=\"false\" time=\"10\" utility=\"false\"/>\n"},
    {"hardware line",
     [](module& s) {
         auto m = hw_line(5, 6);
         m.ring_num = 2;
         m.ringing = true;
         m.off_hook = true;
         s.handle(m);
     },
     "<line_status_hw source=\"hybrid #1\" line_id=\"5\" ring_num=\"2\" ringing=\"true\" loop_current=\"false\" "
     "installed=\"true\" off_hook=\"true\"/>\n"},
    {"audio",
     [](module& s) {
         msg_audio_status m;
         m.num_channels = 4;
         m.has_ogm = true;
         m.busy_channels = {1, 2};
         s.handle(m);
     },
     "<audio_status has_ogm=\"true\" num_channels=\"4\" recording=\"false\"/>\n"},
    {"timer", [](module& s) { s.process_timer(); }, "<timer_tick time=\"1000000\"/>\n"},
};

// The status must reach both logged-in clients but not the stranger, who never logged in.
// a.received() first discards the notice a got when b connected.
TEST_F(webrin_test, StatusDocumentsByteForByte) {
    xml_client& a = logged_in("a", "a");
    xml_client& b = logged_in("b", "b");
    xml_client& stranger = connect();
    a.received();
    for (const status_case& c : kStatus) {
        SCOPED_TRACE(c.name);
        c.deliver(*server);
        settle();
        EXPECT_EQ(a.received(), frames{c.frame});
        EXPECT_EQ(b.received(), frames{c.frame});
        EXPECT_EQ(stranger.received(), frames{});
    }
}

TEST_F(webrin_test, ReplayOrderAndRecomputedTimes) {
    xml_client& writer = logged_in("w", "w");
    exchange(writer, R"(<ancillary_data line_id="7" name="B"/>)");
    exchange(writer, R"(<ancillary_data line_id="2" name="A"/>)");
    auto l5 = line(5, 4, -1, 1000000 - 5);
    auto l1 = line(1, 8, 0, 1000000 - 1);
    server->handle(l5);
    server->handle(l1);
    auto s4 = surface(4, 2, 0);
    auto s1 = surface(1, 1, 1);
    server->handle(s4);
    server->handle(s1);
    auto h3 = hw_line(3, 0);
    auto h0 = hw_line(0, 8);
    server->handle(h3);
    server->handle(h0);
    msg_audio_status audio;
    server->handle(audio);
    settle();
    // Empties the writer so the notice checked at the end is its next frame.
    writer.received();

    now += 100;  // the replay works line times out anew
    xml_client& late = connect();
    EXPECT_EQ(exchange(late, R"(<login username="late" id="late"/>)"),
              (frames{
                  "<chat_data from=\"Nubra\" text=\"late has connected.\"/>\n",
                  "<ancillary_data line_id=\"2\" name=\"A\"/>\n",
                  "<ancillary_data line_id=\"7\" name=\"B\"/>\n",
                  "<system_status num_lines=\"12\" aa_enabled=\"false\" busied_out=\"false\" aux_0=\"false\" aux_1=\"false\"/>\n",
                  "<surface_status online=\"true\" type=\"studio\" id=\"0\"/>\n",
                  "<surface_status online=\"false\" type=\"screener\" id=\"2\"/>\n",
                  "<line_status status=\"on air\" line_id=\"1\" location=\"0\" priority=\"false\" locked=\"false\" "
                  "ring_num=\"0\" override=\"false\" time=\"101\" utility=\"false\"/>\n",
                  "<line_status status=\"on hold\" line_id=\"5\" location=\"-1\" priority=\"false\" locked=\"false\" "
                  "ring_num=\"0\" override=\"false\" time=\"105\" utility=\"false\"/>\n",
                  "<line_status_hw source=\"unknown\" line_id=\"0\" ring_num=\"0\" ringing=\"false\" "
                  "loop_current=\"false\" installed=\"true\" off_hook=\"false\"/>\n",
                  "<line_status_hw source=\"hold audio\" line_id=\"3\" ring_num=\"0\" ringing=\"false\" "
                  "loop_current=\"false\" installed=\"true\" off_hook=\"false\"/>\n",
                  "<login id=\"late\" success=\"true\"/>\n",
              }));
    EXPECT_EQ(writer.received().front(), "<chat_data from=\"Nubra\" text=\"late has connected.\"/>\n");
}

// Closing a client that never logged in must produce no notice. After both closes only stays is
// left, hence a count of 1.
TEST_F(webrin_test, DisconnectNoticesOnlyForLoggedInClients) {
    xml_client& stays = logged_in("stays", "s");
    xml_client& leaves = logged_in("leaves", "l");
    xml_client& stranger = connect();
    stays.received();
    stranger.close();
    settle();
    EXPECT_EQ(stays.received(), frames{});
    leaves.close();
    settle();
    EXPECT_EQ(stays.received(), frames{"<chat_data from=\"Nubra\" text=\"leaves has disconnected.\"/>\n"});
    EXPECT_EQ(server->client_count(), 1u);
}

// ---- the bus link served in the same loop as the clients

class fake_switch {
public:
    // A listener on a kernel-chosen loopback port with a backlog of one; getsockname reads back
    // the port the module is told to connect to.
    fake_switch() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    }
    ~fake_switch() { ::close(m_listener); }
    // Must follow server->connect, whose connection it accepts. It wraps the socket as a
    // non-blocking bus connection the test can send on and read from.
    void accept() {
        auto* sock = new base::sockbuf(4096);
        sock->stream().attach(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        sock->stream().blocking(false);
        link = std::make_unique<connection>(sock);
    }
    // Every message that has arrived, by class name.
    std::vector<std::string> take() {
        // An exception from receive does not end take(). Messages next_message still yields are
        // collected, and each is deleted once its name is kept.
        std::vector<std::string> names;
        try {
            link->receive();
        } catch (const std::exception&) {
        }
        while (message* m = link->next_message()) {
            names.push_back(m->class_name());
            delete m;
        }
        return names;
    }
    std::string port;
    std::unique_ptr<connection> link;

private:
    int m_listener;
};

// Capture is off so the module's sends go over the real bus link. The switch sees registration
// first, before any client exists.
TEST_F(webrin_test, BusLinkIsServedInsideTheServerLoop) {
    server->capture = false;
    fake_switch hub;
    server->connect(hub.port, "127.0.0.1", address(MODULE_SWITCH, 0, -1));
    hub.accept();
    connection* bus_link = server->first_connection();
    const int bus_fd = bus_link->fd();
    EXPECT_FALSE(bus_link->wants_write());
    EXPECT_EQ(hub.take(), std::vector<std::string>{"msg_switch_register"});

    // A status from the switch reaches the clients.
    xml_client& client = logged_in();
    auto status = line(6, 4, -1, 1000000);
    hub.link->send(status);
    hub.link->flush();
    settle();
    const frames got = client.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("<line_status status=\"on hold\" line_id=\"6\"", 0), 0u);

    // While the switch does not read, commands queue up and the link wants writing;
    // once it reads again, the rest goes out and the interest is dropped.
    const int small = 4096;
    ::setsockopt(bus_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(hub.link->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string burst(4000, 'x');
    int sent = 0;
    // Each round sends one line-state command, so sent is also the number of commands the switch
    // must finally read. The 4096-byte buffers on both ends and the 4000-byte chats make the link
    // fall behind within the 2000-round cap.
    while (!bus_link->wants_write() && sent < 2000) {
        client.send("<chat_data text=\"" + burst + "\"/>");
        client.send(R"(<change_line_state line_id="1" command="hold"/>)");
        settle();
        ++sent;
    }
    ASSERT_TRUE(bus_link->wants_write());
    int commands = 0;
    // The switch reads and the server serves in turns until every command has arrived and the link
    // no longer wants writing. A true comparison adds 1 to commands.
    for (int i = 0; i < 2000 && (bus_link->wants_write() || commands < sent); ++i) {
        for (const std::string& name : hub.take()) commands += name == "msg_control_change_line_state";
        server->run_once(base::interval(0.002));
    }
    EXPECT_EQ(commands, sent);
    EXPECT_FALSE(bus_link->wants_write());

    // The switch goes away: the loop ends with the error.
    hub.link.reset();
    // With the switch's end closed, one of at most 100 passes must throw.
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) server->run_once(base::interval(0.005)), std::exception);
}

}  // namespace
