// webrin as its peers see it: a real hubrik, tarvik and webrin in the test's private
// namespaces. XML clients speak NUL-terminated documents on port 8080, some from
// 127.0.0.2 to stand in for a remote client; bus probes stand in for the hardware
// gateway, a control surface and the audio module, and one watches the control messages
// webrin publishes. /mnt (the client settings under /mnt/cf/ui) is a temporary directory
// and /var an overlay, so webrin's start-up commands touch nothing of the host.
//
// Round trips: a client's requests are handled in order, published in order on one bus
// link and handled in order by tarvik. So after a test's requests the client locks line
// 11; once the bus shows that command and the client gets line 11's status locked,
// everything the earlier requests caused has arrived before it. (Every change of state
// but to on air unlocks a line, so a locked status of line 11 comes from that command.)
#include "base/poll_set.h"
#include "tests/harness/e2e.h"
#include "xmlserver/tests/xml_client.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using e2e::xml_client;

std::string key(const std::string& class_name) { return std::to_string(class_name.size()) + class_name; }

const strings kControlKeys = {key("msg_control_change_line_state"), key("msg_control_change_line_flags"),
                              key("msg_control_dial_dtmf"), key("msg_control_change_global_state")};

const char kPolicy[] =
    "<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
    "<allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>";

// ---- Documents as the server sends them ----------------------------------------------

std::string b(bool v) { return v ? "true" : "false"; }

// A line_status with its time shown as "T" (see normalised()).
struct line {
    int id;
    std::string status = "on hook (idle)";
    int location = -1;
    bool priority = false;
    bool locked = false;
    int ring = 0;
    bool override_ = false;
    bool utility = false;

    std::string text() const {
        return "<line_status status=\"" + status + "\" line_id=\"" + std::to_string(id) + "\" location=\"" +
               std::to_string(location) + "\" priority=\"" + b(priority) + "\" locked=\"" + b(locked) +
               "\" ring_num=\"" + std::to_string(ring) + "\" override=\"" + b(override_) +
               "\" time=\"T\" utility=\"" + b(utility) + "\"/>\n";
    }
};

std::string system_status(int lines = 12, bool aa = false, bool busied = false, bool aux0 = false, bool aux1 = false) {
    return "<system_status num_lines=\"" + std::to_string(lines) + "\" aa_enabled=\"" + b(aa) + "\" busied_out=\"" +
           b(busied) + "\" aux_0=\"" + b(aux0) + "\" aux_1=\"" + b(aux1) + "\"/>\n";
}

std::string notice(const std::string& text) { return "<chat_data from=\"Nubra\" text=\"" + text + "\"/>\n"; }
std::string login_reply(const std::string& id, bool ok) {
    return "<login id=\"" + id + "\" success=\"" + b(ok) + "\"/>\n";
}

// The replay of an untouched system: the notice, the system and the twelve idle lines.
strings fresh_replay(const std::string& name, bool line11_locked = false) {
    strings r{notice(name + " has connected."), system_status()};
    for (int id = 0; id < 12; ++id) r.push_back(line{id, "on hook (idle)", -1, false, id == 11 && line11_locked}.text());
    return r;
}

bool starts_with(const std::string& f, const std::string& prefix) { return f.rfind(prefix, 0) == 0; }

// The value of an attribute of a frame's root element ("" when absent).
std::string attribute(const std::string& frame, const std::string& name) {
    const std::string open = " " + name + "=\"";
    const size_t at = frame.find(open);
    if (at == std::string::npos) return std::string();
    const size_t from = at + open.size();
    return frame.substr(from, frame.find('"', from) - from);
}

// Whether text is a number of at least one digit, in the digits that `digit` accepts.
bool all_of_kind(const std::string& text, int (*digit)(int)) {
    if (text.empty()) return false;
    for (char c : text)
        if (!digit(static_cast<unsigned char>(c))) return false;
    return true;
}
int lower_hex(int c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }

// A line_status with its age replaced by "T": the age is the time since tarvik's last
// transition and depends on when the document is made. Other frames stay as they are.
std::string normalised(const std::string& frame) {
    if (!starts_with(frame, "<line_status ")) return frame;
    const std::string open = " time=\"";
    const size_t at = frame.find(open);
    if (at == std::string::npos) return frame;
    const size_t from = at + open.size();
    return frame.substr(0, from) + "T" + frame.substr(frame.find('"', from));
}
strings normalised(const strings& frames) {
    strings out;
    for (const std::string& f : frames) out.push_back(normalised(f));
    return out;
}
// The age in a line_status, or -1.
long age_of(const std::string& frame) {
    const std::string t = attribute(frame, "time");
    return all_of_kind(t, isdigit) ? std::stol(t) : -1;
}

bool is_tick(const std::string& f) { return f.rfind("<timer_tick ", 0) == 0; }

// ---- Bus messages as busprobe prints them --------------------------------------------

// A message without its header lines, the rest joined with " | ".
std::string body(const std::string& text) {
    std::istringstream in(text);
    std::string l, out;
    while (std::getline(in, l)) {
        if (l.empty() || starts_with(l, "==== ") || starts_with(l, "source: ") || starts_with(l, "dest: ")) continue;
        out += (out.empty() ? "" : " | ") + l;
    }
    return out;
}

// The bodies of a probe's next messages, up to the first whose body holds `last`.
std::optional<strings> bodies_until(e2e::probe& p, const std::string& last) {
    auto got = p.take_until([&](const std::string& m) { return body(m).find(last) != std::string::npos; });
    if (got) {
        for (std::string& m : *got) m = body(m);
    }
    return got;
}

// ---- The system under test -----------------------------------------------------------

class rig {
public:
    rig() {
        e2e::enter_private_namespaces();
        std::filesystem::create_directories(m_tmp.file("mnt"));
        e2e::bind_over(m_tmp.file("mnt"), "/mnt");
        e2e::overlay_over("/var", m_tmp.file("var"));
        std::filesystem::create_directories("/var/cfg");
        std::filesystem::create_directories(m_tmp.file("bin"));

        m_hub = e2e::start_switch(m_tmp.file("hubrik.err"), {}, {{"PATH", m_tmp.file("bin")}});
        // A gateway's start-up answer, from a second gateway address so that tests keep the
        // first for probes of their own.
        e2e::probe gateway("4,1,-1", {"17msg_switch_resync"});
        m_tarvik = e2e::start_module("tarvik", m_tmp.file("tarvik.err"));
        if (!m_hub->wait_stderr("Registering module Logic #0 Room -1") || !e2e::report_lines_on_hook(gateway)) {
            throw std::runtime_error("no tarvik");
        }
    }

    // The programs go first, then the directories laid over the host's.
    ~rig() {
        m_webrin.reset();
        m_tarvik.reset();
        m_hub.reset();
        ::umount2("/var", MNT_DETACH);
        ::umount2("/mnt", MNT_DETACH);
    }
    rig(const rig&) = delete;
    rig& operator=(const rig&) = delete;

    // Starts webrin with the environment on top of the test's (and, when given, at most
    // that many descriptors), and returns once it holds the line logic's state: a first
    // client sees line 11 in its replay or live.
    void start_webrin(const std::map<std::string, std::string>& env = {}, int descriptors = 0) {
        if (descriptors > 0) {
            // The hard limit too: webrin raises its soft limit to the hard one.
            e2e::launch how;
            how.program = "/usr/bin/prlimit";
            const std::string n = std::to_string(descriptors);
            how.args = {"--nofile=" + n + ":" + n, e2e::bin_path("webrin")};
            how.env = env;
            how.env["PORT"] = "31337";
            how.stderr_path = m_tmp.file("webrin.err");
            m_webrin = std::make_unique<e2e::process>(how);
        } else {
            m_webrin = e2e::start_module("webrin", m_tmp.file("webrin.err"), env);
        }
        ++m_starts;
        if (!e2e::wait_listening(8080) ||
            !m_hub->wait_stderr("Registering module XML Interface #0 Room -1", e2e::kWait, m_starts)) {
            throw std::runtime_error("webrin did not start: " + webrin_log());
        }
        xml_client warm;
        warm.send("<login username=\"warm-up\" id=\"warm-up\"/>");
        if (!warm.until([](const std::string& f) { return f.find("line_id=\"11\"") != std::string::npos; })) {
            throw std::runtime_error("webrin has no line state: " + webrin_log());
        }
    }

    // Ends webrin and waits until the switch has let its address go.
    void stop_webrin() {
        m_webrin->signal(SIGKILL);
        m_webrin->wait_exit();
        if (!m_hub->wait_stderr("Lost connection to XML Interface #0 Room -1", e2e::kWait, m_starts)) {
            throw std::runtime_error("the switch kept webrin's link");
        }
    }

    e2e::process& webrin() { return *m_webrin; }
    e2e::process& hub() { return *m_hub; }
    std::string webrin_log() const { return m_webrin ? m_webrin->stderr_text() : std::string(); }

private:
    e2e::temp_dir m_tmp;
    std::unique_ptr<e2e::process> m_hub, m_tarvik, m_webrin;
    int m_starts = 0;
};

class WebrinE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether remote clients have a password is each test's choice.
        ::unsetenv("CONFIG_GUI_PASSWORD");
        sys = std::make_unique<rig>();
    }

    // A local client logged in under name and id; the replay and the reply are taken.
    std::unique_ptr<xml_client> logged_in(const std::string& name, const std::string& from = "") {
        auto c = std::make_unique<xml_client>(from);
        c->set_skip(is_tick);
        c->send("<login username=\"" + name + "\" id=\"" + name + "\"/>");
        auto got = c->until([&](const std::string& f) { return f == login_reply(name, true); });
        if (!got) ADD_FAILURE() << name << " did not log in: " << sys->webrin_log();
        return c;
    }

    // Every frame up to the answer to a policy request sent now, that answer left out.
    // Forced and always served, the answer marks the end of what earlier requests caused.
    static std::optional<strings> until_policy(xml_client& c) {
        c.send("<policy-file-request/>");
        auto got = c.until([](const std::string& f) { return f == kPolicy; });
        if (got) got->pop_back();
        return got;
    }

    std::unique_ptr<rig> sys;
};

// ---- Login ---------------------------------------------------------------------------

struct login_case {
    const char* name;
    std::string from;                      // the client's own address
    std::optional<std::string> password;   // CONFIG_GUI_PASSWORD
    std::string request;
    std::string reply;                     // empty when the id is random
    bool random_id = false;                // the id: 2 to 32 lowercase hexadecimal digits
    std::string logged_in_as;              // empty: refused
    bool refusal_logged = false;           // the INFO line about a missing password
};

void PrintTo(const login_case& c, std::ostream* os) { *os << c.name; }

class LoginOutcome : public WebrinE2E, public ::testing::WithParamInterface<login_case> {};

TEST_P(LoginOutcome, ReplyReplayAndState) {
    const login_case& c = GetParam();
    std::map<std::string, std::string> env;
    if (c.password) env["CONFIG_GUI_PASSWORD"] = *c.password;
    sys->start_webrin(env);

    xml_client client(c.from);
    client.set_skip(is_tick);
    client.send(c.request);
    auto got = client.until([](const std::string& f) { return starts_with(f, "<login "); });
    ASSERT_TRUE(got) << sys->webrin_log();
    const std::string reply = got->back();
    got->pop_back();
    if (c.random_id) {
        const std::string id = attribute(reply, "id");
        EXPECT_TRUE(all_of_kind(id, lower_hex) && id.size() >= 2 && id.size() <= 32) << reply;
        EXPECT_EQ(reply, login_reply(id, true));
    } else {
        EXPECT_EQ(reply, c.reply);
    }

    if (!c.logged_in_as.empty()) {
        // The replay comes before the reply; afterwards unforced documents arrive.
        EXPECT_EQ(normalised(*got), fresh_replay(c.logged_in_as));
        client.send("<chat_data text=\"hello\"/>");
        EXPECT_EQ(until_policy(client),
                  strings{"<chat_data text=\"hello\" from=\"" + c.logged_in_as + "\"/>\n"});
    } else {
        // Refused: no replay, and nothing but login and the policy is served.
        EXPECT_TRUE(got->empty()) << got->front();
        client.send("<chat_data text=\"hello\"/>");
        client.send("<resync/>");
        EXPECT_EQ(until_policy(client), strings{});
    }
    EXPECT_EQ(sys->webrin().stderr_count("Refusing login from 127.0.0.2"), c.refusal_logged ? 1 : 0)
        << sys->webrin_log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginOutcome,
    ::testing::Values(
        login_case{"local_without_password", "", std::nullopt,
                   "<login username=\"console\" id=\"console\"/>", login_reply("console", true), false, "console"},
        login_case{"local_wrong_password", "", std::string("secret"),
                   "<login username=\"console\" password=\"nope\" id=\"c1\"/>", login_reply("c1", true), false,
                   "console"},
        login_case{"local_no_id_gets_random", "", std::nullopt, "<login username=\"console\"/>", "", true,
                   "console"},
        login_case{"local_empty_username_is_unknown", "", std::nullopt, "<login username=\"\" id=\"c1\"/>",
                   login_reply("c1", true), false, "unknown"},
        login_case{"local_no_username_is_unknown", "", std::nullopt, "<login id=\"c1\"/>", login_reply("c1", true),
                   false, "unknown"},
        login_case{"local_long_id_in_full", "", std::nullopt, "<login username=\"a\" id=\"0123456789\"/>",
                   login_reply("0123456789", true), false, "a"},
        login_case{"remote_no_password_set_refused", "127.0.0.2", std::nullopt,
                   "<login username=\"r\" password=\"any\" id=\"r1\"/>", login_reply("r1", false), false, "", true},
        login_case{"remote_no_password_set_no_id", "127.0.0.2", std::nullopt, "<login username=\"r\"/>",
                   login_reply("", false), false, "", true},
        login_case{"remote_right_password", "127.0.0.2", std::string("secret"),
                   "<login username=\"r\" password=\"secret\" id=\"r1\"/>", login_reply("r1", true), false, "r"},
        login_case{"remote_wrong_case_password", "127.0.0.2", std::string("secret"),
                   "<login username=\"r\" password=\"Secret\" id=\"r1\"/>", login_reply("r1", false), false, ""},
        login_case{"remote_absent_password", "127.0.0.2", std::string("secret"), "<login username=\"r\"/>",
                   login_reply("", false), false, ""},
        login_case{"remote_empty_password_counts_as_none", "127.0.0.2", std::string(""),
                   "<login username=\"r\" password=\"\" id=\"r1\"/>", login_reply("r1", false), false, "", true}),
    [](const ::testing::TestParamInfo<login_case>& info) { return std::string(info.param.name); });

// A refused login leaves a logged-in client as it was.
TEST_F(WebrinE2E, RefusedLoginKeepsEarlierIdentity) {
    sys->start_webrin({{"CONFIG_GUI_PASSWORD", "secret"}});
    xml_client remote("127.0.0.2");
    remote.set_skip(is_tick);
    remote.send("<login username=\"first\" password=\"secret\" id=\"r1\"/>");
    ASSERT_TRUE(remote.until([](const std::string& f) { return f == login_reply("r1", true); }));
    remote.send("<login username=\"second\" password=\"wrong\" id=\"r2\"/>");
    remote.send("<chat_data text=\"still\"/>");
    EXPECT_EQ(until_policy(remote),
              (strings{login_reply("r2", false), "<chat_data text=\"still\" from=\"first\"/>\n"}));
}

// ---- Replay and live status documents ------------------------------------------------

// Live documents from every kind of status on the bus, then the replay of all that was
// kept, in its order, to a client that logs in later.
TEST_F(WebrinE2E, LiveDocumentsAndReplayOrder) {
    sys->start_webrin();
    auto a = logged_in("console");

    e2e::probe gateway("4,0,-1", {});
    e2e::probe surface("7,0,-1", {});
    e2e::probe audio("5,0,-1", {});
    // Per-line documents, out of key order; the key "unlocked" is 254.
    a->send("<caller line_id=\"unlocked\" name=\"u\"/>");
    a->send("<ancillary_data line_id=\"5\" name=\"Five\"/>");
    a->send("<ancillary_data line_id=\"3\" name=\"Three\"/>");
    ASSERT_TRUE(a->until([](const std::string& f) { return f.find("name=\"Three\"") != std::string::npos; }));

    surface.command("info msg_control_surface_status i:8 i:1 i:0");  // device 8, studio, offline
    surface.command("info msg_control_surface_status i:2 i:2 i:1");  // device 2, screener, online
    ASSERT_TRUE(a->until([](const std::string& f) { return f.find("type=\"screener\"") != std::string::npos; }));
    // A line ringing for the second time, on hybrid #1's route, not off hook.
    gateway.command("info msg_usb_line_status i:2 i:2 b:1 b:0 b:1 b:0 i:6");
    auto hw = a->until([](const std::string& f) { return starts_with(f, "<line_status_hw "); });
    ASSERT_TRUE(hw);
    audio.command("info msg_audio_status n:1 i:0 i:4 b:0 b:1");
    auto live_audio = a->until([](const std::string& f) { return starts_with(f, "<audio_status "); });
    ASSERT_TRUE(live_audio);
    a->send("<change_global_state state=\"aa\" enabled=\"true\"/>");
    a->send("<set_handset_id id=\"2\"/>");
    a->send("<change_line_state line_id=\"6\" command=\"handset\"/>");
    ASSERT_TRUE(a->until([](const std::string& f) { return f.find("status=\"on handset\"") != std::string::npos; }));

    EXPECT_EQ(hw->back(),
              "<line_status_hw source=\"hybrid #1\" line_id=\"2\" ring_num=\"2\" ringing=\"true\" "
              "loop_current=\"false\" installed=\"true\" off_hook=\"false\"/>\n");
    EXPECT_EQ(live_audio->back(), "<audio_status has_ogm=\"true\" num_channels=\"4\" recording=\"false\"/>\n");

    auto b = std::make_unique<xml_client>();
    b->set_skip(is_tick);
    b->send("<login username=\"late\" id=\"late\"/>");
    auto replay = b->until([](const std::string& f) { return starts_with(f, "<login "); });
    ASSERT_TRUE(replay);
    // What tarvik made of the ringing line is its own business; the replay carries its
    // last status, in line order.
    std::string ringing_line;
    for (const std::string& f : *replay)
        if (starts_with(f, "<line_status ") && f.find(" line_id=\"2\"") != std::string::npos) ringing_line = normalised(f);
    ASSERT_FALSE(ringing_line.empty());

    strings expected{notice("late has connected."),
                     "<ancillary_data line_id=\"3\" name=\"Three\"/>\n",
                     "<ancillary_data line_id=\"5\" name=\"Five\"/>\n",
                     "<caller line_id=\"unlocked\" name=\"u\"/>\n",
                     system_status(12, true),
                     "<surface_status online=\"true\" type=\"screener\" id=\"1\"/>\n",
                     "<surface_status online=\"false\" type=\"studio\" id=\"3\"/>\n"};
    for (int id = 0; id < 12; ++id) {
        if (id == 2) expected.push_back(ringing_line);
        else if (id == 6) expected.push_back(line{6, "on handset", 2}.text());
        else expected.push_back(line{id}.text());
    }
    expected.push_back(hw->back());
    expected.push_back(login_reply("late", true));
    EXPECT_EQ(normalised(*replay), expected);
    // The notice of a newcomer goes to everyone, the newcomer included.
    auto to_a = until_policy(*a);
    ASSERT_TRUE(to_a);
    EXPECT_EQ(*to_a, strings{notice("late has connected.")});
}

// A replay recomputes each line's age from its last transition.
TEST_F(WebrinE2E, ReplayedAgesGrow) {
    sys->start_webrin();
    auto a = logged_in("console");
    a->send("<change_line_state line_id=\"4\" command=\"hold\"/>");
    auto live = a->until([](const std::string& f) { return f.find("line_id=\"4\"") != std::string::npos; });
    ASSERT_TRUE(live);
    EXPECT_LE(age_of(live->back()), 1);
    // Wait until the line is at least two seconds older.
    const time_t held = std::time(nullptr);
    e2e::wait_until([&] { return std::time(nullptr) >= held + 2; });
    ASSERT_TRUE(until_policy(*a));
    a->send("<resync/>");
    auto replay = a->until([](const std::string& f) { return f.find("line_id=\"4\"") != std::string::npos; });
    ASSERT_TRUE(replay);
    EXPECT_EQ(attribute(replay->back(), "status"), "on hold");
    EXPECT_GE(age_of(replay->back()), 2) << replay->back();
    EXPECT_LE(age_of(replay->back()), 4) << replay->back();
}

TEST_F(WebrinE2E, ResyncReplaysAndAnnouncesSurfacesOffline) {
    // An address on eth0 for network_info, in this namespace only.
    ASSERT_EQ(std::system("ip link add eth0 type veth peer name eth1 && ip addr add 10.77.0.9/16 brd + dev eth0"), 0);
    sys->start_webrin();
    auto a = logged_in("console");
    auto b = logged_in("other");
    ASSERT_EQ(until_policy(*a), strings{notice("other has connected.")});
    b->send("<resync/>");
    // The replay without the connect notice: a resync is no new arrival.
    strings expected = fresh_replay("other");
    expected.erase(expected.begin());
    expected.push_back("<network_info ip=\"10.77.0.9\"/>\n");
    expected.push_back("<surface_status online=\"false\" type=\"studio\" id=\"none\"/>\n");
    expected.push_back("<surface_status online=\"false\" type=\"screener\" id=\"none\"/>\n");
    EXPECT_EQ(normalised(until_policy(*b).value_or(strings{})), expected);
    EXPECT_EQ(until_policy(*a), (strings{expected[expected.size() - 2], expected.back()}));
}

// Before login only the three forced documents are sent; the timer ticks after it.
TEST_F(WebrinE2E, TicksAndStatusOnlyAfterLogin) {
    sys->start_webrin();
    xml_client quiet;
    xml_client a;
    const time_t before = std::time(nullptr);
    a.send("<login username=\"console\" id=\"console\"/>");
    a.send("<change_line_state line_id=\"1\" command=\"hold\"/>");
    auto tick = a.until(is_tick);
    ASSERT_TRUE(tick);
    const std::string t = tick->back();
    const std::string time = attribute(t, "time");
    ASSERT_TRUE(all_of_kind(time, isdigit)) << t;
    ASSERT_EQ(t, "<timer_tick time=\"" + time + "\"/>\n");
    const long when = std::stol(time);
    EXPECT_GE(when, static_cast<long>(before) - 6);
    EXPECT_LE(when, static_cast<long>(std::time(nullptr)));

    quiet.send("<resync/>");
    auto got = until_policy(quiet);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, strings{}) << "a client that has not logged in gets neither ticks nor status";
    EXPECT_FALSE(quiet.closed());
}

// ---- Chat and per-line documents -----------------------------------------------------

TEST_F(WebrinE2E, ChatReachesEveryLoggedInClientUnderTheSendersName) {
    sys->start_webrin({{"CONFIG_GUI_PASSWORD", "pw"}});
    auto a = logged_in("console");
    auto b = std::make_unique<xml_client>("127.0.0.2");
    b->set_skip(is_tick);
    b->send("<login username=\"screener\" password=\"pw\" id=\"s\"/>");
    ASSERT_TRUE(b->until([](const std::string& f) { return f == login_reply("s", true); }));
    xml_client outsider;
    ASSERT_EQ(until_policy(*a), strings{notice("screener has connected.")});

    a->send("<chat_data from=\"someone else\" text=\"on in 5\"/>");
    b->send("<chat_data text=\"ok\"/>");
    const std::string from_a = "<chat_data from=\"console\" text=\"on in 5\"/>\n";
    const std::string from_b = "<chat_data text=\"ok\" from=\"screener\"/>\n";
    // Waited for by content: a's next request could be served before b's chat arrives.
    const auto is_from_b = [&](const std::string& f) { return f == from_b; };
    EXPECT_EQ(a->until(is_from_b), (strings{from_a, from_b}));
    EXPECT_EQ(b->until(is_from_b), (strings{from_a, from_b}));
    EXPECT_EQ(until_policy(outsider), strings{});

    // Leaving: the others are told; a client that never logged in leaves silently.
    b.reset();
    auto told = a->until([](const std::string& f) { return starts_with(f, "<chat_data "); });
    ASSERT_TRUE(told);
    EXPECT_EQ(told->back(), notice("screener has disconnected."));
    const int closed_before = sys->webrin().stderr_count("Client 127.0.0.1 closed");
    {
        xml_client passer;
        ASSERT_TRUE(until_policy(passer));
    }
    ASSERT_TRUE(sys->webrin().wait_stderr("Client 127.0.0.1 closed", e2e::kWait, closed_before + 1));
    EXPECT_EQ(until_policy(*a), strings{});
}

struct line_doc_case {
    const char* name;
    std::string request;
    std::string relayed;  // empty: neither relayed, echoed nor kept
    std::string echoed;
};

void PrintTo(const line_doc_case& c, std::ostream* os) { *os << c.name; }

class LineDocument : public WebrinE2E, public ::testing::WithParamInterface<line_doc_case> {};

// The sender gets the echo with local="true", the others the document as sent, and a
// later login the kept one; documents of no line are neither relayed nor kept.
TEST_P(LineDocument, RelayedEchoedAndKept) {
    const line_doc_case& c = GetParam();
    sys->start_webrin();
    auto a = logged_in("a");
    auto b = logged_in("b");
    until_policy(*a);
    a->send(c.request);
    EXPECT_EQ(until_policy(*a), c.echoed.empty() ? strings{} : strings{c.echoed});
    EXPECT_EQ(until_policy(*b), c.relayed.empty() ? strings{} : strings{c.relayed});

    auto later = std::make_unique<xml_client>();
    later->send("<login username=\"c\" id=\"c\"/>");
    auto replay = later->until([](const std::string& f) { return starts_with(f, "<login "); });
    ASSERT_TRUE(replay);
    ASSERT_GE(replay->size(), 2u);
    if (c.relayed.empty()) {
        EXPECT_EQ((*replay)[1], system_status());
    } else {
        EXPECT_EQ((*replay)[1], c.relayed);
        EXPECT_EQ((*replay)[2], system_status());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineDocument,
    ::testing::Values(
        line_doc_case{"ancillary_data", "<ancillary_data line_id=\"3\" name=\"Bob\" comment=\"first time\"/>",
                      "<ancillary_data line_id=\"3\" name=\"Bob\" comment=\"first time\"/>\n",
                      "<ancillary_data line_id=\"3\" name=\"Bob\" comment=\"first time\" local=\"true\"/>\n"},
        line_doc_case{"with_children", "<caller line_id=\"0\"><note>a &amp; b</note></caller>",
                      "<caller line_id=\"0\"><note>a &amp; b</note></caller>\n",
                      "<caller line_id=\"0\" local=\"true\"><note>a &amp; b</note></caller>\n"},
        // The client's declaration, comments and processing instructions stay with it.
        line_doc_case{"declaration_and_comment",
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- note --><?pi x?>"
                      "<caller line_id=\"priority\"><!-- inner --><n/></caller>",
                      "<caller line_id=\"priority\"><n/></caller>\n",
                      "<caller line_id=\"priority\" local=\"true\"><n/></caller>\n"},
        line_doc_case{"line_11", "<x line_id=\"11\"/>", "<x line_id=\"11\"/>\n", "<x line_id=\"11\" local=\"true\"/>\n"},
        line_doc_case{"line_12_not_a_line", "<x line_id=\"12\"/>", "", ""},
        line_doc_case{"negative_not_a_line", "<x line_id=\"-1\"/>", "", ""},
        line_doc_case{"no_line_id", "<x name=\"n\"/>", "", ""},
        // Quotes escaped on the way out grow 30000 bytes past the size a client takes.
        line_doc_case{"too_long_once_escaped",
                      "<x line_id=\"1\" v='" + std::string(30000, '"') + "'/>", "", ""}),
    [](const ::testing::TestParamInfo<line_doc_case>& info) { return std::string(info.param.name); });

TEST_F(WebrinE2E, LaterLineDocumentReplacesEarlierOfThatLine) {
    sys->start_webrin();
    auto a = logged_in("a");
    a->send("<ancillary_data line_id=\"3\" name=\"first\"/>");
    a->send("<other line_id=\"3\" name=\"second\"/>");
    a->send("<ancillary_data line_id=\"2\" name=\"two\"/>");
    until_policy(*a);
    a->send("<resync/>");
    auto replay = until_policy(*a);
    ASSERT_TRUE(replay);
    ASSERT_GE(replay->size(), 3u);
    EXPECT_EQ((strings{(*replay)[0], (*replay)[1], (*replay)[2]}),
              (strings{"<ancillary_data line_id=\"2\" name=\"two\"/>\n", "<other line_id=\"3\" name=\"second\"/>\n",
                       system_status()}));
}

// ---- Requests on the bus, and what the line logic makes of them ----------------------

struct request_case {
    const char* name;
    strings requests;
    strings bus;   // the control messages published, headers left out
    strings docs;  // the documents that follow, line ages shown as "T"
};

void PrintTo(const request_case& c, std::ostream* os) { *os << c.name; }

class Request : public WebrinE2E, public ::testing::WithParamInterface<request_case> {
protected:
    void SetUp() override {
        WebrinE2E::SetUp();
        sys->start_webrin();
        watcher = std::make_unique<e2e::probe>("2,0,-1", kControlKeys);
        client = logged_in("console");
        round_trip();
    }

    // Locks line 11 and returns what came before its effect on the bus and from the
    // server.
    std::pair<strings, strings> round_trip() {
        client->send("<change_line_flags line_id=\"11\" flag=\"locked\" state=\"true\"/>");
        auto bus = bodies_until(*watcher, "line #11 on device");
        auto docs = client->until([&](const std::string& f) {
            return starts_with(f, "<line_status ") && attribute(f, "line_id") == "11" && attribute(f, "locked") == "true";
        });
        if (!bus || !docs) {
            std::string heard, got;
            for (const std::string& m : watcher->messages()) heard += body(m) + "\n";
            for (const std::string& f : client->unmatched()) got += f;
            ADD_FAILURE() << "no round trip; bus:\n" << heard << "documents:\n" << got << "webrin:\n" << sys->webrin_log();
            return {};
        }
        const std::string flag = " (xml) | change state to locked";
        EXPECT_EQ(bus->back().substr(bus->back().size() - std::min(bus->back().size(), flag.size())), flag);
        bus->pop_back();
        docs->pop_back();
        return {*bus, normalised(*docs)};
    }

    std::unique_ptr<e2e::probe> watcher;
    std::unique_ptr<xml_client> client;
};

TEST_P(Request, PublishesAndLineLogicAnswers) {
    const request_case& c = GetParam();
    for (const std::string& r : c.requests) client->send(r);
    auto [bus, docs] = round_trip();
    EXPECT_EQ(bus, c.bus);
    EXPECT_EQ(docs, c.docs);
}

strings all_lines(const std::string& status, bool skip_locked_11) {
    strings out;
    for (int id = 0; id < 12; ++id) {
        if (id == 11 && skip_locked_11) continue;
        out.push_back(line{id, status}.text());
    }
    return out;
}

strings plus(strings a, const strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kBusied = "disabled (busied out)";

// A line put on hold: its status, and again as it becomes the next line to take.
strings held(int id) { return strings(2, line{id, "on hold", -1, true}.text()); }

// Line 4 held, then the command word given, which drops it.
request_case dropping(const char* name, const std::string& word) {
    return {name,
            {"<change_line_state line_id=\"4\" command=\"hold\"/>",
             "<change_line_state line_id=\"4\" command=\"" + word + "\"/>"},
            {"line #4 on device #0 (xml) | change state to hold", "line #4 on device #0 (xml) | change state to dropped"},
            plus(held(4), {line{4}.text(), line{4}.text()})};
}

// Lines 4 and 5 held (4 is the next line), then the flag word given, which moves the
// priority to line 5.
request_case prioritising(const char* name, const std::string& word) {
    return {name,
            {"<change_line_state line_id=\"4\" command=\"hold\"/>", "<change_line_state line_id=\"5\" command=\"hold\"/>",
             "<change_line_flags line_id=\"5\" flag=\"" + word + "\" state=\"true\"/>"},
            {"line #4 on device #0 (xml) | change state to hold", "line #5 on device #0 (xml) | change state to hold",
             "line #5 on device #0 (xml) | change state to priority"},
            plus(held(4), {line{5, "on hold"}.text(), line{4, "on hold"}.text(),
                           line{5, "on hold", -1, true, false, 0, true}.text()})};
}

INSTANTIATE_TEST_SUITE_P(
    Table, Request,
    ::testing::Values(
        request_case{"busy", {"<change_line_state line_id=\"3\" command=\"busy\"/>"},
                     {"line #3 on device #0 (xml) | change state to busy-out"}, {line{3, kBusied}.text()}},
        request_case{"unbusy",
                     {"<change_line_state line_id=\"3\" command=\"busy\"/>",
                      "<change_line_state line_id=\"3\" command=\"unbusy\"/>"},
                     {"line #3 on device #0 (xml) | change state to busy-out",
                      "line #3 on device #0 (xml) | change state to unbusy"},
                     {line{3, kBusied}.text(), line{3}.text()}},
        request_case{"hold", {"<change_line_state line_id=\"2\" command=\"hold\"/>"},
                     {"line #2 on device #0 (xml) | change state to hold"}, held(2)},
        request_case{"air_first_half_hybrid_0", {"<change_line_state line_id=\"1\" command=\"air\"/>"},
                     {"line #1 on device #0 (xml) | change state to on-air"}, {line{1, "on air", 0}.text()}},
        request_case{"air_second_half_hybrid_1", {"<change_line_state line_id=\"7\" command=\"air\"/>"},
                     {"line #7 on device #0 (xml) | change state to on-air"}, {line{7, "on air", 1}.text()}},
        request_case{"handset_of_surface_2",
                     {"<set_handset_id id=\"2\"/>", "<change_line_state line_id=\"5\" command=\"handset\"/>"},
                     {"line #5 on device #4 (xml) | change state to handset"}, {line{5, "on handset", 2}.text()}},
        request_case{"handset_none_is_surface_0",
                     {"<set_handset_id id=\"none\"/>", "<change_line_state line_id=\"5\" command=\"handset\"/>"},
                     {"line #5 on device #1 (xml) | change state to handset"}, {line{5, "on handset", 0}.text()}},
        // Mask 0 names no handset: the line logic refuses the command and the line stays.
        request_case{"handset_40_is_mask_0_and_refused",
                     {"<set_handset_id id=\"40\"/>", "<change_line_state line_id=\"5\" command=\"handset\"/>"},
                     {"line #5 on device #0 (xml) | change state to handset"}, {}},
        dropping("drop", "drop"),
        // Words the tables do not hold, and ids that name no line, change nothing.
        request_case{"unknown_words_and_lines_change_nothing",
                     {"<change_line_state line_id=\"4\" command=\"hold\"/>",
                      "<change_line_state line_id=\"4\" command=\"Hold\"/>",
                      "<change_line_state line_id=\"4\" command=\"answer\"/>",
                      "<change_line_state line_id=\"five\" command=\"drop\"/>",
                      "<change_line_state line_id=\"255abc\" command=\"hold\"/>",
                      "<change_line_state line_id=\"0five\" command=\"drop\"/>",
                      "<change_line_flags line_id=\"4\" flag=\"Locked\" state=\"true\"/>",
                      "<change_line_flags line_id=\"x\" flag=\"priority\" state=\"true\"/>",
                      "<change_global_state state=\"aux3\" enabled=\"true\"/>"},
                     {"line #4 on device #0 (xml) | change state to hold"},
                     held(4)},
        request_case{"busy_unlocked_lines", {"<change_line_state line_id=\"unlocked\" command=\"busy\"/>"},
                     {"all unlocked lines on device #0 (xml) | change state to busy-out"},
                     plus(all_lines(kBusied, true), {system_status(12, false, true)})},
        request_case{"busy_all_lines", {"<change_line_state line_id=\"all\" command=\"busy\"/>"},
                     {"all lines on device #0 (xml) | change state to busy-out"},
                     plus(all_lines(kBusied, false), {system_status(12, false, true)})},
        request_case{"lock", {"<change_line_flags line_id=\"4\" flag=\"locked\" state=\"true\"/>"},
                     {"line #4 on device #0 (xml) | change state to locked"},
                     {line{4, "on hook (idle)", -1, false, true}.text()}},
        request_case{"capital_true_is_false", {"<change_line_flags line_id=\"4\" flag=\"locked\" state=\"True\"/>"},
                     {"line #4 on device #0 (xml) | change state to not locked"}, {line{4}.text()}},
        prioritising("priority", "priority"),
        request_case{"auto_attendant", {"<change_global_state state=\"aa\" enabled=\"true\"/>"},
                     {"device #0 (xml) | global state change: auto attendant enabled"},
                     {system_status(12, true)}},
        request_case{"aux1", {"<change_global_state state=\"aux1\" enabled=\"true\"/>"},
                     {"device #0 (xml) | global state change: auxiliary 1 enabled"},
                     {system_status(12, false, false, true)}},
        request_case{"aux2", {"<change_global_state state=\"aux2\" enabled=\"true\"/>"},
                     {"device #0 (xml) | global state change: auxiliary 2 enabled"},
                     {system_status(12, false, false, false, true)}},
        request_case{"auto_attendant_off",
                     {"<change_global_state state=\"aa\" enabled=\"true\"/>",
                      "<change_global_state state=\"aa\" enabled=\"yes\"/>"},
                     {"device #0 (xml) | global state change: auto attendant enabled",
                      "device #0 (xml) | global state change: auto attendant disabled"},
                     {system_status(12, true), system_status(12, false)}},
        request_case{"dtmf",
                     {"<set_handset_id id=\"1\"/>", "<dial_dtmf dtmf_code=\"#\"/>", "<dial_dtmf dtmf_code=\"1\"/>",
                      "<dial_dtmf dtmf_code=\"D9\"/>"},
                     {"device #2 (xml) | send dtmf code '#' on air", "device #2 (xml) | send dtmf code '1' on air",
                      "device #2 (xml) | send dtmf code 'D' on air"},
                     {}},
        request_case{"dtmf_off_the_keypad", {"<dial_dtmf dtmf_code=\"x\"/>", "<dial_dtmf dtmf_code=\"\"/>"}, {}, {}},
        request_case{"missing_attributes",
                     {"<change_line_state line_id=\"3\"/>", "<change_line_state command=\"busy\"/>",
                      "<change_line_flags line_id=\"3\" flag=\"locked\"/>", "<change_global_state state=\"aa\"/>",
                      "<change_global_state enabled=\"true\"/>", "<dial_dtmf/>", "<set_handset_id/>",
                      "<change_line_state line_id=\"5\" command=\"handset\"/>"},
                     {"line #5 on device #0 (xml) | change state to handset"}, {}}),
    [](const ::testing::TestParamInfo<request_case>& info) { return std::string(info.param.name); });

// A client that has not logged in commands nothing.
TEST_F(WebrinE2E, RequestsBeforeLoginPublishNothing) {
    sys->start_webrin();
    e2e::probe watcher("2,0,-1", kControlKeys);
    xml_client stranger;
    stranger.send("<change_line_state line_id=\"3\" command=\"busy\"/>");
    stranger.send("<change_global_state state=\"aa\" enabled=\"true\"/>");
    stranger.send("<dial_dtmf dtmf_code=\"1\"/>");
    stranger.send("<set_config a=\"1\"/>");
    EXPECT_EQ(until_policy(stranger), strings{});
    auto a = logged_in("console");
    a->send("<dial_dtmf dtmf_code=\"2\"/>");
    EXPECT_EQ(bodies_until(watcher, "send dtmf code"), strings{"device #0 (xml) | send dtmf code '2' on air"});
    EXPECT_TRUE(std::filesystem::is_empty("/mnt/cf/ui"));
}

// ---- Client settings -----------------------------------------------------------------

// Settings are kept per id (its first 8 characters, made safe for a file name) and come
// back on resync, also from a webrin started anew. Start-up clears /var/cfg/*.xml only.
TEST_F(WebrinE2E, SettingsSurviveRestart) {
    e2e::write_file("/var/cfg/stale.xml", "<x/>");
    e2e::write_file("/var/cfg/keep.txt", "k");
    std::filesystem::create_directories("/mnt/cf/ui");
    e2e::write_file("/mnt/cf/ui/earlier.xml", "<?xml version=\"1.0\"?>\n<set_config old=\"1\"/>\n");
    sys->start_webrin();
    EXPECT_FALSE(std::filesystem::exists("/var/cfg/stale.xml"));
    EXPECT_TRUE(std::filesystem::exists("/var/cfg/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists("/mnt/cf/ui/earlier.xml"));

    {
        xml_client c;
        c.set_skip(is_tick);
        c.send("<login username=\"console\" id=\"0123456789\"/>");
        c.send("<set_config volume=\"7\"><screen name=\"a\"/></set_config>");
        xml_client odd;
        odd.send("<login username=\"odd\" id=\"a/b.c\"/>");
        odd.send("<set_config odd=\"yes\"/>");
        ASSERT_TRUE(until_policy(c));
        ASSERT_TRUE(until_policy(odd));
    }
    EXPECT_EQ(e2e::read_file("/mnt/cf/ui/01234567.xml"),
              "<?xml version=\"1.0\"?>\n<set_config volume=\"7\">\n  <screen name=\"a\"/>\n</set_config>\n");
    EXPECT_EQ(e2e::read_file("/mnt/cf/ui/a_b_c.xml"), "<?xml version=\"1.0\"?>\n<set_config odd=\"yes\"/>\n");

    sys->stop_webrin();
    sys->start_webrin();
    struct want {
        std::string id, settings;
    };
    for (const want& w : {want{"01234567-other", "<set_config volume=\"7\">\n  <screen name=\"a\"/>\n</set_config>\n"},
                          want{"a/b.c", "<set_config odd=\"yes\"/>\n"}, want{"earlier", "<set_config old=\"1\"/>\n"},
                          want{"nobody", ""}}) {
        xml_client c;
        c.set_skip(is_tick);
        c.send("<login username=\"console\" id=\"" + w.id + "\"/>");
        c.send("<resync/>");
        auto got = c.until([](const std::string& f) { return f.find("type=\"screener\"") != std::string::npos; });
        ASSERT_TRUE(got) << w.id;
        // The replay, then the settings, then the two surface notices.
        const size_t settings_at = got->size() - 3;
        if (w.settings.empty()) {
            EXPECT_EQ((*got)[settings_at].rfind("<line_status ", 0), 0u) << w.id;
        } else {
            EXPECT_EQ((*got)[settings_at], w.settings) << w.id;
        }
    }
}

// ---- Bad input -----------------------------------------------------------------------

struct bad_case {
    const char* name;
    std::string bytes;
    bool closes;
    std::string reason = "";  // what webrin logs as the reason, where it is ours
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class BadInput : public WebrinE2E, public ::testing::WithParamInterface<bad_case> {};

// Bad input ends at most the client that sent it: the others, the bus and the line logic
// go on.
TEST_P(BadInput, EndsOnlyThatClient) {
    const bad_case& c = GetParam();
    sys->start_webrin();
    auto bystander = logged_in("bystander");
    auto sender = logged_in("sender");
    ASSERT_TRUE(until_policy(*bystander));

    sender->send_raw(c.bytes);
    if (c.closes) {
        EXPECT_TRUE(sender->wait_closed()) << sys->webrin_log();
        auto told = bystander->until([](const std::string& f) { return starts_with(f, "<chat_data "); });
        ASSERT_TRUE(told);
        EXPECT_EQ(told->back(), notice("sender has disconnected."));
        if (!c.reason.empty()) {
            EXPECT_EQ(sys->webrin().stderr_count("closed: " + c.reason), 1) << sys->webrin_log();
        }
    } else {
        // Still served, and nothing came of it.
        EXPECT_EQ(until_policy(*sender), strings{});
        EXPECT_EQ(until_policy(*bystander), strings{});
    }
    bystander->send("<change_line_state line_id=\"3\" command=\"busy\"/>");
    auto busied = bystander->until([](const std::string& f) { return f.find("line_id=\"3\"") != std::string::npos; });
    ASSERT_TRUE(busied) << sys->webrin_log();
    EXPECT_EQ(normalised(busied->back()), (line{3, kBusied}.text()));
    EXPECT_TRUE(sys->webrin().running());
}

const std::string kNul(1, '\0');

// A document the server ignores, of exactly `size` bytes.
std::string sized_frame(size_t size) {
    const std::string open = "<nothing v=\"", close = "\"/>";
    return open + std::string(size - open.size() - close.size(), 'v') + close;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        bad_case{"not_xml_text", "hello there" + kNul, false},
        bad_case{"empty_frame", kNul + kNul, false},
        bad_case{"leading_blank", " <resync/>" + kNul, false},
        bad_case{"doctype_with_entities",
                 "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                 "<chat_data text=\"&b;\"/>" + kNul,
                 false},
        bad_case{"external_entity", "<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><x line_id=\"1\"/>" + kNul, false},
        bad_case{"unknown_root_without_line", "<nothing/>" + kNul, false},
        bad_case{"malformed", "<login username=\"x\"" + kNul, true},
        bad_case{"two_roots", "<a/><b/>" + kNul, true},
        bad_case{"undefined_entity", "<chat_data text=\"&zz;\"/>" + kNul, true},
        bad_case{"frame_over_64k", "<x line_id=\"1\" v=\"" + std::string(70000, 'v'), true,
                 "frame longer than 65536 bytes"},
        bad_case{"frame_of_64k", sized_frame(65536) + kNul, false},
        bad_case{"frame_of_64k_and_1", sized_frame(65537) + kNul, true, "frame longer than 65536 bytes"}),
    [](const ::testing::TestParamInfo<bad_case>& info) { return std::string(info.param.name); });

// A client that resets its connection, and one that never reads, do not take the server
// down; the one that never reads is closed once its queue is full.
TEST_F(WebrinE2E, ResetAndSlowReaderEndOnlyThemselves) {
    sys->start_webrin();
    auto a = logged_in("console");
    {
        auto resetting = logged_in("resetting");
        resetting->send(std::string(200, 'x') + "<resync/>");
        for (int i = 0; i < 20; ++i) resetting->send("<resync/>");
        resetting->reset();
    }
    auto told = a->until([](const std::string& f) { return f == notice("resetting has disconnected."); });
    ASSERT_TRUE(told) << sys->webrin_log();

    xml_client slow;
    const int small = 4096;
    ::setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow.send("<login username=\"slow\" id=\"slow\"/>");
    // Each resync queues a replay of some 2.5 kB: far more than the queue and the sockets hold.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "<resync/>" + kNul;
    slow.send_raw(many);
    // The others keep being served meanwhile.
    ASSERT_TRUE(a->until([](const std::string& f) { return f == notice("slow has disconnected."); }))
        << sys->webrin_log();
    a->send("<change_line_state line_id=\"3\" command=\"hold\"/>");
    auto held = a->until([](const std::string& f) { return f.find("line_id=\"3\"") != std::string::npos; });
    ASSERT_TRUE(held);
    EXPECT_TRUE(sys->webrin().running());
    EXPECT_TRUE(slow.wait_closed());
    EXPECT_EQ(sys->webrin().stderr_count("Client 127.0.0.1 closed: send queue full"), 1) << sys->webrin_log();

    // Started with SIGPIPE at its default, webrin ignores it itself: no write can end it.
    const std::string status = e2e::read_file("/proc/" + std::to_string(sys->webrin().pid()) + "/status");
    const size_t at = status.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long ignored = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    EXPECT_NE(ignored & (1ull << (SIGPIPE - 1)), 0u) << status.substr(at, 30);
}

// Idle connections cannot lock the GUI out: a remote address gets 64 that have not logged
// in (the next is closed at once), and past the old 1024-descriptor ceiling the unit's
// own GUI still logs in.
TEST_F(WebrinE2E, IdleConnectionsDoNotLockTheGuiOut) {
    ASSERT_GT(base::raise_descriptor_limit(), 1300) << "the test needs descriptors for its clients";
    sys->start_webrin();
    std::vector<std::unique_ptr<xml_client>> idle;
    for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<xml_client>("127.0.0.2"));
    xml_client extra("127.0.0.2");
    EXPECT_TRUE(extra.wait_closed()) << sys->webrin_log();
    EXPECT_TRUE(sys->webrin().wait_stderr("Turning away a connection from 127.0.0.2"));
    // Paced by a policy request every 8 connections: the listen backlog holds 16, and a
    // connection it has no room for waits a second to try again.
    xml_client pacer;
    for (int i = 0; i < 1100; ++i) {
        idle.push_back(std::make_unique<xml_client>());
        if (i % 8 == 7) {
            ASSERT_TRUE(until_policy(pacer)) << sys->webrin_log();
        }
    }
    auto gui = logged_in("console");
    EXPECT_FALSE(gui->closed());
    EXPECT_EQ(sys->webrin().stderr_count("Turning away a connection"), 1) << sys->webrin_log();
}

// The last descriptors are kept for the unit's own clients: once fewer are left,
// connections from other addresses are closed at once, and 127.0.0.1 still logs in.
TEST_F(WebrinE2E, LastDescriptorsAreKeptForLocalClients) {
    sys->start_webrin({}, 200);
    std::vector<std::unique_ptr<xml_client>> idle;
    bool refused = false;
    // 64 from each address, the most one address may keep without logging in.
    for (int i = 0; i < 200 && !refused; ++i) {
        auto c = std::make_unique<xml_client>("127.0.0." + std::to_string(2 + i / 64));
        c->send("<policy-file-request/>");
        if (c->next()) {
            idle.push_back(std::move(c));
        } else {
            refused = c->closed();
        }
    }
    ASSERT_TRUE(refused) << sys->webrin_log();
    EXPECT_GT(idle.size(), 64u);
    EXPECT_TRUE(sys->webrin().wait_stderr("refusing client 127.0.0.")) << sys->webrin_log();
    EXPECT_EQ(sys->webrin().stderr_count("Turning away"), 0) << sys->webrin_log();
    std::vector<std::unique_ptr<xml_client>> local;
    for (int i = 0; i < 8; ++i) local.push_back(logged_in("console" + std::to_string(i)));
    EXPECT_EQ(until_policy(*local.back()), strings{});
}

// ---- The README's examples -----------------------------------------------------------

struct example {
    std::string request;
    strings bus;      // classes of the messages it puts on the bus
    strings answers;  // documents that come back, in order; "..." ends a prefix
};

// The session in the README's XML section, under its marker.
std::vector<example> readme_examples() {
    std::vector<example> out;
    std::istringstream in(e2e::read_file(NUBRA_README));
    std::string l;
    bool marked = false, inside = false;
    while (std::getline(in, l)) {
        if (!marked) {
            marked = starts_with(l, "<!-- xml-examples");
        } else if (!inside) {
            inside = starts_with(l, "```");
        } else if (starts_with(l, "```")) {
            break;
        } else if (starts_with(l, "> ")) {
            out.push_back({l.substr(2), {}, {}});
        } else if (!out.empty() && starts_with(l, "= ")) {
            out.back().bus.push_back(l.substr(2));
        } else if (!out.empty() && starts_with(l, "< ")) {
            out.back().answers.push_back(l.substr(2));
        }
    }
    return out;
}

bool answers(const std::string& frame, const std::string& expected) {
    const std::string more = "...";
    if (expected.size() > more.size() && expected.compare(expected.size() - more.size(), more.size(), more) == 0) {
        return starts_with(frame, expected.substr(0, expected.size() - more.size()));
    }
    return frame == expected + "\n";
}

TEST_F(WebrinE2E, ReadmeExamplesDoWhatTheySay) {
    const std::vector<example> session = readme_examples();
    ASSERT_GE(session.size(), 10u) << "no examples found in " << NUBRA_README;
    sys->start_webrin();
    e2e::probe watcher("2,0,-1", kControlKeys);
    xml_client client;
    client.set_skip(is_tick);
    strings bus_expected;
    for (const example& e : session) {
        SCOPED_TRACE(e.request);
        client.send(e.request);
        bus_expected.insert(bus_expected.end(), e.bus.begin(), e.bus.end());
        size_t matched = 0;
        if (e.answers.empty()) continue;
        const auto all_came = [&](const std::string& f) {
            if (answers(f, e.answers[matched])) ++matched;
            return matched == e.answers.size();
        };
        ASSERT_TRUE(client.until(all_came)) << "missing: " << e.answers[matched] << "\nreceived:\n"
                                            << [&] {
                                                   std::string got;
                                                   for (const std::string& f : client.unmatched()) got += f + "\n";
                                                   return got;
                                               }();
    }
    // Line 11 locked last: once its message is on the bus, so are all before it.
    client.send("<change_line_flags line_id=\"11\" flag=\"locked\" state=\"true\"/>");
    auto heard = watcher.take_until([](const std::string& m) { return body(m).find("line #11") != std::string::npos; });
    ASSERT_TRUE(heard);
    heard->pop_back();
    strings classes;
    for (const std::string& m : *heard) {
        const size_t open = m.find("(msg_");
        classes.push_back(open == std::string::npos ? m : m.substr(open + 1, m.find(')', open) - open - 1));
    }
    EXPECT_EQ(classes, bus_expected);
}

// The switch going away ends webrin with status 0, and its clients' connections with it.
TEST_F(WebrinE2E, LosingTheSwitchEndsWebrin) {
    sys->start_webrin();
    auto a = logged_in("console");
    sys->hub().signal(SIGKILL);
    const auto status = sys->webrin().wait_exit();
    ASSERT_TRUE(status.has_value()) << sys->webrin_log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(a->wait_closed());
    EXPECT_EQ(sys->webrin().stderr_count("Lost connection to Switch #0 Room -1"), 1) << sys->webrin_log();
}

}  // namespace
