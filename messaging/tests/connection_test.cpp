#include "messaging/connection.h"

#include "base/dump_hex.h"
#include "base/except.h"
#include "bus_fixture.h"
#include "messaging/catalogue.h"
#include "messaging/logger.h"
#include "stderr_record.h"
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

msg_log_level level_message(int level) {
    msg_log_level m;
    m.level = level;
    m.source = address(6, 0, -1);
    m.dest = address(1, 0, -1);
    return m;
}

// What a receiving link makes of a sequence of reads.
enum class Expect { Nothing, Messages, Drop };

struct FrameCase {
    const char* name;
    std::vector<std::string> reads;
    Expect expect;
    int messages;     // taken after the last read
    int unknown;      // bad_class raised on the way
};

std::vector<FrameCase> frame_cases() {
    const std::string good = frame_of(level_message(7));
    std::string unknown_payload;
    {
        // A payload naming a class nobody registered.
        const std::string name = "msg_nobody";
        unknown_payload = le32(static_cast<uint32_t>(name.size())) + name;
    }
    const std::string truncated = frame(encode_message(level_message(7)).substr(0, 20));
    return {
        {"length 0 breaks the link", {le32(0) + le32(1)}, Expect::Drop, 0, 0},
        {"length 7 breaks the link", {le32(7) + le32(1) + "x"}, Expect::Drop, 0, 0},
        {"length 8 is an empty payload, which is damaged", {le32(8) + le32(1)}, Expect::Drop, 0, 0},
        {"fewer than four bytes wait", {std::string("\x30\x00", 2)}, Expect::Nothing, 0, 0},
        {"a frame split over two reads", {good.substr(0, 13), good.substr(13)}, Expect::Messages, 1, 0},
        {"three frames in one read", {good + good + good}, Expect::Messages, 3, 0},
        {"an unknown class, then a good frame", {frame(unknown_payload) + good}, Expect::Messages, 1, 1},
        {"a truncated payload breaks the link", {truncated}, Expect::Drop, 0, 0},
        {"a length over the limit breaks the link", {le32(0x200000) + le32(1)}, Expect::Drop, 0, 0},
        // Reading stops once the buffer passes the limit: a longer frame could never complete.
        {"a length one past the buffer limit breaks the link", {le32(connection::kBufferLimit + 1) + le32(1)},
         Expect::Drop, 0, 0},
        {"a length at the buffer limit waits for its bytes", {le32(connection::kBufferLimit) + le32(1)},
         Expect::Nothing, 0, 0},
    };
}

TEST(ConnectionTest, FrameExtraction) {
    for (const FrameCase& c : frame_cases()) {
        auto sp = socket_pair();
        connection link(sp.first);
        std::unique_ptr<base::sockbuf> peer(sp.second);
        int messages = 0, unknown = 0;
        bool dropped = false;
        for (const std::string& bytes : c.reads) {
            peer->stream().send(bytes);
            ASSERT_TRUE(readable(link.fd())) << c.name;
            link.receive();
            try {
                for (;;) {
                    try {
                        std::unique_ptr<message> m(link.next_message());
                        if (!m) break;
                        ++messages;
                    } catch (const base::bad_class&) {
                        ++unknown;
                    }
                }
            } catch (const std::exception&) {
                dropped = true;
            }
        }
        EXPECT_EQ(dropped, c.expect == Expect::Drop) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_EQ(unknown, c.unknown) << c.name;
    }
}

// What a link writes for the messages, read from the other end of a socket pair until
// at least `want` bytes have come.
std::string written(const std::vector<const message*>& messages, size_t want) {
    auto sp = socket_pair();
    connection link(sp.first);
    std::unique_ptr<base::sockbuf> peer(sp.second);
    for (const message* m : messages) link.send(*m);
    link.flush();
    std::string got;
    while (got.size() < want && readable(peer->fd())) got += peer->stream().recv(9000);
    return got;
}

TEST(ConnectionTest, FrameHeaderCarriesLengthAndSequence) {
    msg_switch_resync resync;
    resync.source = address(6, 0, -1);
    const msg_log_level level = level_message(3);
    const std::string payload = encode_message(resync);
    const std::string got = written({&resync, &level}, payload.size() + 8 + 8);
    ASSERT_GE(got.size(), 16u);
    EXPECT_EQ(got.substr(0, 4), le32(static_cast<uint32_t>(payload.size() + 8)));
    EXPECT_EQ(got.substr(4, 4), le32(1));
    EXPECT_EQ(got.substr(8, payload.size()), payload);
    EXPECT_EQ(got.substr(payload.size() + 12, 4), le32(2)) << "the second frame takes sequence 2";
}

// The worked example beside the frame format, byte for byte.
TEST(ConnectionTest, DocumentedFrameExample) {
    msg_switch_resync resync;
    resync.source = address(6, 0, -1);
    const std::string got = written({&resync}, 61);
    const std::string example = base::bytes_of_hex(
        "3d000000 01000000"
        "11000000 6d73675f7377697463685f726573796e63"
        "04000000 00000000"
        "06000000 00000000  00000000 00000000  ffffffff ffffffff");
    EXPECT_EQ(example.size(), 61u);
    EXPECT_EQ(got, example);
    std::unique_ptr<message> back(decode_message(example.substr(8)));
    EXPECT_EQ(back->class_name(), std::string("msg_switch_resync"));
}

// The receiver drops a link whose frame is longer than its limit; such a frame is never
// sent, and the link stays usable.
TEST(ConnectionTest, FrameLongerThanThePeerCanTakeIsNotSent) {
    struct Case {
        size_t frame_size;
        bool sent;
    };
    const Case cases[] = {{connection::kBufferLimit, true}, {connection::kBufferLimit + 1, false}};
    for (const Case& c : cases) {
        auto sp = socket_pair();
        connection link(sp.first);
        std::unique_ptr<base::sockbuf> peer(sp.second);
        msg_log_msg line;
        const size_t overhead = frame_of(line).size();
        line.text = std::string(c.frame_size - overhead, 'x');
        ASSERT_EQ(frame_of(line).size(), c.frame_size);
        link.send(line);
        EXPECT_EQ(link.pending_send(), c.sent ? c.frame_size : 0) << c.frame_size;
    }
}

// Daemons share the switch's standard error: the link's own lines, like log lines, leave
// in one write().
TEST(ConnectionTest, BufferFullLineLeavesInOneWrite) {
    g_log.reset_limit_clock();  // a fresh limit: an earlier test's line must not hold this one back
    connection link(new base::sockbuf(4096));  // no socket: the frame is only appended
    const std::string record =
        first_stderr_record([&] { link.append_frame(1, std::string(connection::kBufferLimit, 'x')); });
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record, "MESSAGE SEND BUFFER FULL!\n");
}

// A burst of messages for a link that does not read (or a peer that floods this one)
// fills a buffer for every further frame or read: each kind of line goes out at most
// once a second, with the count held back, and only to standard error, never to the bus
// (whose link may be the one that is full).
TEST(ConnectionTest, BufferFullLinesAreLimitedPerKind) {
    int64_t now = 1000000;
    std::ostringstream err;
    int published = 0;
    g_log.set_limit_clock([&now] { return now; });
    g_log.set_error_stream(&err);
    g_log.set_publisher([&published](int, const std::string&, const std::string&, const std::string&) { ++published; });

    connection link(new base::sockbuf(4096));  // no socket: frames are only appended
    link.append_frame(1, std::string(connection::kBufferLimit - 8, 'x'));
    link.append_frame(2, "y");  // the buffer is now over the limit
    link.feed(std::string(connection::kBufferLimit + 1, 'z'));
    for (int second = 0; second < 2; ++second) {
        for (int i = 0; i < 5; ++i) {
            link.append_frame(3, "y");
            link.receive();
        }
        now += 1001;
    }
    g_log.set_publisher(nullptr);
    g_log.set_error_stream(&std::cerr);
    g_log.reset_limit_clock();

    const std::string text = err.str();
    EXPECT_EQ(e2e::count_of(text, "\n"), 4) << text;
    EXPECT_EQ(e2e::count_of(text, "MESSAGE SEND BUFFER FULL!\n"), 1) << text;
    EXPECT_EQ(e2e::count_of(text, "MESSAGE SEND BUFFER FULL! (4 similar lines held back)\n"), 1) << text;
    EXPECT_EQ(e2e::count_of(text, "MESSAGE RECV BUFFER FULL!\n"), 1) << text;
    EXPECT_EQ(e2e::count_of(text, "MESSAGE RECV BUFFER FULL! (4 similar lines held back)\n"), 1) << text;
    EXPECT_EQ(published, 0);
}

TEST(ConnectionTest, AcknowledgementsAreSwallowed) {
    auto sp = socket_pair();
    connection link(sp.first);
    std::unique_ptr<base::sockbuf> peer(sp.second);
    msg_ack ack;
    peer->stream().send(frame_of(ack) + frame_of(level_message(2)));
    ASSERT_TRUE(readable(link.fd()));
    link.receive();
    std::unique_ptr<message> m(link.next_message());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->class_name(), "msg_log_level");
    EXPECT_EQ(link.next_message(), nullptr);
}

// A full socket takes part of the buffer; the rest must follow exactly once.
TEST(ConnectionTest, PartialWritesNeverRepeatBytes) {
    auto sp = socket_pair();
    const int small = 4096;
    ::setsockopt(sp.first->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    connection link(sp.first);
    link.stream().blocking(false);
    std::unique_ptr<base::sockbuf> peer(sp.second);

    msg_log_msg big;
    big.source = address(6, 0, -1);
    big.text = std::string(3000, 'x');
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        big.level = i;
        link.send(big);
    }
    std::string received;
    while (link.wants_write()) {
        link.flush();
        while (readable(peer->fd(), 0)) received += peer->stream().recv(65536);
    }
    while (readable(peer->fd(), 100)) received += peer->stream().recv(65536);

    connection reader(new base::sockbuf(4096));
    reader.feed(received);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<message> m(reader.next_message());
        ASSERT_TRUE(m) << "frame " << i;
        EXPECT_EQ(static_cast<msg_log_msg*>(m.get())->level, i);
    }
    EXPECT_EQ(reader.next_message(), nullptr);
}

TEST(ConnectionTest, EndOfStreamRaises) {
    auto sp = socket_pair();
    connection link(sp.first);
    delete sp.second;
    ASSERT_TRUE(readable(link.fd()));
    EXPECT_THROW(link.receive(), base::except);
}

}  // namespace

namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The switch forks the modules: no socket of ours may leak into them.
TEST(SocketTest, EverySocketIsCloseOnExec) {
    base::socket_stream listener;
    base::socket_address target;
    target.set_address("127.0.0.1", listen_on_loopback(listener));
    base::socket_stream client;
    client.open(target);
    client.connect();
    base::socket_stream accepted;
    listener.accept(accepted);

    EXPECT_TRUE(close_on_exec(listener.fd()));
    EXPECT_TRUE(close_on_exec(client.fd()));
    EXPECT_TRUE(close_on_exec(accepted.fd()));
}

// A switch that ends while its module links are still open must be able to listen on the
// same port again at once.
TEST(SocketTest, ListenerCanRebindWhileOldLinksRemain) {
    auto first = std::make_unique<base::socket_stream>();
    base::socket_address same;
    same.set_address("127.0.0.1", listen_on_loopback(*first));
    base::socket_stream client;
    client.open(same);
    client.connect();
    base::socket_stream accepted;
    first->accept(accepted);
    first.reset();  // the old switch's listener goes; its link stays

    base::socket_stream second;
    second.open(same);
    EXPECT_NO_THROW(second.listen(4));
}

// With SIGPIPE at its default, a send to a closed peer must raise, not kill the process.
TEST(SocketTest, SendToClosedPeerRaisesInsteadOfSignalling) {
    struct sigaction old;
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
    auto sp = socket_pair();
    connection link(sp.first);
    delete sp.second;
    msg_switch_resync resync;
    link.send(resync);
    EXPECT_THROW(link.flush(), base::except);
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
