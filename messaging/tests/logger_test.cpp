#include "messaging/logger.h"
#include "stderr_record.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

// 3 March 2009, 09:05:07 UTC (the tests run with TZ=UTC).
constexpr time_t kMarch3 = 1236071107;

class LoggerTest : public ::testing::Test {
protected:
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
    const Case cases[] = {
        {6, DEBUG, false}, {6, INFO, true}, {6, CRIT, true}, {7, DEBUG, true}, {1, CRIT, false}, {3, WARN, false},
    };
    for (const Case& c : cases) {
        err.str("");
        log.set_threshold(c.threshold);
        log << "x";
        log.flush(c.level);
        EXPECT_EQ(!err.str().empty(), c.emitted) << "threshold " << c.threshold << " level " << c.level;
    }
}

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
        EXPECT_FALSE(err.str().empty()) << "standard error comes first";
        published = std::to_string(level) + "|" + ident + "|" + time + "|" + text;
    });
    log << "hello";
    log.flush(WARN);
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
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.str().find(": nested\n"), std::string::npos);
}

TEST_F(LoggerTest, IdentReturnsToTheNameAfterEachLine) {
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
        log.set_error_stream(&std::cerr);
        log << "Registering module " << 42;
        log.flush(INFO);
    });
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record, " 3-Mar-2009 09:05:07 Logic #0 Room -1: Registering module 42\n");
}

}  // namespace
