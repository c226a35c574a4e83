#include "base/rate_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A flood of one kind, line after line on an injected clock: which lines are written and
// how many each says were held back before it.
TEST(RateLimit, WritesTheFirstLineThenOneASecondWithTheCountHeldBack) {
    struct Step {
        int64_t at_ms;
        const char* kind;
        bool written;
        unsigned long held_back;  // when written
    };
    const Step steps[] = {
        {5000, "junk", true, 0},    // the first line of a kind is always written
        {5001, "junk", false, 0},   //
        {5999, "junk", false, 0},   //
        {5500, "other", true, 0},   // kinds are limited apart
        {6000, "junk", true, 2},    // a second after the last written one
        {6999, "junk", false, 0},   //
        {9000, "junk", true, 1},    //
        {20000, "junk", true, 0},   // nothing held back since
        {20000, "other", true, 0},  //
    };
    int64_t now = 0;
    base::rate_limit limit([&] { return now; });
    for (const Step& s : steps) {
        now = s.at_ms;
        unsigned long held_back = 12345;
        EXPECT_EQ(limit.allow(s.kind, held_back), s.written) << s.kind << " at " << s.at_ms;
        if (s.written) {
            EXPECT_EQ(held_back, s.held_back) << s.kind << " at " << s.at_ms;
        }
    }
}

TEST(RateLimit, HeldBackNote) {
    EXPECT_EQ(base::rate_limit::held_back_note(0), "");
    EXPECT_EQ(base::rate_limit::held_back_note(3), " (3 similar lines held back)");
}

}  // namespace
