// Client requests against the frames and bus messages they must produce.
#include "server_fixture.h"

#include "xmlserver/settings_file.h"
#include "xmlserver/words.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const std::string kSystemDefault =
    "<system_status num_lines=\"12\" aa_enabled=\"false\" busied_out=\"false\" aux_0=\"false\" aux_1=\"false\"/>\n";

std::string connected(const std::string& name) {
    return "<chat_data from=\"Nubra\" text=\"" + name + " has connected.\"/>\n";
}

// How many of the log lines begin with the text.
long lines_starting(const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// ---- commands that become bus messages

struct command_case {
    const char* handset;  // set_handset_id sent first, or null
    const char* request;
    std::vector<std::string> bus;
    const char* warning = nullptr;  // the WARN line of a refused request
};

const command_case kCommands[] = {
    {nullptr, R"(<change_line_state line_id="unlocked" command="busy"/>)", {"line_state line 254 command 1 device 0/3"}},
    {"2", R"(<change_line_state line_id="2" command="air"/>)", {"line_state line 2 command 4 device 4/3"}},
    {"0", R"(<change_line_state line_id="priority" command="handset"/>)", {"line_state line 253 command 5 device 1/3"}},
    {"40", R"(<change_line_state line_id=" 7&#9;&#10;" command="hold"/>)", {"line_state line 7 command 3 device 0/3"}},
    {nullptr, R"(<change_line_state line_id="+3" command="hold"/>)", {"line_state line 3 command 3 device 0/3"}},
    {nullptr, R"(<change_line_state line_id=" -2" command="hold"/>)", {"line_state line -2 command 3 device 0/3"}},
    {"-3", R"(<change_line_state line_id="4294967299" command="unbusy"/>)", {"line_state line 2147483647 command 2 device 1/3"}},
    {nullptr, R"(<change_line_state line_id="1"/>)", {}},
    // Unknown words and ids that name no line change nothing (read as 0 they would drop
    // the call, or take line 1); words are matched case and all.
    {nullptr, R"(<change_line_state line_id="2" command="answer"/>)", {},
     "Refusing change_line_state from 127.0.0.1: unknown command \"answer\""},
    {"none", R"(<change_line_state line_id="all" command="Hold"/>)", {},
     "Refusing change_line_state from 127.0.0.1: unknown command \"Hold\""},
    {nullptr, R"(<change_line_state line_id="five" command="hold"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"five\" names no line"},
    {nullptr, R"(<change_line_state line_id="ALL" command="busy"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"ALL\" names no line"},
    {nullptr, R"(<change_line_state line_id="" command="drop"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"\" names no line"},
    {nullptr, R"(<change_line_state line_id="- 3" command="drop"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"- 3\" names no line"},
    // Only a whole number names a line: read up to its first non-digit, "255abc" would
    // put every line on hold and "0five" drop the call on air on line 0.
    {nullptr, R"(<change_line_state line_id=" 7x" command="hold"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \" 7x\" names no line"},
    {nullptr, R"(<change_line_state line_id="255abc" command="hold"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"255abc\" names no line"},
    {nullptr, R"(<change_line_state line_id="0five" command="drop"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"0five\" names no line"},
    {nullptr, R"(<change_line_state line_id="0x0" command="air"/>)", {},
     "Refusing change_line_state from 127.0.0.1: line_id \"0x0\" names no line"},
    {nullptr, R"(<change_line_flags line_id="3" flag="locked" state="true"/>)", {"line_flags line 3 flag 1 state 1 device 0/3"}},
    {"1", R"(<change_line_flags line_id="3" flag="priority" state="True"/>)", {"line_flags line 3 flag 0 state 0 device 2/3"}},
    {"1", R"(<change_line_flags line_id="3" flag="bogus" state="true"/>)", {},
     "Refusing change_line_flags from 127.0.0.1: unknown flag \"bogus\""},
    {nullptr, R"(<change_line_flags line_id="x" flag="locked" state="true"/>)", {},
     "Refusing change_line_flags from 127.0.0.1: line_id \"x\" names no line"},
    {nullptr, R"(<change_line_flags line_id="2.0" flag="priority" state="true"/>)", {},
     "Refusing change_line_flags from 127.0.0.1: line_id \"2.0\" names no line"},
    {nullptr, R"(<change_line_flags line_id="3" flag="locked"/>)", {}},
    {nullptr, R"(<dial_dtmf dtmf_code="#"/>)", {"dtmf 14 device 0/3"}},
    {nullptr, R"(<dial_dtmf dtmf_code="D9"/>)", {"dtmf 15 device 0/3"}},
    {"3", R"(<dial_dtmf dtmf_code="1"/>)", {"dtmf 0 device 8/3"}},
    {nullptr, R"(<dial_dtmf dtmf_code="x"/>)", {}},
    {nullptr, R"(<dial_dtmf dtmf_code=""/>)", {}},
    {nullptr, R"(<dial_dtmf/>)", {}},
    {nullptr, R"(<change_global_state state="aux2" enabled="true"/>)", {"global 2 enabled 1 device 0/3"}},
    {nullptr, R"(<change_global_state state="aa" enabled="yes"/>)", {"global 0 enabled 0 device 0/3"}},
    {nullptr, R"(<change_global_state state="zz" enabled="true"/>)", {},
     "Refusing change_global_state from 127.0.0.1: unknown state \"zz\""},
    {nullptr, R"(<change_global_state state="AA" enabled="true"/>)", {},
     "Refusing change_global_state from 127.0.0.1: unknown state \"AA\""},
    {nullptr, R"(<change_global_state state="aa"/>)", {}},
    {nullptr, R"(<unknown_request/>)", {}},
};

TEST_F(webrin_test, CommandsBecomeBusMessages) {
    for (const command_case& c : kCommands) {
        SCOPED_TRACE(c.request);
        now += 1;  // each case's warning is the first of its second
        xml_client& client = logged_in();
        if (c.handset != nullptr) exchange(client, std::string("<set_handset_id id=\"") + c.handset + "\"/>");
        bus();
        server->log_lines.clear();
        EXPECT_EQ(exchange(client, c.request), frames{});
        EXPECT_EQ(bus(), c.bus);
        EXPECT_EQ(lines_starting(server->log_lines, "Refusing"), c.warning != nullptr ? 1 : 0);
        if (c.warning != nullptr) {
            ASSERT_FALSE(server->log_lines.empty());
            EXPECT_EQ(server->log_lines.back(), c.warning);
        }
    }
}

// A client that floods refused requests gets one warning a second.
TEST_F(webrin_test, RefusedRequestsAreLoggedAtMostOncePerSecond) {
    xml_client& client = logged_in();
    std::string many;
    for (int i = 0; i < 100; ++i) many += std::string(R"(<change_line_state line_id="1" command="answer"/>)") + '\0';
    client.send_raw(many);
    settle();
    now += 1;
    exchange(client, R"(<change_line_flags line_id="one" flag="locked" state="true"/>)");
    EXPECT_EQ(bus(), std::vector<std::string>{});
    EXPECT_EQ(server->log_lines,
              (std::vector<std::string>{
                  "Refusing change_line_state from 127.0.0.1: unknown command \"answer\"",
                  "Refusing change_line_flags from 127.0.0.1: line_id \"one\" names no line (99 similar lines held back)"}));
}

// ---- requests before login

TEST_F(webrin_test, OnlyLoginAndPolicyAreServedBeforeLogin) {
    xml_client& stranger = connect();
    xml_client& watcher = logged_in("watcher", "w");
    const char* ignored[] = {
        "<resync/>",
        R"(<change_line_state line_id="1" command="air"/>)",
        R"(<chat_data text="hi"/>)",
        R"(<ancillary_data line_id="1" name="x"/>)",
        R"(<set_config surface="1"/>)",
    };
    for (const char* request : ignored) {
        SCOPED_TRACE(request);
        EXPECT_EQ(exchange(stranger, request), frames{});
        EXPECT_EQ(watcher.received(), frames{});
    }
    EXPECT_EQ(bus(), std::vector<std::string>{});
    EXPECT_TRUE(server->line_documents().empty());

    EXPECT_EQ(exchange(stranger, "<policy-file-request/>"),
              frames{"<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
                     "<allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>"});
    // Nor does a stranger get the timer.
    server->process_timer();
    settle();
    EXPECT_EQ(stranger.received(), frames{});
    EXPECT_EQ(watcher.received(), frames{"<timer_tick time=\"1000000\"/>\n"});
}

// ---- login

struct login_case {
    const char* name;
    const char* from;      // null: 127.0.0.1
    const char* password;  // CONFIG_GUI_PASSWORD, null: unset
    const char* request;
    frames reply;          // "" stands for the random id check
    bool refused_line;     // the INFO line that says why
};

const login_case kLogins[] = {
    {"local, wrong password", nullptr, "secret", R"(<login username="console" id="console" password="no"/>)",
     {connected("console"), kSystemDefault, "<login id=\"console\" success=\"true\"/>\n"}, false},
    {"local, no username", nullptr, nullptr, R"(<login id="abc"/>)",
     {connected("unknown"), kSystemDefault, "<login id=\"abc\" success=\"true\"/>\n"}, false},
    {"local, empty username counts as none", nullptr, nullptr, R"(<login username="" id="abc"/>)",
     {connected("unknown"), kSystemDefault, "<login id=\"abc\" success=\"true\"/>\n"}, false},
    {"remote, no password set", "127.0.0.2", nullptr, R"(<login username="r" id="abc" password="x"/>)",
     {"<login id=\"abc\" success=\"false\"/>\n"}, true},
    {"remote, no password set, no id", "127.0.0.2", nullptr, R"(<login username="r"/>)",
     {"<login id=\"\" success=\"false\"/>\n"}, true},
    {"remote, right password", "127.0.0.2", "secret", R"(<login username="r" id="abc" password="secret"/>)",
     {connected("r"), kSystemDefault, "<login id=\"abc\" success=\"true\"/>\n"}, false},
    {"remote, password missing", "127.0.0.2", "secret", R"(<login username="r" id="abc"/>)",
     {"<login id=\"abc\" success=\"false\"/>\n"}, false},
    {"remote, password in another case", "127.0.0.2", "secret", R"(<login username="r" id="abc" password="Secret"/>)",
     {"<login id=\"abc\" success=\"false\"/>\n"}, false},
    {"remote, an empty password counts as none", "127.0.0.2", "", R"(<login username="r" id="abc" password=""/>)",
     {"<login id=\"abc\" success=\"false\"/>\n"}, true},
    {"long id is replied in full", nullptr, nullptr, R"(<login username="c" id="0123456789"/>)",
     {connected("c"), kSystemDefault, "<login id=\"0123456789\" success=\"true\"/>\n"}, false},
};

TEST_F(webrin_test, LoginOutcomes) {
    for (const login_case& c : kLogins) {
        SCOPED_TRACE(c.name);
        if (c.password != nullptr) {
            ::setenv("CONFIG_GUI_PASSWORD", c.password, 1);
        } else {
            ::unsetenv("CONFIG_GUI_PASSWORD");
        }
        server->log_lines.clear();
        now += 3600;  // past any delay an earlier case's failure set
        xml_client& client = connect(c.from);
        EXPECT_EQ(exchange(client, c.request), c.reply);
        const bool refused_logged = lines_starting(server->log_lines, "Refusing login from 127.0.0.2") > 0;
        EXPECT_EQ(refused_logged, c.refused_line);
        // Logged in exactly when the reply said so: only then does the timer reach it.
        server->process_timer();
        settle();
        const bool success = c.reply.back().find("success=\"true\"") != std::string::npos;
        EXPECT_EQ(client.received().size(), success ? 1u : 0u);
    }
}

TEST_F(webrin_test, RepeatedRefusalsAreLoggedOncePerConnection) {
    // Each log line also goes out on the bus: a stranger must not be able to flood it.
    xml_client& remote = connect("127.0.0.2");
    std::string many;
    for (int i = 0; i < 100; ++i) many += std::string("<login username=\"r\"/>") + '\0';
    remote.send_raw(many);
    settle();
    EXPECT_EQ(remote.received(), frames(100, "<login id=\"\" success=\"false\"/>\n"));
    EXPECT_EQ(lines_starting(server->log_lines, "Refusing login from 127.0.0.2"), 1);
}

// A stranger that opens connection after connection still gets one line a second.
TEST_F(webrin_test, RefusalsOnManyConnectionsAreLoggedAtMostOncePerSecond) {
    ::unsetenv("CONFIG_GUI_PASSWORD");
    for (int second = 0; second < 2; ++second) {
        now = kNow + second;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(exchange(connect("127.0.0.2"), R"(<login username="r" id="r"/>)").back(),
                      "<login id=\"r\" success=\"false\"/>\n");
        }
    }
    EXPECT_EQ(lines_starting(server->log_lines, "Refusing login from 127.0.0.2"), 2);
}

// Password guessing: after a failure the address waits 1 s, doubling to 60 s. Meanwhile
// its connections that have not logged in are not read: each guess, sent as soon as the
// last was answered, is answered only when the wait is over.
TEST_F(webrin_test, GuessesAreAnsweredOnlyWhenTheDelayIsOver) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    xml_client& remote = connect("127.0.0.2");
    // Steps the clock a second at a time, as the server's timer does, until the guess
    // sent now is answered; gives how long that took.
    const auto wait_of_a_guess = [&]() -> long {
        const time_t sent = now;
        remote.send(R"(<login username="r" id="r" password="guess"/>)");
        for (settle(); now < sent + 200; ++now, server->process_timer(), settle()) {
            const frames got = remote.received();
            if (got.empty()) continue;
            EXPECT_EQ(got, frames{"<login id=\"r\" success=\"false\"/>\n"});
            return static_cast<long>(now - sent);
        }
        return -1;
    };
    for (long delay : {0, 1, 2, 4, 8, 16, 32, 60, 60}) EXPECT_EQ(wait_of_a_guess(), delay);
    EXPECT_FALSE(remote.hung_up());
    // One line a failure: they came a second or more apart.
    EXPECT_EQ(std::count(server->log_lines.begin(), server->log_lines.end(), "Failed login from 127.0.0.2"), 9);

    // The right password, after the wait: in, and the address is forgotten.
    now += 60;
    server->process_timer();
    EXPECT_EQ(exchange(remote, R"(<login username="r" id="r" password="secret"/>)").back(),
              "<login id=\"r\" success=\"true\"/>\n");
    EXPECT_EQ(server->delayed_addresses(), 0u);
}

// An address is forgotten 60 s after its delay ended without a new failure; a guesser
// that keeps on within that time keeps its doubled delay.
TEST_F(webrin_test, AnAddressIsForgottenAMinuteAfterItsDelay) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    xml_client& remote = connect("127.0.0.2");
    const std::string guess = R"(<login username="r" id="r" password="guess"/>)";
    const auto guess_answered_at_once = [&] { return !exchange(remote, guess).empty(); };
    EXPECT_TRUE(guess_answered_at_once());  // delay 1, over at kNow + 1
    now = kNow + 1 + 59;
    server->process_timer();
    EXPECT_EQ(server->delayed_addresses(), 1u);
    EXPECT_TRUE(guess_answered_at_once());  // kept: delay 2, over at kNow + 62
    now = kNow + 62 + 59;
    server->process_timer();
    EXPECT_EQ(server->delayed_addresses(), 1u);
    now = kNow + 62 + 60;
    server->process_timer();
    EXPECT_EQ(server->delayed_addresses(), 0u);
    EXPECT_TRUE(guess_answered_at_once());  // anew: delay 1
    ++now;
    server->process_timer();
    EXPECT_TRUE(guess_answered_at_once());
}

// During the delay nothing its strangers send is read, new connections included; the
// address's logged-in clients, 127.0.0.1 and other addresses are served as ever. Once the
// delay is over, what waited is answered.
TEST_F(webrin_test, AFloodDuringTheDelayWaitsUnread) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    xml_client& member = connect("127.0.0.2");
    exchange(member, R"(<login username="m" id="m" password="secret"/>)");
    xml_client& local = logged_in("console", "console");
    xml_client& remote = connect("127.0.0.2");
    EXPECT_EQ(exchange(remote, R"(<login username="r" id="r" password="guess"/>)"),
              frames{"<login id=\"r\" success=\"false\"/>\n"});
    xml_client& latecomer = connect("127.0.0.2");
    std::string flood;
    for (int i = 0; i < 20; ++i) flood += std::string(R"(<login username="r" id="r" password="secret"/>)") + '\0';
    remote.send_raw(flood);
    latecomer.send("<policy-file-request/>");
    settle();
    EXPECT_EQ(remote.received(), frames{});
    EXPECT_EQ(latecomer.received(), frames{});
    EXPECT_EQ(exchange(member, R"(<chat_data text="m"/>)").back(), "<chat_data text=\"m\" from=\"m\"/>\n");
    EXPECT_EQ(exchange(local, R"(<chat_data text="l"/>)").back(), "<chat_data text=\"l\" from=\"console\"/>\n");
    xml_client& neighbour = connect("127.0.0.3");
    EXPECT_EQ(exchange(neighbour, R"(<login username="n" id="n" password="secret"/>)").back(),
              "<login id=\"n\" success=\"true\"/>\n");
    server->process_timer();  // still in the delay
    settle();
    EXPECT_EQ(remote.received(), frames{});

    now += 1;
    server->process_timer();
    settle();
    frames replies;
    for (const std::string& f : remote.received()) {
        if (f.rfind("<login ", 0) == 0) replies.push_back(f);
    }
    EXPECT_EQ(replies, frames(20, "<login id=\"r\" success=\"true\"/>\n"));
    EXPECT_EQ(latecomer.received().size(), 1u);
    EXPECT_EQ(server->delayed_addresses(), 0u);
}

// A guesser that hangs up while its address waits (closes, resets, or only stops sending)
// is closed at once with its guesses unread: read when the delay ends, each would start
// the delay again and keep the address's owner out long after the guessing stopped.
TEST_F(webrin_test, GuessersThatHangUpDuringTheDelayAreClosedUnread) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    struct hang_up_case {
        const char* from;
        void (xml_client::*hang_up)();
    };
    const hang_up_case cases[] = {{"127.0.0.2", &xml_client::close},
                                  {"127.0.0.3", &xml_client::reset},
                                  {"127.0.0.4", &xml_client::shut_down_sending}};
    const std::string guess = R"(<login username="r" id="r" password="guess"/>)";
    const size_t kGuessers = 4;
    for (const hang_up_case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(exchange(connect(c.from), guess), frames{"<login id=\"r\" success=\"false\"/>\n"});
        const size_t before = server->client_count();
        std::vector<xml_client*> guessers;
        for (size_t i = 0; i < kGuessers; ++i) {
            guessers.push_back(&connect(c.from));
            guessers.back()->send(guess);
        }
        settle();
        for (xml_client* g : guessers) (g->*c.hang_up)();
        const long free_before = base::descriptors_left();
        EXPECT_TRUE(serve_until([&] { return server->client_count() == before; }));
        // The server's ends are closed too, not left waiting for the delay to end.
        EXPECT_EQ(base::descriptors_left() - free_before, static_cast<long>(kGuessers));
        for (xml_client* g : guessers) EXPECT_EQ(g->received(), frames{});
        EXPECT_EQ(lines_starting(server->log_lines, std::string("Client ") + c.from +
                                                        " closed: hung up while its input was held"),
                  1);

        // The delay the first guess started ends on time, and the owner gets in at once.
        now += 1;
        server->process_timer();
        EXPECT_EQ(exchange(connect(c.from), R"(<login username="r" id="r" password="secret"/>)"),
                  (frames{connected("r"), kSystemDefault, "<login id=\"r\" success=\"true\"/>\n"}));
    }
}

// Guesses from many addresses in one second give one line, the next says how many were
// held back.
TEST_F(webrin_test, FailedLoginsAreLoggedAtMostOncePerSecond) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    for (int host = 2; host < 32; ++host) {
        const std::string from = "127.0.0." + std::to_string(host);
        exchange(connect(from.c_str()), R"(<login username="r" password="guess"/>)");
    }
    now += 1;
    exchange(connect("127.0.0.99"), R"(<login username="r" password="guess"/>)");
    EXPECT_EQ(server->log_lines, (std::vector<std::string>{"Failed login from 127.0.0.2",
                                                           "Failed login from 127.0.0.99 (29 similar lines held back)"}));
}

// A stranger that connects and closes in a loop, or sends junk that closes it, gets one
// line a second; logged-in clients' ends are all told.
TEST_F(webrin_test, StrangersLeavingAreLoggedAtMostOncePerSecond) {
    const std::string junk[] = {"", std::string("<a") + '\0', std::string(70000, 'x')};
    for (int i = 0; i < 30; ++i) {
        xml_client& c = connect("127.0.0.2");
        if (!junk[i % 3].empty()) c.send_raw(junk[i % 3]);
        settle();
        c.close();
        settle();
    }
    now += 1;
    connect("127.0.0.2").close();
    settle();
    ASSERT_EQ(lines_starting(server->log_lines, "Client 127.0.0.2 closed: "), 2);
    const std::string last = server->log_lines.back(), held = " (29 similar lines held back)";
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), held.size())), held) << last;

    server->log_lines.clear();
    for (int i = 0; i < 3; ++i) {
        logged_in("member", "m").close();
        settle();
    }
    EXPECT_EQ(lines_starting(server->log_lines, "Client 127.0.0.1 closed: "), 3);
}

// Connections that never log in: 64 per address; the next is closed at once and logged
// at most once a second. Logged-in connections, the GUI's own address and other
// addresses do not count.
TEST_F(webrin_test, ConnectionsWithoutLoginAreBoundedPerAddress) {
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    for (size_t i = 0; i < my_server::kMaxStrangers; ++i) connect("127.0.0.2");
    for (int i = 0; i < 2; ++i) {
        xml_client extra(server->port(), "127.0.0.2");
        for (int pass = 0; pass < 2000 && !extra.hung_up(); ++pass) {
            server->run_once(base::interval(0.005));
            extra.take();
        }
        EXPECT_TRUE(extra.hung_up());
    }
    EXPECT_EQ(lines_starting(server->log_lines, "Turning away a connection from 127.0.0.2"), 1);
    EXPECT_EQ(server->client_count(), my_server::kMaxStrangers);

    // One of them logs in: room for one more stranger from that address.
    EXPECT_EQ(exchange(*clients[0], R"(<login username="r" id="r" password="secret"/>)").back(),
              "<login id=\"r\" success=\"true\"/>\n");
    connect("127.0.0.2");
    connect("127.0.0.3");
    for (int i = 0; i < 3; ++i) connect();  // 127.0.0.1
    EXPECT_EQ(server->client_count(), my_server::kMaxStrangers + 5);
}

TEST_F(webrin_test, LoginWithoutIdGetsARandomOne) {
    xml_client& client = connect();
    const frames got = exchange(client, R"(<login username="c"/>)");
    ASSERT_EQ(got.size(), 3u);
    const std::string head = "<login id=\"", tail = "\" success=\"true\"/>\n";
    ASSERT_EQ(got[2].rfind(head, 0), 0u) << got[2];
    ASSERT_GT(got[2].size(), head.size() + tail.size());
    const std::string id = got[2].substr(head.size(), got[2].size() - head.size() - tail.size());
    EXPECT_GE(id.size(), 2u);
    EXPECT_LE(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

TEST_F(webrin_test, RefusedLoginKeepsAnEarlierIdentity) {
    xml_client& client = logged_in("console", "console");
    ::setenv("CONFIG_GUI_PASSWORD", "secret", 1);
    // Refusals come from remote peers only, so use one that logged in with the password.
    xml_client& remote = connect("127.0.0.2");
    exchange(remote, R"(<login username="r" id="r" password="secret"/>)");
    client.received();
    EXPECT_EQ(exchange(remote, R"(<login username="other" id="other" password="bad"/>)"),
              frames{"<login id=\"other\" success=\"false\"/>\n"});
    EXPECT_EQ(exchange(remote, R"(<chat_data text="still me"/>)"),
              frames{"<chat_data text=\"still me\" from=\"r\"/>\n"});
}

// ---- chat and per-line documents

TEST_F(webrin_test, ChatCarriesTheSendersName) {
    xml_client& console = logged_in("console", "console");
    xml_client& other = logged_in("studio", "studio");
    xml_client& stranger = connect();
    console.received();
    const std::string relayed = "<chat_data from=\"console\" text=\"on air in 5\"/>\n";
    EXPECT_EQ(exchange(console, R"(<chat_data from="mallory" text="on air in 5"/>)"), frames{relayed});
    EXPECT_EQ(other.received(), frames{relayed});
    EXPECT_EQ(stranger.received(), frames{});
    EXPECT_EQ(exchange(other, R"(<chat_data text="ok"/>)"), frames{"<chat_data text=\"ok\" from=\"studio\"/>\n"});
}

TEST_F(webrin_test, PerLineDocumentsAreKeptRelayedAndEchoed) {
    xml_client& sender = logged_in("console", "console");
    xml_client& other = logged_in("studio", "studio");
    sender.received();

    const std::string doc = R"(<ancillary_data line_id="3" name="Ann" topic="weather"/>)";
    EXPECT_EQ(exchange(sender, doc),
              frames{"<ancillary_data line_id=\"3\" name=\"Ann\" topic=\"weather\" local=\"true\"/>\n"});
    EXPECT_EQ(other.received(), frames{"<ancillary_data line_id=\"3\" name=\"Ann\" topic=\"weather\"/>\n"});

    // A later document for the line replaces the kept one whatever its name; selectors
    // are keys too, anything else is dropped.
    exchange(sender, R"(<caller_note line_id="3" text="b"/>)");
    exchange(sender, R"(<caller_note line_id="priority" text="p"/>)");
    other.received();
    EXPECT_EQ(exchange(sender, R"(<caller_note line_id="99" text="x"/>)"), frames{});
    EXPECT_EQ(exchange(sender, R"(<caller_note line_id="-1" text="x"/>)"), frames{});
    // Read as a number it would be line 0's.
    EXPECT_EQ(exchange(sender, R"(<caller_note line_id="x" text="x"/>)"), frames{});
    ASSERT_FALSE(server->log_lines.empty());
    EXPECT_EQ(server->log_lines.back(), "Refusing caller_note from 127.0.0.1: line_id \"x\" names no line");
    // Nor does a number with more after it: read up to the "x" it would replace line 3's.
    now += 1;
    EXPECT_EQ(exchange(sender, R"(<caller_note line_id="3x" text="x"/>)"), frames{});
    EXPECT_EQ(server->log_lines.back(), "Refusing caller_note from 127.0.0.1: line_id \"3x\" names no line");
    EXPECT_EQ(other.received(), frames{});

    xml_client& late = connect();
    EXPECT_EQ(exchange(late, R"(<login username="late" id="late"/>)"),
              (frames{connected("late"), "<caller_note line_id=\"3\" text=\"b\"/>\n",
                      "<caller_note line_id=\"priority\" text=\"p\"/>\n", kSystemDefault,
                      "<login id=\"late\" success=\"true\"/>\n"}));
}

// ---- resync and stored settings

TEST_F(webrin_test, ResyncReplaysSettingsAddressAndSurfaces) {
    xml_client& client = logged_in("console", "a/b.cdefgh");
    xml_client& other = logged_in("studio", "studio");
    client.received();
    EXPECT_EQ(exchange(client, R"(<set_config surface="4" role="studio"/>)"), frames{});

    std::ifstream file(dir + "/a_b_cdef.xml");
    std::stringstream stored;
    stored << file.rdbuf();
    EXPECT_EQ(stored.str(), "<?xml version=\"1.0\"?>\n<set_config surface=\"4\" role=\"studio\"/>\n");

    const std::string studio = "<surface_status online=\"false\" type=\"studio\" id=\"none\"/>\n";
    const std::string screener = "<surface_status online=\"false\" type=\"screener\" id=\"none\"/>\n";
    // A resync is no new arrival: no connect notice, to anyone.
    EXPECT_EQ(exchange(client, "<resync/>"),
              (frames{kSystemDefault, "<set_config surface=\"4\" role=\"studio\"/>\n",
                      "<network_info ip=\"127.0.0.1\"/>\n", studio, screener}));
    EXPECT_EQ(other.received(), (frames{studio, screener}));

    // No address on the interface: no network_info.
    server->set_network_interface("no-such-if0");
    EXPECT_EQ(exchange(other, "<resync/>"), (frames{kSystemDefault, studio, screener}));
}

TEST_F(webrin_test, StoredSettingsOutliveTheServer) {
    {
        xml_client& client = logged_in("console", "gui");
        exchange(client, R"(<set_config surface="2"/>)");
    }
    clients.clear();
    server = std::make_unique<test_module>();
    server->set_settings_dir(dir);
    server->set_network_interface("no-such-if0");
    server->set_clock([this] { return now; });
    server->set_ipc(server.get());
    xml_client& client = logged_in("console", "gui");
    const frames got = exchange(client, "<resync/>");
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1], "<set_config surface=\"2\"/>\n");
}

// Made-up ids must not fill the card: no new file once 64 are stored; the stored ones
// are still updated and none is deleted.
TEST_F(webrin_test, StoredSettingsFilesAreBounded) {
    for (size_t i = 0; i < my_server::kMaxSettingsFiles; ++i) write_settings_file(dir, "f" + std::to_string(i), "old");
    xml_client& stranger = logged_in("new", "newid");
    EXPECT_EQ(exchange(stranger, R"(<set_config surface="2"/>)"), frames{});
    EXPECT_FALSE(settings_file_exists(dir, "newid"));
    EXPECT_EQ(std::count(server->log_lines.begin(), server->log_lines.end(),
                         "Not storing the settings of client newid: 64 settings files are stored already"),
              1);

    xml_client& known = logged_in("known", "f7");
    exchange(known, R"(<set_config surface="3"/>)");
    std::string text;
    ASSERT_TRUE(read_settings_file(dir, "f7", 1000, text));
    EXPECT_NE(text.find("surface=\"3\""), std::string::npos);
    EXPECT_EQ(count_settings_files(dir), my_server::kMaxSettingsFiles);
}

TEST(SettingsFile, NamesAndAtomicReplacement) {
    struct name_case { const char* id; const char* file; };
    const name_case names[] = {
        {"console", "console.xml"}, {"0123456789", "01234567.xml"}, {"../../etc", "______et.xml"},
        {"a-b_c.d", "a-b_c_d.xml"}, {"", ".xml"}, {"\xc3\xa9t\xc3\xa9", "__t__.xml"},
    };
    for (const name_case& n : names) EXPECT_EQ(settings_file_name(n.id), n.file) << n.id;

    char pattern[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    write_settings_file(dir, "gui", "old");
    write_settings_file(dir, "gui", "new text");
    std::string text;
    ASSERT_TRUE(read_settings_file(dir, "gui", 100, text));
    EXPECT_EQ(text, "new text");
    EXPECT_FALSE(read_settings_file(dir, "gui", 4, text));
    EXPECT_FALSE(read_settings_file(dir, "nobody", 100, text));
    // Nothing but the file itself is left behind.
    DIR* d = ::opendir(dir.c_str());
    std::vector<std::string> entries;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') entries.push_back(e->d_name);
    }
    ::closedir(d);
    EXPECT_EQ(entries, std::vector<std::string>{"gui.xml"});
    // A directory that is not there: an error, and no file.
    EXPECT_THROW(write_settings_file(dir + "/missing", "gui", "x"), std::exception);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(webrin_test, UnwritableSettingsLeaveTheClientConnected) {
    server->set_settings_dir(dir + "/missing");
    xml_client& client = logged_in();
    EXPECT_EQ(exchange(client, R"(<set_config surface="2"/>)"), frames{});
    EXPECT_FALSE(client.hung_up());
    EXPECT_EQ(exchange(client, R"(<chat_data text="x"/>)").size(), 1u);
}

// ---- word tables

TEST(Words, Tables) {
    struct number_case { const char* text; int line_id; };
    const number_case lines[] = {{"all", 255}, {"unlocked", 254}, {"priority", 253}, {"3", 3}, {" -2", -2},
                                 {"x", 0}, {"ALL", 0}, {"99999999999", 2147483647}};
    for (const number_case& c : lines) EXPECT_EQ(parse_line_id(c.text), c.line_id) << c.text;
    struct id_case { const char* text; bool names_a_line; };
    // Whole numbers only: strtol stops at the first non-digit, so "255abc" would be all lines.
    const id_case ids[] = {{"all", true},    {"3", true},       {" 3", true},     {"+3", true},     {"-3", true},
                           {"3 ", true},     {" 3\n", true},    {"\t\n 0", true}, {"\v3\f\r", true}, {"", false},
                           {" ", false},     {"x3", false},     {"+", false},     {"+ 3", false},   {"3 4", false},
                           {"five", false},  {"All", false},    {"3x", false},    {"0x", false},    {"2x", false},
                           {"2five", false}, {"0five", false},  {"0x0", false},   {"0x2", false},   {"0.0", false},
                           {"2.0", false},   {"0e0", false},    {"255abc", false}};
    for (const id_case& c : ids) EXPECT_EQ(is_line_id(c.text), c.names_a_line) << c.text;
    struct mask_case { int n; unsigned mask; };
    const mask_case masks[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 4}, {3, 8}, {31, 0x80000000u}, {32, 0}, {40, 0}};
    for (const mask_case& c : masks) EXPECT_EQ(handset_mask(c.n), c.mask) << c.n;
    struct surface_case { int mask; int number; };
    const surface_case surfaces[] = {{-4, 0}, {0, 0}, {1, 0}, {2, 1}, {4, 2}, {6, 2}, {8, 3}, {15, 3}};
    for (const surface_case& c : surfaces) EXPECT_EQ(surface_number(c.mask), c.number) << c.mask;
}

}  // namespace
