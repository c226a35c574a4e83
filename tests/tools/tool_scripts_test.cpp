// The developer commands as a developer calls them: tools/test, tools/sim, tools/run and
// tools/screenshot answer -h and --help with their usage and do nothing else, tools/sim
// help passes to a simulator that runs, and tools/screenshot works from a checkout under
// /tmp, called by a relative or an absolute path, and beside a unit that tools/run runs
// from the same tree. Each script runs from a copy in a scratch tree where the commands it
// calls (install-deps, build, ctest, xvfb-run) are stand-ins that record their calls, so
// nothing is installed, built or displayed; only the screenshot beside a running unit runs
// this build's programs and a virtual display for real.
#include "tests/harness/e2e.h"
#include "tools/simulators/device_rig.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct outcome {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// A scratch checkout: copies of scripts of tools/, stand-ins beside them.
class scratch_tree {
public:
    const std::string& top() const { return m_tmp.path(); }
    std::string path(const std::string& name) const { return m_tmp.file(name); }

    // A script of tools/, or a folder of them.
    void copy_script(const std::string& name) {
        const std::filesystem::path to = path("tools/" + name);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy(std::string(NUBRA_SOURCE_DIR) + "/tools/" + name, to,
                              std::filesystem::copy_options::recursive);
    }
    // An executable that appends its name and arguments, one a line, to calls, then runs body.
    void stand_in(const std::string& name, const std::string& body = "") {
        const std::filesystem::path at = path(name);
        std::filesystem::create_directories(at.parent_path());
        e2e::write_file(at.string(),
                        "#!/bin/sh\nprintf '%s\\n' \"" + at.filename().string() + "\" \"$@\" >> '" + path("calls") +
                            "'\n" + body + "\n",
                        0755);
    }
    std::string calls() const { return e2e::read_file(path("calls")); }

    // Runs the program with the arguments from the directory `from` and waits for its end.
    outcome run(const std::string& from, const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, e2e::milliseconds timeout = e2e::kWait) const {
        e2e::launch how;
        how.program = "/bin/sh";
        how.args = {"-c", "cd \"$0\" && exec \"$@\"", from, program};
        how.args.insert(how.args.end(), args.begin(), args.end());
        how.env = env;
        how.stdout_path = path("out");
        how.stderr_path = path("err");
        std::filesystem::remove(how.stdout_path);
        std::filesystem::remove(how.stderr_path);
        e2e::process p(how);
        const auto status = p.wait_exit(timeout);
        outcome o;
        if (status && WIFEXITED(*status)) o.status = WEXITSTATUS(*status);
        o.out = e2e::read_file(how.stdout_path);
        o.err = e2e::read_file(how.stderr_path);
        return o;
    }

    // PATH with the tree's stand-ins first.
    std::string path_with_stand_ins() const { return path("stand-ins") + ":" + std::getenv("PATH"); }

private:
    e2e::temp_dir m_tmp;
};

// tools/test -h and --help print its usage and end; any other arguments go to ctest after
// the install and the build.
TEST(TestScript, HelpEndsAtOnceAndOtherArgumentsGoToCtest) {
    struct test_case {
        const char* name;
        std::vector<std::string> args;
        bool usage;
    };
    const test_case cases[] = {
        {"--help", {"--help"}, true},
        {"-h", {"-h"}, true},
        {"no arguments", {}, false},
        {"labels", {"-L", "slow"}, false},
        {"help not first", {"-R", "x", "--help"}, false},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_tree tree;
        tree.copy_script("test");
        tree.stand_in("tools/install-deps");
        tree.stand_in("tools/build");
        tree.stand_in("stand-ins/ctest");
        std::filesystem::create_directories(tree.path("build/test"));

        const outcome o = tree.run(tree.top(), "tools/test", c.args, {{"PATH", tree.path_with_stand_ins()}});
        EXPECT_EQ(o.status, 0) << o.err;
        if (c.usage) {
            EXPECT_TRUE(has(o.out, "tools/test -h | --help")) << o.out;
            EXPECT_EQ(tree.calls(), "") << "help installed, built or tested";
            continue;
        }
        const std::vector<std::string> calls = lines_of(tree.calls());
        ASSERT_GE(calls.size(), 4u + c.args.size()) << tree.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                  (std::vector<std::string>{"install-deps", "build", "test", "ctest"}));
        EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(c.args.size()), calls.end()), c.args);
        EXPECT_FALSE(has(o.out, "tools/test -h | --help")) << o.out;
    }
}

// tools/run and tools/screenshot answer -h and --help with their usage and do nothing else:
// no install, no build, no unit, no picture.
TEST(RunAndScreenshotScripts, HelpEndsAtOnce) {
    struct help_case {
        const char* script;
        const char* arg;
        const char* usage;
    };
    const help_case cases[] = {
        {"run", "-h", "tools/run -h | --help"},
        {"run", "--help", "tools/run -h | --help"},
        {"screenshot", "-h", "tools/screenshot -h | --help"},
        {"screenshot", "--help", "tools/screenshot -h | --help"},
    };
    for (const help_case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.arg);
        scratch_tree tree;
        tree.copy_script(c.script);
        tree.stand_in("tools/install-deps");
        tree.stand_in("tools/build");
        if (std::string(c.script) != "run") tree.stand_in("tools/run");
        tree.stand_in("stand-ins/unshare");
        tree.stand_in("stand-ins/xvfb-run");
        const outcome o = tree.run(tree.top(), "tools/" + std::string(c.script), {c.arg},
                                   {{"PATH", tree.path_with_stand_ins()}});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, c.usage)) << o.out;
        EXPECT_FALSE(has(o.out, "set -eu")) << "the usage ends with the comment";
        EXPECT_EQ(tree.calls(), "") << "help installed, built or ran something";
        EXPECT_FALSE(std::filesystem::exists(tree.path(std::string("--help")))) << "help taken for a picture's name";
    }
}

// tools/sim -h and --help print its usage; tools/sim help asks the telephone simulator for
// its list of commands, and prints the usage when none runs.
TEST(SimScript, HelpWithAndWithoutASimulator) {
    scratch_tree tree;
    tree.copy_script("sim");
    std::filesystem::create_directories(tree.path("build/release/bin"));
    std::filesystem::create_symlink(std::filesystem::absolute(e2e::bin_path("simctl")),
                                    tree.path("build/release/bin/simctl"));
    const std::string none = tree.path("no-simulator");
    const std::string running = tree.path("simulator");
    std::filesystem::create_directories(none);
    std::filesystem::create_directories(running);
    e2e::launch how;
    how.program = e2e::bin_path("telco_sim");
    how.args = {running};
    how.stdin_pipe = true;
    e2e::process telco(how);
    ASSERT_TRUE(telco.wait_stderr("READY")) << telco.stderr_text();

    enum shows { kUsage, kSimulatorList, kNothing };
    struct sim_case {
        std::vector<std::string> args;
        const std::string& dir;
        int status;
        shows out;
    };
    const sim_case cases[] = {
        {{"-h"}, none, 0, kUsage},
        {{"--help"}, none, 0, kUsage},
        {{"help"}, none, 0, kUsage},
        {{"--help"}, running, 0, kUsage},
        {{"help"}, running, 0, kSimulatorList},
        {{}, none, 2, kUsage},
        {{"status"}, none, 1, kNothing},
    };
    for (const sim_case& c : cases) {
        SCOPED_TRACE((c.args.empty() ? std::string("no arguments") : c.args[0]) + (&c.dir == &running ? ", simulator" : ""));
        const outcome o = tree.run(tree.top(), "tools/sim", c.args, {{"NUBRA_SIM_DIR", c.dir}});
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(has(o.out, "tools/sim log") && has(o.out, "until Ctrl-C"), c.out == kUsage) << o.out;
        EXPECT_EQ(has(o.out, "replug"), c.out == kSimulatorList) << o.out;
        if (c.out == kNothing) {
            EXPECT_TRUE(has(o.err, "no simulator at " + none)) << o.err;
        }
    }
}

// A simulator directory (NUBRA_SIM_DIR) under /tmp that does not exist yet is made on the
// host before tools/run lays its own /tmp over the host's, so the simulators' sockets land
// where tools/sim looks. A snippet stands in for the simulators; the unit never starts.
TEST(RunScript, MakesASimulatorDirectoryUnderTmpWhereToolsSimLooks) {
    // The test's own /tmp, standing in for the host's.
    sim::enter_private_tmp();
    scratch_tree tree;
    tree.copy_script("run");
    tree.copy_script("private-tmp.sh");
    tree.stand_in("tools/run.d/20-devices.sh", ": > \"$NUBRA_SIM_DIR/telco.sock\"");
    tree.stand_in("tools/unit/init.d/app", "exit 1");
    const std::string sim_dir = "/tmp/sim-of-a-run";
    const outcome o = tree.run(tree.top(), "/usr/bin/unshare", {"--mount", "--propagation", "private", "tools/run"},
                               {{"NUBRA_RUN_INSIDE", "1"}, {"NUBRA_BIN", tree.path("bin")}, {"NUBRA_SIM_DIR", sim_dir}});
    EXPECT_NE(o.status, -1) << "tools/run did not end";
    EXPECT_TRUE(has(tree.calls(), "20-devices.sh")) << o.err;
    EXPECT_TRUE(std::filesystem::exists(sim_dir + "/telco.sock")) << o.err;
}

// tools/screenshot gives the virtual display a /tmp of its own and binds the checkout back
// into it, so it runs from a clone under /tmp. The stand-in for xvfb-run checks what it
// sees there instead of starting the display and the unit.
TEST(ScreenshotScript, RunsFromACheckoutUnderTmp) {
    // The test's own /tmp, standing in for the host's.
    sim::enter_private_tmp();
    struct shot_case {
        const char* name;
        bool absolute;
    };
    for (const shot_case c : {shot_case{"relative path", false}, shot_case{"absolute path", true}}) {
        SCOPED_TRACE(c.name);
        scratch_tree tree;
        tree.copy_script("screenshot");
        tree.copy_script("private-tmp.sh");
        tree.stand_in("stand-ins/xvfb-run", R"sh(while [ $# -gt 0 ]; do
    case $1 in -a) shift ;; -s) shift 2 ;; *) break ;; esac
done
top=$(cd "$(dirname "$1")/.." && pwd)
[ -x "$top/tools/screenshot" ] || { echo "no script in $top" >&2; exit 1; }
[ ! -e /tmp/host-only ] || { echo "the host's /tmp is seen" >&2; exit 1; }
: > /tmp/left-by-the-run
mkdir -p "$(dirname "$2")"
echo picture > "$2")sh");
        e2e::write_file("/tmp/host-only", "");
        e2e::temp_dir elsewhere;
        const std::string out = elsewhere.file("shot.png");

        const outcome o = tree.run(tree.top(), c.absolute ? tree.path("tools/screenshot") : "tools/screenshot",
                                   {out}, {{"PATH", tree.path_with_stand_ins()}});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(tree.calls(), "xvfb-run")) << o.err;
        EXPECT_EQ(e2e::read_file(out), "picture\n");
        EXPECT_FALSE(std::filesystem::exists("/tmp/left-by-the-run")) << "the run's /tmp is the host's";
        std::filesystem::remove("/tmp/host-only");
    }
}

// tools/screenshot from a tree where tools/run runs a unit: the running unit's simulators
// still answer tools/sim afterwards, their log and the unit's log hold only what that unit
// did. The scratch tree's programs are this build's; install and build are stand-ins.
TEST(ScreenshotScript, LeavesAUnitRunningFromTheSameTreeAlone) {
    // The unit's ports are the test's own.
    sim::enter_private_tmp();
    scratch_tree tree;
    for (const char* name : {"run", "run.d", "unit", "sim", "screenshot", "private-tmp.sh"}) tree.copy_script(name);
    tree.stand_in("tools/install-deps");
    tree.stand_in("tools/build");
    // The programs are this build's, wherever it lies (a checkout under /tmp included).
    const std::string bin = std::filesystem::canonical(e2e::bin_path("hubrik")).parent_path().string();

    // The unit as tools/run starts it once it has built, without a display.
    e2e::launch how;
    how.program = "/usr/bin/unshare";
    how.args = {"--mount", "--propagation", "private", tree.path("tools/run")};
    how.env = {{"NUBRA_RUN_INSIDE", "1"}, {"NUBRA_BIN", bin}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    how.stdout_path = tree.path("run.out");
    how.stderr_path = tree.path("run.err");
    e2e::process unit(how);
    const std::string app_log = tree.path("build/state/log/app.log");
    const std::string telco_log = tree.path("build/sim/telco.log");
    ASSERT_TRUE(e2e::wait_until([&] { return has(e2e::read_file(how.stdout_path), "Ctrl-C stops it."); }))
        << unit.stderr_text() << e2e::read_file(app_log);
    const std::string telco_before = e2e::read_file(telco_log);

    e2e::temp_dir elsewhere;
    const std::string out = elsewhere.file("shot.png");
    // Its own deadlines bound each of its waits; this one only a hang.
    const outcome shot = tree.run(tree.top(), "tools/screenshot", {out}, {{"NUBRA_BIN", bin}}, 5 * e2e::kWait);
    EXPECT_EQ(shot.status, 0) << shot.err << e2e::read_file(tree.path("build/screenshot.log"));
    EXPECT_EQ(e2e::read_file(out).substr(0, 4), "\x89PNG");

    const outcome status = tree.run(tree.top(), "tools/sim", {"status"}, {{"NUBRA_BIN", bin}});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(has(status.out, "DIP")) << status.out;
    EXPECT_EQ(e2e::read_file(telco_log).substr(0, telco_before.size()), telco_before);
    EXPECT_EQ(e2e::count_of(e2e::read_file(app_log), "==== app start"), 1) << e2e::read_file(app_log);
    EXPECT_TRUE(unit.running()) << unit.stderr_text();

    unit.stop();
    const std::string report = e2e::sanitizer_report(e2e::read_file(app_log));
    EXPECT_TRUE(report.empty()) << report.substr(0, 8000);
}

}  // namespace
