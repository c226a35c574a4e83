// The harness's own promises that later daemon tests build on: fixed directories can be
// covered without touching the host, and a covered directory shows the test's files.
#include "tests/harness/e2e.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

namespace {

// The overlay covers /var only inside the private mount namespace, so the new file lands under
// tmp's var/upper while the host's /var stays as it was.
TEST(Harness, OverlayKeepsChangesInScratch) {
    e2e::enter_private_namespaces();
    e2e::temp_dir tmp;
    e2e::overlay_over("/var", tmp.file("var"));
    std::filesystem::create_directories("/var/cfg");
    e2e::write_file("/var/cfg/rc.app", "CONFIG_LINE1=2\n");
    EXPECT_EQ(e2e::read_file(tmp.file("var/upper/cfg/rc.app")), "CONFIG_LINE1=2\n");
}

// After the bind, /mnt shows tmp's contents, so a file written in tmp reads back through /mnt.
TEST(Harness, BindShowsTheTestsDirectory) {
    e2e::enter_private_namespaces();
    e2e::temp_dir tmp;
    e2e::write_file(tmp.file("current"), "3");
    e2e::bind_over(tmp.path(), "/mnt");
    EXPECT_EQ(e2e::read_file("/mnt/current"), "3");
}

TEST(Harness, ProcessStderrAndExitStatus) {
    e2e::temp_dir tmp;
    // The script takes WORD from the environment set through launch.env, then exits with status 3.
    e2e::write_file(tmp.file("say"), "#!/bin/sh\necho \"said $WORD\" >&2\nexit 3\n", 0755);
    e2e::launch how;
    how.program = tmp.file("say");
    how.env = {{"WORD", "hello"}};
    e2e::process p(how);
    // Waiting for the text first shows that the output reached the stderr file; WEXITSTATUS then
    // takes 3 out of the raw wait status.
    EXPECT_TRUE(p.wait_stderr("said hello"));
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

struct report_case {
    const char* name;
    std::string stderr_text;
    std::string report;  // what sanitizer_report finds
};

// Each expected report starts at the beginning of the mark's line and runs to the end of the text.
// "first of two" takes the earliest mark in the text, not the earliest in the list of marks.
const report_case kReports[] = {
    {"clean", "Switch #0 Room -1: Registering module Logic #0 Room -1\n", ""},
    {"address", "start\n==12==ERROR: AddressSanitizer: heap-use-after-free\n#0 0x1\n",
     "==12==ERROR: AddressSanitizer: heap-use-after-free\n#0 0x1\n"},
    {"leak", "==7==ERROR: LeakSanitizer: detected memory leaks\n", "==7==ERROR: LeakSanitizer: detected memory leaks\n"},
    {"undefined", "a\nx.cpp:3:5: runtime error: signed integer overflow\nb\n",
     "x.cpp:3:5: runtime error: signed integer overflow\nb\n"},
    {"first of two", "x.cpp:1:1: runtime error: one\n==1==ERROR: LeakSanitizer: two\n",
     "x.cpp:1:1: runtime error: one\n==1==ERROR: LeakSanitizer: two\n"},
};

TEST(Harness, SanitizerReportFound) {
    for (const report_case& c : kReports) EXPECT_EQ(e2e::sanitizer_report(c.stderr_text), c.report) << c.name;
}

// A program of the test whose standard error holds a report fails the test when it goes.
TEST(Harness, SanitizerReportFailsTheTest) {
    e2e::temp_dir tmp;
    e2e::write_file(tmp.file("bad"), "#!/bin/sh\necho '==9==ERROR: AddressSanitizer: SEGV' >&2\n", 0755);
    // The process is destroyed at the end of the block, so its destructor's ADD_FAILURE falls
    // inside EXPECT_NONFATAL_FAILURE, which checks that the failure message holds the mark.
    EXPECT_NONFATAL_FAILURE(
        {
            e2e::launch how;
            how.program = tmp.file("bad");
            e2e::process p(how);
            p.wait_exit();
        },
        "ERROR: AddressSanitizer: SEGV");
}

// A program is stopped with SIGTERM; one that ignores it gets SIGKILL after the grace.
TEST(Harness, StopTermsThenKills) {
    e2e::temp_dir tmp;
    // "up" is printed after the trap is set, so waiting for it makes sure SIGTERM meets the trap
    // and the script exits 4.
    e2e::write_file(tmp.file("polite"), "#!/bin/sh\ntrap 'echo bye >&2; exit 4' TERM\necho up >&2\nwhile :; do sleep 1; done\n", 0755);
    // A signal that is ignored stays ignored across exec, so sleep ignores SIGTERM too.
    e2e::write_file(tmp.file("deaf"), "#!/bin/sh\ntrap '' TERM\necho up >&2\nexec sleep 1000\n", 0755);
    e2e::launch how;
    how.program = tmp.file("polite");
    e2e::process polite(how);
    ASSERT_TRUE(polite.wait_stderr("up"));
    const auto status = polite.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 4) << *status;

    how.program = tmp.file("deaf");
    e2e::process deaf(how);
    ASSERT_TRUE(deaf.wait_stderr("up"));
    // A grace of 200 ms keeps the test short; the SIGKILL then shows in the status through
    // WTERMSIG.
    const auto killed = deaf.stop(std::chrono::milliseconds(200));
    ASSERT_TRUE(killed.has_value());
    EXPECT_TRUE(WIFSIGNALED(*killed) && WTERMSIG(*killed) == SIGKILL) << *killed;
}

}  // namespace
