/*
 * Tests the logger through a fixture that sends its error stream to a string and fixes its clock
 * and name, so each emitted line can be compared whole. Text gathered with << leaves on
 * flush(level), which applies the threshold, writes to the error stream, then hands the same line
 * to any publisher. The flush_limited and write_error_limited calls add a per-kind once-a-second
 * limit that runs on a separate millisecond clock, set per test.
 */
#include "messaging/logger.h"
#include "stderr_record.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>
#include <stdexcept>

namespace {

// Counts newline characters only, so "a\nb" gives 1: a last line without a newline is not counted.
size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// 3 March 2009, 09:05:07 UTC (the tests run with TZ=UTC).
constexpr time_t kMarch3 = 1236071107;

class LoggerTest : public ::testing::Test {
protected:
    // Expected lines start with " 3-Mar-2009 09:05:07", which holds only because the clock is
    // fixed and the tests run under UTC.
    void SetUp() override {
        log.set_error_stream(&err);
        log.set_clock([] { return kMarch3; });
        log.set_name("Logic #0 Room -1");
    }
    logger log;
    std::ostringstream err;
};

TEST_F(LoggerTest, StandardErrorLineHasTimeIdentAndText) {
    log << "Registering module " << 42;
    log.flush(INFO);
    EXPECT_EQ(err.str(), " 3-Mar-2009 09:05:07 Logic #0 Room -1: Registering module 42\n");
}

TEST_F(LoggerTest, AFailedWriteToStandardErrorDoesNotSilenceLaterLines) {
    err.setstate(std::ios::badbit);  // as after a write interrupted by a signal
    log << "after";
    log.flush(ERROR);
    EXPECT_EQ(err.str(), " 3-Mar-2009 09:05:07 Logic #0 Room -1: after\n");
}

TEST_F(LoggerTest, ThresholdDecidesWhatIsEmitted) {
    struct Case {
        int threshold;
        int level;
        bool emitted;
    };
    // A level is emitted when its number is at most the threshold: WARN is 4 (see the publisher
    // test), so threshold 3 drops it, and threshold 6 emits INFO but not DEBUG while 7 emits
    // DEBUG.
    const Case cases[] = {
        {6, DEBUG, false}, {6, INFO, true}, {6, CRIT, true}, {7, DEBUG, true}, {1, CRIT, false}, {3, WARN, false},
    };
    for (const Case& c : cases) {
        // Cleared each case so emptiness reflects only this case's flush.
        err.str("");
        log.set_threshold(c.threshold);
        log << "x";
        log.flush(c.level);
        EXPECT_EQ(!err.str().empty(), c.emitted) << "threshold " << c.threshold << " level " << c.level;
    }
}

// With no threshold set, DEBUG is not emitted; if flush kept the unemitted text, the next line
// would read "hiddenshown".
TEST_F(LoggerTest, SuppressedTextIsStillConsumed) {
    log << "hidden";
    log.flush(DEBUG);
    log << "shown";
    log.flush(INFO);
    EXPECT_EQ(err.str().find("hidden"), std::string::npos);
    EXPECT_NE(err.str().find(": shown\n"), std::string::npos);
}

TEST_F(LoggerTest, PercentSignsPassUnchanged) {
    log << "100% %s %n";
    log.flush(INFO);
    EXPECT_NE(err.str().find(": 100% %s %n\n"), std::string::npos);
}

TEST_F(LoggerTest, PublisherGetsTheLineAfterTheLocalSinks) {
    std::string published;
    log.set_publisher([&](int level, const std::string& ident, const std::string& time, const std::string& text) {
        // Runs inside the publisher, so it proves the error stream was written before publishing.
        EXPECT_FALSE(err.str().empty()) << "standard error comes first";
        published = std::to_string(level) + "|" + ident + "|" + time + "|" + text;
    });
    log << "hello";
    log.flush(WARN);
    // The time handed to the publisher keeps the leading space it has in the error line.
    EXPECT_EQ(published, "4|Logic #0 Room -1| 3-Mar-2009 09:05:07|hello");
}

TEST_F(LoggerTest, FailedPublishNeitherLosesTheLineNorThrows) {
    log.set_publisher([](int, const std::string&, const std::string&, const std::string&) {
        throw std::runtime_error("link broken");
    });
    log << "kept";
    EXPECT_NO_THROW(log.flush(ERROR));
    EXPECT_NE(err.str().find(": kept\n"), std::string::npos);
}

TEST_F(LoggerTest, LineLoggedWhilePublishingDoesNotRecurse) {
    int calls = 0;
    log.set_publisher([&](int, const std::string&, const std::string&, const std::string&) {
        ++calls;
        log << "nested";
        log.flush(INFO);
    });
    log << "outer";
    log.flush(INFO);
    // The nested line reaches the error stream, but a publish in progress is not re-entered.
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.str().find(": nested\n"), std::string::npos);
}

TEST_F(LoggerTest, IdentReturnsToTheNameAfterEachLine) {
    // The ident lasts one line; the next flush returns to the name.
    log.set_ident("temporary");
    log << "one";
    log.flush(INFO);
    log << "two";
    log.flush(INFO);
    EXPECT_NE(err.str().find("temporary: one"), std::string::npos);
    EXPECT_NE(err.str().find("Logic #0 Room -1: two"), std::string::npos);
}

// Daemons share the switch's standard error: a line must leave in one write().
TEST_F(LoggerTest, StandardErrorLineLeavesInOneWrite) {
    const std::string record = first_stderr_record([&] {
        // Set inside the lambda so the write happens while the record is being captured.
        log.set_error_stream(&std::cerr);
        log << "Registering module " << 42;
        log.flush(INFO);
    });
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record, " 3-Mar-2009 09:05:07 Logic #0 Room -1: Registering module 42\n");
}

// A flood of one kind writes its first line whole, then one a second that counts the
// lines held back; other kinds and plain lines are not held back by it.
TEST_F(LoggerTest, LimitedLinesGoOutOnceASecondWithTheCountHeldBack) {
    // Telco lines at 0, 300, 600, 900 and 1200 ms: the first goes out, the next three are held,
    // and the one at 1200 is over a second after 0, so it goes out carrying the count 3. The
    // "closed" kind has its own limit, so its first line goes out.
    int64_t now_ms = 0;
    log.set_limit_clock([&] { return now_ms; });
    std::vector<std::string> published;
    log.set_publisher([&](int, const std::string&, const std::string&, const std::string& text) {
        published.push_back(text);
    });
    for (int i = 0; i < 5; ++i) {
        log << "RX invalid telco packet";
        log.flush_limited(ERROR, "telco");
        log << "plain " << i;
        log.flush(INFO);
        now_ms += 300;
    }
    log << "Client 10.0.0.9 closed";
    log.flush_limited(INFO, "closed");
    const std::vector<std::string> expected = {
        "RX invalid telco packet", "plain 0", "plain 1", "plain 2", "plain 3",
        "RX invalid telco packet (3 similar lines held back)", "plain 4", "Client 10.0.0.9 closed",
    };
    EXPECT_EQ(published, expected);
    // Held-back lines are not written to standard error either: both sinks see the same eight
    // lines.
    EXPECT_EQ(count_lines(err.str()), expected.size());
}

TEST_F(LoggerTest, LimitedStandardErrorReportKeepsItsDumpInOneLine) {
    int64_t now_ms = 0;
    log.set_limit_clock([&] { return now_ms; });
    log.write_error_limited("multiple", "GOT MULTIPLE RESPONSES", "0000: 00 01\n");
    log.write_error_limited("multiple", "GOT MULTIPLE RESPONSES", "0000: 00 02\n");
    // Exactly 1000 ms after the first line is enough for the next to go out.
    now_ms = 1000;
    log.write_error_limited("multiple", "GOT MULTIPLE RESPONSES", "0000: 00 03\n");
    // The dump follows its header in the same record, held back or not.
    EXPECT_EQ(err.str(),
              "GOT MULTIPLE RESPONSES\n0000: 00 01\n"
              "GOT MULTIPLE RESPONSES (1 similar lines held back)\n0000: 00 03\n");
}

}  // namespace
