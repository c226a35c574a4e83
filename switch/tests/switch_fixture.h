// The fixture of the switch's end-to-end tests: a real hubrik in the test process's
// private namespaces, on the default port, with a PATH that holds only the stand-in
// modules the test installs. The fixture owns the switch (killed when the test ends,
// taking the stand-ins with it) and the temporary directory.
#pragma once

#include "tests/harness/e2e.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

class SwitchE2E : public ::testing::Test {
protected:
    void SetUp() override { e2e::enter_private_namespaces(); }

    // Starts hubrik with the options, PATH holding only the stand-ins, and waits until it
    // listens on the default port.
    void start_switch(const std::vector<std::string>& args) {
        hub = e2e::start_switch(tmp.file("hubrik.err"), args, {{"PATH", modules.dir()}});
    }

    // The first supervision runs right after the first wait returns; SIGUSR1 ends
    // that wait at once instead of after the 5-second period.
    void first_round() { hub->signal(SIGUSR1); }

    // The switch's standard error: its log.
    std::string log() const { return hub->stderr_text(); }

    e2e::temp_dir tmp;
    e2e::module_path modules{tmp.file("bin")};
    std::unique_ptr<e2e::process> hub;
};
