/*
 * Tests the message router by joining in-process routers with socket pairs, registering their
 * addresses with each other, and letting pump() service readable links until traffic stops. node
 * subclasses ipc to record what its handlers see, and listener records arriving copies instead of
 * handling them. The tests cover routing through the switch, room-limited broadcasts, eavesdropper
 * copies, per-link frame sequence numbers, time-to-live expiry, cleanup after lost links, and
 * failures that must leave links up. SetUp redirects the global g_log to a stream, so tests can
 * count logged lines.
 */
#include "messaging/ipc.h"

#include "base/except.h"
#include "bus_fixture.h"
#include "messaging/catalogue.h"
#include "messaging/logger.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A router that records what reaches its handlers and survives lost links.
class node : public ipc {
public:
    explicit node(const address& own) : ipc(own, 5000) {}
    // Returning false here keeps the router running when a link is lost, which the dropped-link
    // tests rely on.
    bool on_disconnect() override { return false; }

    // current_source() is read only after the nested delivery has returned, so a test can compare
    // it with the link the resync came in on.
    void handle(msg_switch_resync& m) override {
        handled.push_back("resync from " + m.source.to_string());
        // A line logged here is published in a nested delivery.
        g_log << "resync seen";
        g_log.flush(INFO);
        source_after_nested_log = current_source();
    }
    // Records the level, then calls the base handler so the normal handling of the request still
    // runs.
    void handle(msg_log_level& m) override {
        handled.push_back("level " + std::to_string(m.level));
        ipc::handle(m);
    }

    std::vector<std::string> handled;
    connection* source_after_nested_log = nullptr;
};

// A debugging module: it records what arrives and routes nothing on.
class listener : public node {
public:
    using node::node;
    // Messages sent locally (from is null) and registers take the normal path, so routing and
    // registration still work. Any other arrival is only recorded by class name and returns true
    // without reaching a handler or being forwarded.
    bool deliver(connection* from, message* m) override {
        if (from == nullptr || dynamic_cast<msg_switch_register*>(m) != nullptr) return node::deliver(from, m);
        copies.push_back(m->class_name());
        return true;
    }
    std::vector<std::string> copies;
};

class RouterTest : public ::testing::Test {
protected:
    // Output goes to the fixture's stream at DEBUG so tests can count lines such as "Registering
    // module". TearDown restores stderr and INFO because g_log is global and outlives each test.
    void SetUp() override {
        g_log.set_error_stream(&log);
        g_log.set_threshold(DEBUG);
    }
    void TearDown() override {
        g_log.set_error_stream(&std::cerr);
        g_log.set_threshold(INFO);
    }

    // The two ends of one link: a is the connection at the first router, b at the second.
    struct link_ends {
        connection* a;
        connection* b;
    };

    // Links two routers and registers each under the given address at the other.
    link_ends link(node& a, const address& a_as, node& b, const address& b_as) {
        auto sp = socket_pair();
        // Each router takes one end of the socket pair as a connection of its own.
        link_ends ends{a.add_connection(sp.first), b.add_connection(sp.second)};
        // Both registers are written before pump(), which lets each router read the other's, so
        // the routes exist when link returns.
        send_register(a, ends.a, a_as, b.own_address());
        send_register(b, ends.b, b_as, a.own_address());
        pump();
        return ends;
    }

    // The register is addressed to the receiving router itself, so it handles it.
    void send_register(node& from, connection* c, const address& as, const address& to) {
        // module_address equals the source, so the receiver routes that address over the link the
        // register arrived on.
        msg_switch_register reg;
        reg.source = as;
        reg.dest = to;
        reg.module_address = as;
        reg.registering = true;
        from.transmit(c, &reg);
    }

    // Services every readable link of every node until nothing moves.
    void pump() {
        // At most 50 rounds, which bounds a message bouncing between routers. Each round services
        // every link that has data, then removes links marked broken.
        for (int round = 0; round < 50; ++round) {
            bool moved = false;
            for (node* n : nodes) {
                std::vector<connection*> links;
                // Links are collected before servicing because next_connection() takes no cursor,
                // so its position lives in the router, and servicing a link may walk the
                // connections again to forward.
                for (connection* c = n->first_connection(); c != nullptr; c = n->next_connection()) links.push_back(c);
                for (connection* c : links) {
                    // A zero timeout only polls, so a quiet link never blocks the pump.
                    if (readable(c->fd(), 0)) {
                        n->service_connection(c, true);
                        moved = true;
                    }
                }
                n->drop_broken_connections();
            }
            // Trace: on round 0 with nothing read there is one short wait; if round 1 is also
            // quiet the pump returns.
            if (!moved && round > 0) return;
            if (!moved) readable(-1, 20);
        }
    }

    // Counts matches, overlapping ones included, since each search resumes one character after the
    // last match: "aa" in "aaa" counts 2.
    size_t count(const std::string& text) const {
        size_t n = 0;
        const std::string all = log.str();
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    std::ostringstream log;
    // Only routers listed here are serviced; a test drops a router from the list to stop it
    // reading its links.
    std::vector<node*> nodes;
};

// These print in the log as Switch, Logic and Audio #0 Room -1; address(0, 0, room) is used below
// as a broadcast destination.
const address kSwitch(1, 0, -1);
const address kLogic(6, 0, -1);
const address kAudio(5, 0, -1);
const address kDebug(2, 0, -1);

TEST_F(RouterTest, RegisterRoutesTheModuleOverItsLink) {
    node hub(kSwitch), logic(kLogic);
    nodes = {&hub, &logic};
    const link_ends ends = link(logic, kLogic, hub, kSwitch);
    // The hub reaches Logic over its own end b, and logic reaches the switch over its end a.
    EXPECT_EQ(hub.find_route(kLogic), ends.b);
    EXPECT_EQ(logic.find_route(kSwitch), ends.a);
    EXPECT_EQ(count("Registering module Logic #0 Room -1"), 1u);
}

TEST_F(RouterTest, RequestsReachTheirDestinationThroughTheHub) {
    node hub(kSwitch), logic(kLogic), audio(kAudio);
    nodes = {&hub, &logic, &audio};
    link(logic, kLogic, hub, kSwitch);
    link(audio, kAudio, hub, kSwitch);

    auto* m = new msg_log_level;
    m->level = 5;
    logic.send_request(m, kAudio);  // not routed at logic: the default route is the switch
    pump();
    // The hub only forwards: the request is not for its address, so its handlers never see it.
    EXPECT_EQ(audio.handled, std::vector<std::string>{"level 5"});
    EXPECT_TRUE(hub.handled.empty());
}

TEST_F(RouterTest, RequestForOwnAddressIsHandledLocally) {
    // No link or pump is needed: the request for the router's own address is handled during
    // send_request.
    node logic(kLogic);
    auto* m = new msg_log_level;
    m->level = 6;
    logic.send_request(m, kLogic);
    EXPECT_EQ(logic.handled, std::vector<std::string>{"level 6"});
}

TEST_F(RouterTest, BroadcastGoesToEveryOtherLinkAndIsHandledLocally) {
    node hub(kSwitch), logic(kLogic), audio(kAudio), debug(kDebug);
    nodes = {&hub, &logic, &audio, &debug};
    link(logic, kLogic, hub, kSwitch);
    link(audio, kAudio, hub, kSwitch);
    link(debug, kDebug, hub, kSwitch);

    auto* m = new msg_log_level;
    m->level = 6;
    logic.send_request(m, address(0, 0, 0));  // over logic's only link
    pump();
    // The hub both handles the broadcast and forwards it to audio and debug.
    EXPECT_EQ(hub.handled, std::vector<std::string>{"level 6"});
    EXPECT_EQ(audio.handled, std::vector<std::string>{"level 6"});
    EXPECT_EQ(debug.handled, std::vector<std::string>{"level 6"});
    EXPECT_EQ(logic.handled, std::vector<std::string>{"level 6"}) << "handled once, locally, by the sender";
}

// A broadcast for room 0 reaches every route; one for another room only that room's routes.
TEST_F(RouterTest, BroadcastKeepsToTheRoomOfItsDestination) {
    struct Case {
        int room;
        bool logic_gets;
        bool far_audio_gets;
    };
    // The hub sends in every row, so it always handles the message. Room -1 matches kLogic's room
    // and room 2 matches far_audio's; room 0 reaches both.
    const Case cases[] = {{0, true, true}, {2, false, true}, {-1, true, false}};
    const address far_audio(5, 0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.room));
        // Routers are rebuilt for each row so handled lists and routes start empty.
        node hub(kSwitch), logic(kLogic), audio(far_audio);
        nodes = {&hub, &logic, &audio};
        link(logic, kLogic, hub, kSwitch);
        link(audio, far_audio, hub, kSwitch);
        auto* m = new msg_log_level;
        m->level = 6;
        hub.send_request(m, address(0, 0, c.room));
        pump();
        const std::vector<std::string> got{"level 6"}, none;
        EXPECT_EQ(hub.handled, got) << "also handled where it was sent";
        EXPECT_EQ(logic.handled, c.logic_gets ? got : none);
        EXPECT_EQ(audio.handled, c.far_audio_gets ? got : none);
    }
}

TEST_F(RouterTest, EavesdropperGetsCopiesOfTrafficForOthers) {
    node hub(kSwitch), logic(kLogic), audio(kAudio);
    listener debug(kDebug);
    nodes = {&hub, &logic, &audio, &debug};
    link(logic, kLogic, hub, kSwitch);
    link(audio, kAudio, hub, kSwitch);
    link(debug, kDebug, hub, kSwitch);

    // An eavesdrop request begins by default, so the hub adds kDebug to its eavesdroppers.
    debug.send_request(new msg_switch_eavesdrop, kSwitch);
    pump();
    EXPECT_EQ(hub.eavesdroppers().count(kDebug), 1u);

    auto* m = new msg_log_level;
    m->level = 3;
    logic.send_request(m, kAudio);
    pump();
    EXPECT_EQ(audio.handled, std::vector<std::string>{"level 3"});
    // The single copy comes from the hub while it forwards logic's request to audio.
    EXPECT_EQ(std::count(debug.copies.begin(), debug.copies.end(), "msg_log_level"), 1);

    // A request for the eavesdropper itself arrives once, not once more as a copy.
    auto* direct = new msg_log_level;
    direct->level = 2;
    logic.send_request(direct, kDebug);
    // Infos are copied too.
    logic.send_info(new msg_switch_resync);
    pump();
    // Two in total: the earlier copy plus the direct request, which listener also records because
    // it records every arrival other than a register.
    EXPECT_EQ(std::count(debug.copies.begin(), debug.copies.end(), "msg_log_level"), 2);
    EXPECT_EQ(std::count(debug.copies.begin(), debug.copies.end(), "msg_switch_resync"), 1);

    auto* end = new msg_switch_eavesdrop;
    end->begin = false;
    debug.send_request(end, kSwitch);
    pump();
    // Ending the eavesdrop empties the set, so later traffic is no longer copied.
    EXPECT_TRUE(hub.eavesdroppers().empty());
}

// A fan-out encodes the message once, yet every link numbers its own frames and keeps
// them in the order they were made.
TEST_F(RouterTest, FanOutKeepsEachLinksSequenceAndOrder) {
    node hub(kSwitch), logic(kLogic);
    nodes = {&hub, &logic};
    link(logic, kLogic, hub, kSwitch);
    // Two raw peers at the hub, read as bytes.
    std::unique_ptr<base::sockbuf> far[2];
    connection* near[2];
    const address as[2] = {kAudio, kDebug};
    for (int i = 0; i < 2; ++i) {
        auto sp = socket_pair();
        near[i] = hub.add_connection(sp.first);
        far[i].reset(sp.second);
        msg_switch_register reg;
        reg.source = as[i];
        reg.dest = kSwitch;
        reg.module_address = as[i];
        reg.registering = true;
        // Registers are delivered straight into the hub as if they had arrived on near[i], so the
        // raw peers never need to speak the protocol.
        hub.deliver(near[i], &reg);
    }
    msg_switch_resync first;
    hub.transmit(near[0], &first);  // the audio link is one frame ahead

    std::string both_requests;
    for (int level : {7, 6}) {
        msg_log_level m;
        m.level = level;
        m.source = kLogic;
        m.dest = address(0, 0, 0);
        // Each frame is a broadcast to room 0, so the hub forwards both to each raw peer.
        both_requests += frame_of(m);
    }
    // Both frames in one write: the hub delivers them from one read.
    ::send(logic.find_route(kSwitch)->fd(), both_requests.data(), both_requests.size(), 0);
    pump();

    struct expected {
        uint32_t sequence;
        std::string what;
    };
    // Audio already carries the resync as frame 1, so the two requests become 2 and 3 there, and 1
    // and 2 on the debug link.
    const std::vector<expected> wanted[2] = {
        {{1, "msg_switch_resync"}, {2, "level 7"}, {3, "level 6"}},
        {{1, "level 7"}, {2, "level 6"}},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(as[i].to_string());
        // The connection takes ownership of the released socket to reuse its frame parsing.
        connection reader(far[i].release());
        std::vector<expected> got;
        while (got.size() < wanted[i].size() && readable(reader.fd())) {
            reader.receive();
            std::string payload;
            uint32_t sequence = 0;
            while (reader.extract_frame(payload, sequence)) {
                std::unique_ptr<message> m(decode_message(payload));
                auto* level = dynamic_cast<msg_log_level*>(m.get());
                // Requests are labelled by level so the order of 7 and 6 is checked; other
                // messages are labelled by class name.
                got.push_back({sequence, level != nullptr ? "level " + std::to_string(level->level) : m->class_name()});
            }
        }
        // ASSERT stops before the loop below indexes got past a missing frame.
        ASSERT_EQ(got.size(), wanted[i].size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].sequence, wanted[i][k].sequence) << k;
            EXPECT_EQ(got[k].what, wanted[i][k].what) << k;
        }
    }
}

TEST_F(RouterTest, TtlExpiresAtTheFifthReception) {
    // Neither router owns this address, so each one forwards it over its only link.
    const address lost(7, 9, -1);
    node a(kSwitch), b(kLogic);
    nodes = {&a, &b};
    // Each side routes the same address to the other, so a message for it bounces.
    link(a, lost, b, lost);
    auto* m = new msg_log_level;
    m->level = 1;
    a.send_request(m, lost);
    pump();
    // Exactly one expiry line, so the bouncing stops at the time-to-live check and not at pump's
    // round limit.
    EXPECT_EQ(count("Message time to live expired (msg_log_level)"), 1u);
}

TEST_F(RouterTest, DroppedLinkUnregistersEachOfItsAddressesOnce) {
    node hub(kSwitch), multi(kLogic);
    nodes = {&hub, &multi};
    const link_ends ends = link(multi, kLogic, hub, kSwitch);
    // A second register on the same link gives the hub two addresses routed over ends.b.
    send_register(multi, ends.a, kAudio, kSwitch);
    pump();
    ASSERT_EQ(hub.find_route(kAudio), ends.b);

    // From here only the hub is pumped, so multi never reads again and the hub sees the closed
    // socket.
    nodes = {&hub};
    multi.drop_connection(ends.a);  // closes the socket
    pump();
    EXPECT_EQ(hub.find_route(kLogic), nullptr);
    EXPECT_EQ(hub.find_route(kAudio), nullptr);
    EXPECT_EQ(count("Lost connection to Audio #0 Room -1"), 1u);
    EXPECT_EQ(count("Lost connection to Logic #0 Room -1"), 1u);
    const std::string all = log.str();
    // Audio, registered second, is reported first, so the log follows the hub's route order rather
    // than registration order.
    EXPECT_LT(all.find("Lost connection to Audio"), all.find("Lost connection to Logic")) << "route order";
}

TEST_F(RouterTest, NestedDeliveryKeepsTheOuterSource) {
    node hub(kSwitch), logic(kLogic);
    nodes = {&hub, &logic};
    const link_ends ends = link(logic, kLogic, hub, kSwitch);
    msg_switch_resync resync;
    resync.source = kSwitch;
    hub.transmit(ends.b, &resync);
    pump();
    ASSERT_EQ(logic.handled.size(), 1u);
    // ends.a is logic's end of the link the resync came in on; it must still be current after the
    // nested log delivery.
    EXPECT_EQ(logic.source_after_nested_log, ends.a);
    // Once delivery has finished, no source is current.
    EXPECT_EQ(logic.current_source(), nullptr);
}

TEST_F(RouterTest, FailedForwardDropsTheBrokenLinkNotTheSender) {
    node hub(kSwitch), logic(kLogic), audio(kAudio);
    nodes = {&hub, &logic, &audio};
    link(logic, kLogic, hub, kSwitch);
    const link_ends audio_link = link(audio, kAudio, hub, kSwitch);

    // Audio's end goes away before the hub notices.
    nodes = {&hub, &logic};
    // Audio closes its end and is no longer pumped, so the hub finds the failure only when it
    // forwards the request.
    audio.drop_connection(audio_link.a);
    auto* m = new msg_log_level;
    m->level = 4;
    logic.send_request(m, kAudio);
    pump();
    EXPECT_NE(hub.find_route(kLogic), nullptr) << "the sender's link stays";
    EXPECT_EQ(hub.find_route(kAudio), nullptr);
}

TEST_F(RouterTest, UnknownClassKeepsTheLinkAndLaterFramesArrive) {
    node hub(kSwitch), logic(kLogic);
    nodes = {&hub, &logic};
    const link_ends ends = link(logic, kLogic, hub, kSwitch);
    const std::string name = "msg_nobody";
    msg_log_level good;
    good.source = kLogic;
    good.dest = kSwitch;
    good.level = 5;
    // The payload is the name's length as a little-endian 32-bit value followed by the name. Both
    // frames go in one send, so the good frame must still be decoded after the unknown one.
    ends.a->stream().send(frame(le32(static_cast<uint32_t>(name.size())) + name) + frame_of(good));
    pump();
    EXPECT_EQ(count("Unknown message "), 1u);
    EXPECT_EQ(hub.handled, std::vector<std::string>{"level 5"});
    EXPECT_NE(hub.find_route(kLogic), nullptr);
}

TEST_F(RouterTest, UnroutableInfoIsLoggedExceptLogLines) {
    node logic(kLogic);
    // logic has no links, so the info has no route to its destination and is logged as
    // unreachable.
    logic.send_info(new msg_switch_resync);
    EXPECT_EQ(count("Destination unreachable: Switch #0 Room -1, message msg_switch_resync"), 1u);
    auto* line = new msg_log_msg;
    line->text = "x";
    logic.send_info(line);
    // A zero count means an unroutable log line is not reported anywhere in the log.
    EXPECT_EQ(count("msg_log_msg"), 0u);
}

// poll() has no ceiling: a link on a descriptor above 1024 is a link like any other.
TEST_F(RouterTest, HighDescriptorsAreTakenAsLinks) {
    node logic(kLogic);
    auto sp = socket_pair();
    std::unique_ptr<base::sockbuf> other(sp.second);
    // Duplicates the socket's descriptor to the lowest free number at or above 1500, and attach
    // makes the stream use that copy.
    const int high = ::fcntl(sp.first->fd(), F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1024);
    sp.first->stream().attach(high);
    EXPECT_NE(logic.add_connection(sp.first), nullptr);
    EXPECT_EQ(count("Refusing link on descriptor"), 0u);
}

TEST_F(RouterTest, ConnectToNobodyRaises) {
    node logic(kLogic);
    // Port 1 on loopback has no listener.
    EXPECT_THROW(logic.connect("1", "127.0.0.1", kSwitch), std::exception);
    // The failed connect leaves no route behind.
    EXPECT_EQ(logic.find_route(kSwitch), nullptr);
}

// The switch answers, but the link cannot be taken over: connect raises instead of returning unregistered and unrouted.
TEST_F(RouterTest, ConnectRaisesWhenTheLinkCannotBeAdded) {
    class refusing : public node {
    public:
        using node::node;
        // Deletes the socket it was handed and returns nullptr, the result connect has to treat as
        // a failed add.
        connection* add_connection(base::sockbuf* sock) override {
            delete sock;
            return nullptr;
        }
    };
    base::socket_stream hub;
    // The hub only listens, so the TCP connect succeeds and the failure can only come from
    // add_connection.
    const std::string port = listen_on_loopback(hub);
    refusing logic(kLogic);
    EXPECT_THROW(logic.connect(port, "127.0.0.1", kSwitch), std::exception);
    EXPECT_EQ(logic.find_route(kSwitch), nullptr);
}

}  // namespace

namespace {

// A message class nobody registered: it cannot be encoded.
class msg_unlisted : public msg_info {
public:
    void accept(dispatch&) override {}
};

TEST_F(RouterTest, MessageThatCannotBeEncodedLeavesTheLinkUp) {
    node hub(kSwitch), logic(kLogic);
    nodes = {&hub, &logic};
    link(logic, kLogic, hub, kSwitch);
    msg_unlisted odd;
    odd.source = kLogic;
    // route reports true although encoding fails. The failure is logged as "Cannot send", and the
    // link survives drop_broken_connections.
    EXPECT_TRUE(logic.route(&odd, kSwitch));
    logic.drop_broken_connections();
    EXPECT_NE(logic.find_route(kSwitch), nullptr);
    EXPECT_EQ(count("Cannot send "), 1u);
}

}  // namespace
