// The catalogue as a whole: every type registered under its name, stored in the order
// and kinds that the other programs read, loaded back unchanged, with the range checks
// at their exact boundaries; and the helpers the daemons compare statuses with.
#include "exact_address.h"
#include "messaging/catalogue.h"

#include "base/archive.h"
#include "base/except.h"
#include "base/factory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace {

// Records what store() writes, one token per call: b (bool), u (u64), i (i64), s'' (string,
// other bytes as \xx), seqN, [first / [ and ] / last] around elements, end.
class recording_oarchive : public base::oarchive {
public:
    // Each override appends one token, so tokens() spells out the exact sequence of archive calls
    // that store() makes. The tests compare that sequence with the expected strings.
    void put_bool(bool v) override { add(v ? "b1" : "b0"); }
    void put_u64(uint64_t v) override { add("u" + std::to_string(v)); }
    void put_i64(int64_t v) override { add("i" + std::to_string(v)); }
    void put_string(const std::string& v) override {
        std::string t = "s'";
        for (const char c : v) {
            // Printable ASCII is kept as is. A char above 0x7f is negative where char is signed,
            // so it also fails this test and is escaped: byte 0xfe is recorded as \fe.
            if (c >= 0x20 && c < 0x7f) {
                t += c;
            } else {
                // Four bytes hold the backslash, two hex digits and the terminator. The cast to
                // unsigned char keeps a negative char from being printed as more than two digits.
                char buf[4];
                std::snprintf(buf, sizeof buf, "\\%02x", static_cast<unsigned char>(c));
                t += buf;
            }
        }
        add(t + "'");
    }
    void begin_sequence(uint64_t n) override { add("seq" + std::to_string(n)); }
    // The flags mark the first and last element, so three elements record as "[first ... ] [ ... ]
    // [ ... last]".
    void begin_element(bool first) override { add(first ? "[first" : "["); }
    void end_element(bool last) override { add(last ? "last]" : "]"); }
    void end_sequence() override { add("end"); }

    std::string text;

private:
    // Tokens are separated by single spaces, with none before the first.
    void add(const std::string& t) { text += (text.empty() ? "" : " ") + t; }
};

// A template, so the same recording works through a mixin reference such as usb_packet or
// msg_control_base as well as through message.
template <class T>
std::string tokens(const T& stored) {
    recording_oarchive ar;
    stored.store(ar);
    return ar.text;
}

std::string printed(const message& m) {
    std::ostringstream os;
    m.print(os);
    return os.str();
}


using builder = std::function<std::unique_ptr<message>()>;

// A message of type T with non-default base members, then fill() for its own.
template <class T>
builder make(std::function<void(T&)> fill = [](T&) {}) {
    // fill is captured by value and each call makes a new message, so the case list can be built
    // once and used by several tests.
    return [fill] {
        auto m = std::make_unique<T>();
        // ttl 7 and source 6,1,2 differ from the defaults, so a load that skipped or misplaced a
        // base member shows up in the tokens.
        m->ttl = 7;
        m->source = exact_address(6, 1, 2);
        // Only request types get a dest. The check runs at compile time, so info types never name
        // a member they lack.
        if constexpr (std::is_base_of_v<msg_request, T>) m->dest = exact_address(4, 0, 3);
        fill(*m);
        return std::unique_ptr<message>(std::move(m));
    };
}

// Base tokens: ttl u7, then source as type u6, number u1, room i2 (type and number unsigned, room
// signed). A request adds dest u4 u0 i3.
const char* const kInfoHead = "u7 u6 u1 i2";
const char* const kRequestHead = "u7 u6 u1 i2 u4 u0 i3";

struct stored_case {
    builder build;
    // Empty for a type with no members of its own; the expected text is then the head alone.
    std::string own;  // the tokens of the type's own members
};

// Every type, its own members all away from their defaults and distinct where they can be.
const std::vector<stored_case>& stored_cases() {
    // Static, so every test that walks the cases sees the same list.
    static const std::vector<stored_case> cases = {
        {make<msg_ack>([](auto& m) { m.ok = true; }), "b1"},
        {make<msg_switch_register>([](auto& m) {
             m.module_address = exact_address(9, 3, -5);
             m.registering = true;
         }),
         "u9 u3 i-5 b1"},
        {make<msg_switch_subscribe>([](auto& m) {
             m.type_name = "21msg_logic_line_status";
             m.subscribe = true;
         }),
         "s'21msg_logic_line_status' b1"},
        {make<msg_switch_eavesdrop>([](auto& m) { m.begin = false; }), "b0"},
        {make<msg_switch_resync>(), ""},
        {make<msg_log_level>([](auto& m) { m.level = -3; }), "i-3"},
        {make<msg_log_msg>([](auto& m) {
             m.level = 7;
             m.ident = "Logic #0 Room 2";
             m.time = " 5-Jan-2026 10:00:00";
             m.text = "hello";
         }),
         "i7 s'Logic #0 Room 2' s' 5-Jan-2026 10:00:00' s'hello'"},
        {make<msg_usb_send_packet>([](auto& m) {
             // The explicit length 3 keeps the embedded zero byte, which the tokens show as \00.
             m.data = std::string("\x01\x00\xfe", 3);
             m.device_id = 8;
         }),
         "s'\\01\\00\\fe' i8"},
        {make<msg_usb_recv_packet>([](auto& m) {
             m.data = "ok";
             m.device_id = 4;
             m.error = 3;
         }),
         "s'ok' i4 i3"},
        {make<msg_usb_line_status>([](auto& m) {
             m.line_id = 2;
             m.ring_num = 3;
             m.ringing = true;
             m.loop_current = true;
             m.installed = true;
             m.off_hook = true;
             m.route = 6;
         }),
         "i2 i3 b1 b1 b1 b1 i6"},
        {make<msg_usb_dipswitch>([](auto& m) {
             m.dipswitch = 7;
             m.enabled = true;
         }),
         "i7 b1"},
        {make<msg_audio_ogm>([](auto& m) {
             m.slot = 3;
             m.copy_from_zero = true;
         }),
         "i3 b1"},
        {make<msg_audio_control>([](auto& m) {
             m.channel = 1;
             m.start = true;
             m.slot = -2;
             m.file = "prompt.raw";
         }),
         "i1 b1 i-2 s'prompt.raw'"},
        {make<msg_audio_record>([](auto& m) {
             m.start = true;
             m.slot = 5;
         }),
         "b1 i5"},
        {make<msg_audio_status>([](auto& m) {
             // Inserted as 5, 0, 2 but expected as 0, 2, 5: store() writes the busy channels in
             // ascending order.
             m.busy_channels = {5, 0, 2};
             m.num_channels = 4;
             m.recording = true;
             m.has_ogm = true;
         }),
         "seq3 [first i0 ] [ i2 ] [ i5 last] end i4 b1 b1"},
        {make<msg_logic_line_status>([](auto& m) {
             m.line_id = 4;
             m.location = 1;
             m.priority = true;
             m.locked = true;
             m.time = 1700000000;
             m.ring_num = 2;
             m.ignore_loop_current = true;
             m.priority_override = true;
             m.state = 8;
             m.utility = true;
         }),
         "i4 i1 b1 b1 i1700000000 i2 b1 b1 i8 b1"},
        {make<msg_logic_system_status>([](auto& m) {
             m.num_lines = 8;
             m.aa_enabled = true;
             m.aux_0 = true;
             m.aux_1 = true;
             m.busied_out = true;
         }),
         "i8 b1 b1 b1 b1"},
        // 192.168.0.1 and 10.77.0.9 in network byte order.
        {make<msg_logic_peer_list>([](auto& m) { m.peers = {0x0100a8c0, 0x09004d0a}; }),
         "u2 i16820416 i151014666"},
        {make<msg_control_surface_status>([](auto& m) {
             m.device_id = 8;
             m.device_type = 2;
             m.online = 1;
         }),
         "i8 i2 i1"},
        {make<msg_control_change_line_state>([](auto& m) {
             m.device_id = 4;
             m.device_type = 1;
             // 254 is SELECT_UNLOCKED_LINES, a group selector rather than a line number.
             m.line_id = 254;
             m.command = 3;
         }),
         "i4 i1 i254 i3"},
        {make<msg_control_change_line_flags>([](auto& m) {
             m.device_id = 2;
             m.device_type = 3;
             m.line_id = 5;
             m.flag = 1;
             m.state = true;
         }),
         "i2 i3 i5 i1 b1"},
        {make<msg_control_dial_dtmf>([](auto& m) {
             m.device_id = 1;
             m.device_type = 2;
             m.dtmf_code = 14;
         }),
         "i1 i2 i14"},
        {make<msg_control_audio_route>([](auto& m) {
             m.device_id = 8;
             m.device_type = 1;
             m.enable = true;
         }),
         "i8 i1 b1"},
        {make<msg_control_change_global_state>([](auto& m) {
             m.device_id = 4;
             m.device_type = 3;
             m.state = 2;
             m.enabled = true;
         }),
         "i4 i3 i2 b1"},
    };
    return cases;
}

struct catalogue_entry {
    const char* name;
    const std::type_info& type;
};

// Expanded from the same list of catalogue types, so each listed type gets an entry here.
const catalogue_entry kCatalogue[] = {
#define NUBRA_MESSAGE(name) {#name, typeid(name)},
#include "messaging/catalogue_types.inc"
#undef NUBRA_MESSAGE
};

TEST(Catalogue, EveryTypeIsRegisteredUnderItsName) {
    // Pins the catalogue at 24 types. A new type must also get a stored case, or the coverage
    // check at the end of the next test fails.
    ASSERT_EQ(std::size(kCatalogue), 24u);
    for (const catalogue_entry& e : kCatalogue) {
        // Creating by name must give exactly the listed type, not one of its bases.
        std::unique_ptr<base::loadable> made(base::master_factory::create(e.name));
        EXPECT_EQ(typeid(*made), e.type) << e.name;
        EXPECT_EQ(base::master_factory::class_name_of(e.type), e.name);
        // The subscription key is the ABI spelling: length digits, then the name.
        EXPECT_EQ(e.type.name(), std::to_string(std::strlen(e.name)) + e.name);
    }
}

TEST(Catalogue, StoreWritesMembersInOrderAndLoadGivesThemBack) {
    std::set<std::string> covered;
    for (const stored_case& c : stored_cases()) {
        const std::unique_ptr<message> m = c.build();
        const std::string name = m->class_name();
        SCOPED_TRACE(name);
        covered.insert(name);

        // Requests, responses included, start with the seven-token head; infos start with four
        // tokens.
        std::string expected = dynamic_cast<msg_request*>(m.get()) ? kRequestHead : kInfoHead;
        // Keeps a trailing space out of the expected text for a type with no members, such as
        // msg_switch_resync.
        if (!c.own.empty()) expected += " " + c.own;
        const std::string written = tokens(*m);
        EXPECT_EQ(written, expected);

        std::stringstream bytes;
        base::oarchive_def out(bytes);
        // Writing through the pointer puts the class name ahead of the body, so the read below
        // goes through the factory as a receiving program would.
        out << m.get();
        base::iarchive_def in(bytes);
        base::loadable* obj = nullptr;
        in >> obj;
        std::unique_ptr<base::loadable> owned(obj);
        // Nothing left over shows that load() consumed exactly what store() wrote.
        EXPECT_EQ(in.bytes_left(), 0u);
        const auto* back = dynamic_cast<message*>(obj);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(typeid(*back), typeid(*m));
        EXPECT_EQ(tokens(*back), written);
        EXPECT_EQ(printed(*back), printed(*m));

        // A call through a mixin handles the whole message.
        if (const auto* packet = dynamic_cast<const usb_packet*>(m.get())) {
            // Through the usb_packet base, store() must still write the whole message. It
            // therefore reaches the most derived override and not only the packet members.
            EXPECT_EQ(tokens(*packet), written);
            std::ostringstream os;
            packet->print(os);
            EXPECT_EQ(os.str(), printed(*m));
        }
        if (const auto* control = dynamic_cast<const msg_control_base*>(m.get())) {
            EXPECT_EQ(tokens(*control), written);
            std::ostringstream os;
            control->print(os);
            EXPECT_EQ(os.str(), printed(*m));
            // A fresh object of the same type is loaded through msg_control_base from a body
            // written without the class name. This checks that load() also reaches the full
            // override through the mixin.
            std::unique_ptr<base::loadable> fresh(base::master_factory::create(name));
            auto* target = dynamic_cast<msg_control_base*>(fresh.get());
            std::stringstream body;
            base::oarchive_def body_out(body);
            m->store(body_out);
            base::iarchive_def body_in(body);
            target->load(body_in);
            EXPECT_EQ(tokens(*dynamic_cast<message*>(fresh.get())), written);
        }
    }
    // Every catalogue name must have appeared in the stored cases.
    EXPECT_EQ(covered.size(), std::size(kCatalogue));
}

// A msg_log_level written value by value: ttl, source (type, number, room), dest, level.
struct raw_case {
    const char* name;
    uint64_t ttl;
    uint64_t source_type;
    int64_t source_room;
    int64_t level;
    bool loads;
};

// Each case puts one value at, or one step past, the edge of its range; every other value stays
// plain.
const raw_case kRanges[] = {
    {"plain values", 4, 6, -1, 7, true},
    {"int member at its maximum", 4, 6, -1, 2147483647, true},
    {"int member at its minimum", 4, 6, -1, -2147483648LL, true},
    {"int member one above", 4, 6, -1, 2147483648LL, false},
    {"int member one below", 4, 6, -1, -2147483649LL, false},
    {"ttl at its maximum", 4294967295u, 6, -1, 0, true},
    {"ttl one above", 4294967296u, 6, -1, 0, false},
    {"address type one above", 4, 4294967296u, -1, 0, false},
    {"room at its minimum", 4, 6, -2147483648LL, 0, true},
    {"room one above", 4, 6, 2147483648LL, 0, false},
    {"room one below", 4, 6, -2147483649LL, 0, false},
};

TEST(Catalogue, LoadChecksTheRangeOfEveryInteger) {
    for (const raw_case& c : kRanges) {
        SCOPED_TRACE(c.name);
        std::stringstream bytes;
        base::oarchive_def out(bytes);
        // Written by hand in the kinds load() expects: class name, ttl, source type, number and
        // room, dest type 1, number 0, room -1, then level.
        out.put_string("msg_log_level");
        out.put_u64(c.ttl);
        out.put_u64(c.source_type);
        out.put_u64(0);
        out.put_i64(c.source_room);
        out.put_u64(1);
        out.put_u64(0);
        out.put_i64(-1);
        out.put_i64(c.level);

        base::iarchive_def in(bytes);
        base::loadable* obj = nullptr;
        try {
            in >> obj;
        } catch (const base::bad_class&) {
            ADD_FAILURE() << "bad_class";
            continue;
        } catch (const base::except& e) {
            EXPECT_FALSE(c.loads) << e.what();
            // get_int and get_uint both fix this text and an empty detail.
            EXPECT_STREQ(e.what(), "serialization overflow");
            EXPECT_EQ(e.detail(), "");
            continue;
        }
        std::unique_ptr<base::loadable> owned(obj);
        ASSERT_TRUE(c.loads);
        const auto& m = dynamic_cast<const msg_log_level&>(*obj);
        EXPECT_EQ(m.ttl, c.ttl);
        EXPECT_EQ(m.source.room, c.source_room);
        EXPECT_EQ(m.level, c.level);
    }
}

// Writes the base members of an info, then body(), and loads that into target.
void load_info(message& target, const std::function<void(base::oarchive&)>& body) {
    // Writes the base members of an info, ttl 4 and source 0,0,-1, then the body the test
    // supplies.
    std::stringstream bytes;
    base::oarchive_def out(bytes);
    out.put_u64(4);
    out.put_u64(0);
    out.put_u64(0);
    out.put_i64(-1);
    body(out);
    base::iarchive_def in(bytes);
    target.load(in);
}

TEST(Catalogue, BusyChannelsLoadClearsAndKeepsWhatWasReadBeforeAFailure) {
    struct Case {
        const char* name;
        std::vector<int64_t> values;
        bool loads;
        std::set<int> expect;
    };
    // In the last case, 2147483648 fails after 5 was inserted, so the set is left as {5}.
    const Case cases[] = {
        {"count 0 empties the set", {}, true, {}},
        {"values are sorted", {7, 5}, true, {5, 7}},
        {"out of range third value", {5, 2147483648LL, 7}, false, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msg_audio_status m;
        // Starting from {9} shows that load() clears the set before reading; 9 never survives.
        m.busy_channels = {9};
        auto body = [&](base::oarchive& ar) {
            ar.begin_sequence(c.values.size());
            for (const int64_t v : c.values) ar.put_i64(v);
            // After the sequence come num_channels 2, recording false and has_ogm true. A true
            // has_ogm shows the read reached the last member.
            ar.put_i64(2);
            ar.put_bool(false);
            ar.put_bool(true);
        };
        if (c.loads) {
            load_info(m, body);
            EXPECT_TRUE(m.has_ogm);
        } else {
            EXPECT_THROW(load_info(m, body), base::except);
        }
        EXPECT_EQ(m.busy_channels, c.expect);
    }
}

TEST(Catalogue, PeerCountIsReadSigned) {
    struct Case {
        const char* name;
        uint64_t count;
        std::vector<int64_t> values;
        bool loads;
        std::vector<int> expect;
    };
    // The count is written unsigned but read as a signed int. All ones reads as -1 and loads an
    // empty list, 2^31 does not fit and throws, and a bad second peer leaves {3}.
    const Case cases[] = {
        {"two peers", 2, {1, -2}, true, {1, -2}},
        {"count 0", 0, {}, true, {}},
        {"count -1 as written unsigned", 0xFFFFFFFFFFFFFFFFull, {}, true, {}},
        {"count beyond an int", 2147483648u, {}, false, {}},
        {"peer out of range", 2, {3, 4294967296LL}, false, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msg_logic_peer_list m;
        // Starting from {99} shows the list is replaced, not appended to, even when the load
        // fails.
        m.peers = {99};
        auto body = [&](base::oarchive& ar) {
            ar.put_u64(c.count);
            for (const int64_t v : c.values) ar.put_i64(v);
        };
        if (c.loads) {
            load_info(m, body);
        } else {
            EXPECT_THROW(load_info(m, body), base::except);
        }
        EXPECT_EQ(m.peers, c.expect);
    }
}

// Sets only the members the ordering tests vary; the rest keep their defaults.
msg_logic_line_status line(bool override, int state, int time) {
    msg_logic_line_status s;
    s.priority_override = override;
    s.state = state;
    s.time = time;
    return s;
}

TEST(LineStatus, NextLineOrder) {
    struct Case {
        const char* name;
        msg_logic_line_status a, b;
        bool a_less, b_less;
    };
    // operator< checks override first, then state as a signed int, then time. For equal states the
    // older, smaller time counts as greater: state 4 at 200 is less than state 4 at 100.
    const Case cases[] = {
        {"same state: the older transition is greater", line(false, 4, 100), line(false, 4, 200), false, true},
        {"same state and time: neither is less", line(false, 4, 100), line(false, 4, 100), false, false},
        {"higher state is greater", line(false, 3, 100), line(false, 8, 100), true, false},
        {"state compares signed", line(false, -1, 0), line(false, 0, 0), true, false},
        {"override beats any state", line(true, 0, 900), line(false, 8, 0), false, true},
        {"both override: state decides", line(true, 5, 0), line(true, 4, 0), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.a_less) << c.name;
        EXPECT_EQ(c.b < c.a, c.b_less) << c.name;
    }
}

TEST(LineStatus, StateClass) {
    // Ringing (3) is class 1; hold, screened hold, auto attendant and handset (4..7) are class 2;
    // on air (8) is class 3; every other state is 0.
    const int expect[] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0};  // states 0..15
    for (int state = 0; state < 16; ++state) {
        EXPECT_EQ(line(false, state, 0).state_class(), expect[state]) << state;
    }
    // Values outside 0..15 fall into class 0 as well.
    EXPECT_EQ(line(false, -1, 0).state_class(), 0);
    EXPECT_EQ(line(false, 16, 0).state_class(), 0);
}

TEST(LineStatus, SetStateIsVirtualAndCopiesKeepEveryMember) {
    struct tracked : msg_logic_line_status {
        // The override is reached through a base reference below, which only works if set_state is
        // virtual in the base.
        void set_state(int s) override { state = s + 100; }
    };
    tracked t;
    msg_logic_line_status& base_ref = t;
    base_ref.set_state(4);
    EXPECT_EQ(t.state, 104);

    std::unique_ptr<message> full;
    for (const stored_case& c : stored_cases()) {
        std::unique_ptr<message> m = c.build();
        if (typeid(*m) == typeid(msg_logic_line_status)) full = std::move(m);
    }
    const auto& original = dynamic_cast<const msg_logic_line_status&>(*full);
    // The copy constructor must keep every member, compared here as store tokens.
    const msg_logic_line_status copy = original;
    EXPECT_EQ(tokens(copy), tokens(original));
}

TEST(ControlBase, DeviceBitIndex) {
    // For ids 2 and above the index is the position of the highest set bit: 6 gives 2 and 15 gives
    // 3. Ids of 1 or less, negatives included, give 0.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {4, 2}, {6, 2}, {8, 3}, {15, 3}, {-8, 0}};
    for (const auto& [device_id, index] : cases) {
        msg_control_audio_route m;
        m.device_id = device_id;
        EXPECT_EQ(m.device_bit_index(), index) << device_id;
    }
}

TEST(UsbLineStatus, ChangedLooksAtHardwareMembersOnly) {
    struct Case {
        const char* member;
        std::function<void(msg_usb_line_status&)> mutate;
        bool changed;
    };
    const Case cases[] = {
        {"ttl", [](auto& m) { m.ttl = 1; }, false},
        {"source", [](auto& m) { m.source = exact_address(4, 1, 5); }, false},
        {"line_id", [](auto& m) { m.line_id = 1; }, true},
        {"ring_num", [](auto& m) { m.ring_num = 1; }, true},
        {"ringing", [](auto& m) { m.ringing = true; }, true},
        {"loop_current", [](auto& m) { m.loop_current = true; }, true},
        {"installed", [](auto& m) { m.installed = true; }, true},
        {"off_hook", [](auto& m) { m.off_hook = true; }, true},
        {"route", [](auto& m) { m.route = 1; }, true},
    };
    for (const Case& c : cases) {
        // Each member is changed alone and checked both ways. Only hardware members count; ttl and
        // source do not.
        const msg_usb_line_status a;
        msg_usb_line_status b;
        c.mutate(b);
        EXPECT_EQ(a.changed(b), c.changed) << c.member;
        EXPECT_EQ(b.changed(a), c.changed) << c.member;
    }
}

TEST(AudioStatus, ChangedAndIsBusy) {
    struct Case {
        const char* name;
        std::function<void(msg_audio_status&)> mutate;
        bool changed;
    };
    const Case cases[] = {
        {"ttl", [](auto& m) { m.ttl = 1; }, false},
        {"same channels inserted in another order",
         [](auto& m) {
             // Same members inserted in another order must compare unchanged.
             m.busy_channels.clear();
             m.busy_channels.insert(2);
             m.busy_channels.insert(0);
         },
         false},
        {"one channel more", [](auto& m) { m.busy_channels.insert(3); }, true},
        {"another channel", [](auto& m) { m.busy_channels = {0, 3}; }, true},
        {"num_channels", [](auto& m) { m.num_channels = 2; }, true},
        {"recording", [](auto& m) { m.recording = true; }, true},
        {"has_ogm", [](auto& m) { m.has_ogm = true; }, true},
    };
    for (const Case& c : cases) {
        msg_audio_status a;
        a.busy_channels.insert(0);
        a.busy_channels.insert(2);
        // b starts as a copy of a, so each case differs from a in exactly one thing.
        msg_audio_status b = a;
        c.mutate(b);
        EXPECT_EQ(a.changed(b), c.changed) << c.name;
        EXPECT_EQ(b.changed(a), c.changed) << c.name;
    }

    msg_audio_status s;
    s.busy_channels = {0, 2};
    // Channel 2 is in the set and channel 1 is not.
    EXPECT_TRUE(s.is_busy(2));
    EXPECT_FALSE(s.is_busy(1));
}

}  // namespace
