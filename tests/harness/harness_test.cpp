// The harness's own promises that later daemon tests build on: fixed directories can be
// covered without touching the host, and a covered directory shows the test's files.
#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

namespace {

TEST(Harness, OverlayKeepsChangesInScratch) {
    e2e::enter_private_namespaces();
    e2e::temp_dir tmp;
    e2e::overlay_over("/var", tmp.file("var"));
    std::filesystem::create_directories("/var/cfg");
    e2e::write_file("/var/cfg/rc.app", "CONFIG_LINE1=2\n");
    EXPECT_EQ(e2e::read_file(tmp.file("var/upper/cfg/rc.app")), "CONFIG_LINE1=2\n");
}

TEST(Harness, BindShowsTheTestsDirectory) {
    e2e::enter_private_namespaces();
    e2e::temp_dir tmp;
    e2e::write_file(tmp.file("current"), "3");
    e2e::bind_over(tmp.path(), "/mnt");
    EXPECT_EQ(e2e::read_file("/mnt/current"), "3");
}

TEST(Harness, ProcessStderrAndExitStatus) {
    e2e::temp_dir tmp;
    e2e::write_file(tmp.file("say"), "#!/bin/sh\necho \"said $WORD\" >&2\nexit 3\n", 0755);
    e2e::launch how;
    how.program = tmp.file("say");
    how.env = {{"WORD", "hello"}};
    e2e::process p(how);
    EXPECT_TRUE(p.wait_stderr("said hello"));
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 3);
}

}  // namespace
