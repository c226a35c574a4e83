// Pruning the dumps on the flash card: the newest by modification time stay, whatever
// their names say.
#include "gateway/usb_error_dump.h"
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One pruning scenario: the dumps created, oldest first, and the names expected to remain
// afterwards.
struct dump_case {
    const char* what;
    std::vector<std::string> oldest_first;  // names, each a minute newer than the one before
    // A set, so the order in which the directory lists the names does not matter.
    std::set<std::string> kept;
};

// Bare file names, so the result can be compared directly with a case's kept set.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(UsbErrorDump, PruningKeepsTheNewestByModificationTime) {
    const dump_case cases[] = {
        {"ten dumps: the two oldest go",
         {"01010000.00", "01010001.00", "01010002.00", "01010003.00", "01010004.00", "01010005.00", "01010006.00",
          "01010007.00", "01010008.00", "01010009.00"},
         {"01010002.00", "01010003.00", "01010004.00", "01010005.00", "01010006.00", "01010007.00", "01010008.00",
          "01010009.00"}},
        {"across a new year the names sort the other way",
         {"12312358.00", "12312359.00", "01010000.00", "01010001.00", "01010002.00", "01010003.00", "01010004.00",
          "01010005.00", "01010006.00"},
         {"12312359.00", "01010000.00", "01010001.00", "01010002.00", "01010003.00", "01010004.00", "01010005.00",
          "01010006.00"}},
        {"fewer than eight: none goes",
         {"06150000.00", "01010000.00", "03030000.00"},
         {"06150000.00", "01010000.00", "03030000.00"}},
    };
    for (const dump_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so no dump from an earlier case is counted.
        e2e::temp_dir dir;
        // Starting an hour back keeps every time in the past; with ten names the newest is 51
        // minutes old.
        auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const std::string& name : c.oldest_first) {
            e2e::write_file(dir.file(name), "dump\n");
            // Set after the write, since the write alone would stamp each file with the current
            // time.
            fs::last_write_time(dir.file(name), when);
            when += std::chrono::minutes(1);
        }
        // In each case the expected set is the eight newest dumps, or all of them when there are
        // fewer.
        prune_dumps(dir.path());
        EXPECT_EQ(names_in(dir.path()), c.kept);
    }
}

}  // namespace
