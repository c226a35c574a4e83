// The control surfaces in a whole unit: hubrik, tarvik, porvik, dirkan and melvor, with
// the telephone-interface and surface simulators behind the device paths and melvor on the
// paced ALSA stand-in. Each test talks to the unit only through the simulators, the sound
// files and a bus observer (and kills dirkan where a crash is the point).
#include "tests/harness/e2e.h"
#include "tests/harness/paced_alsa.h"
#include "tools/simulators/device_rig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using std::chrono::seconds;

const strings kPrompts = {"welcome.raw",          "aa_menu.raw",   "aa_choose.raw", "aa_confirm.raw",
                          "aa_record_choose.raw", "aa_record.raw", "unknown.raw"};

// Each prompt is half a second of a sound of its own, so the test hears which one plays.
std::string prompt_sound(const std::string& name) {
    unsigned seed = 1;
    for (const auto& p : kPrompts) {
        if (p == name) break;
        ++seed;
    }
    return paced_alsa::pattern(4000, seed);
}

// What the handset speaks into the capture side: two seconds of a sound that holds no
// prompt. Every pattern is a stretch of one cycle, so two seconds of one would hold some
// prompt's sound, and its replay would be taken for that prompt; with each sample's bytes
// swapped it holds none.
std::string voice_sound() {
    std::string bytes = paced_alsa::pattern(16000, 99);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}
const std::string kVoice = voice_sound();

class unit {
public:
    // A message, when given, is slot 1's and the current one.
    explicit unit(const strings& surfaces, const std::string& message = "") {
        sim::enter_private_tmp();
        m_tmp = std::make_unique<e2e::temp_dir>();
        sim::device_rig::options devices;
        devices.surfaces = surfaces;
        // DIP switch 4 allows the auto attendant, switch 1 answers on the second ring;
        // short rings.
        devices.telco_args = {"--dip", "12", "--cadence", "200,200"};
        m_devices = std::make_unique<sim::device_rig>(m_tmp->path(), devices);

        e2e::overlay_over("/usr/share", m_tmp->file("share"));
        std::filesystem::create_directories("/usr/share/vmenu");
        for (const auto& p : kPrompts) e2e::write_file("/usr/share/vmenu/" + p, prompt_sound(p));
        e2e::overlay_over("/mnt", m_tmp->file("mnt"));
        std::filesystem::create_directories("/mnt/cf/ogm");
        if (!message.empty()) {
            e2e::write_file("/mnt/cf/ogm/1", message);
            e2e::write_file("/mnt/cf/ogm/current", "1");
        }
        e2e::write_file(m_tmp->file("voice.raw"), kVoice);

        m_hub = e2e::start_switch(m_tmp->file("hubrik.err"), {}, {{"PATH", m_tmp->path()}});
        m_observer = std::make_unique<e2e::probe>(
            "8,0,-1", strings{"26msg_control_surface_status", "21msg_logic_line_status", "23msg_logic_system_status",
                              "16msg_audio_status"});
        m_tarvik = e2e::start_module("tarvik", m_tmp->file("tarvik.err"));
        m_porvik = e2e::start_module("porvik", m_tmp->file("porvik.err"));
        m_melvor = e2e::start_module("melvor", m_tmp->file("melvor.err"),
                                     paced_alsa::env(e2e::bin_path("paced-alsa.conf"), playback_path(),
                                                     m_tmp->file("voice.raw")));
        m_dirkan = e2e::start_module("dirkan", m_tmp->file("dirkan.err"));
    }

    // Takes what the observer saw, in order, up to the first message with the text.
    bool observed(const std::string& text) {
        return m_observer
            ->take_until([&](const std::string& m) { return m.find(text) != std::string::npos; }, seconds(60))
            .has_value();
    }
    bool seen(const std::string& text) { return m_observer->wait_message(text, seconds(60)); }
    // Waits for a message with the text that was not there before the action.
    bool published(const std::string& text, const std::function<void()>& act) {
        const int before = m_observer->count(text);
        act();
        return m_observer->wait_message(text, seconds(60), before + 1);
    }
    // Waits until melvor's last status shows every channel idle (statuses go out on change).
    bool audio_idle() {
        return e2e::wait_until(
            [&] {
                const auto& all = m_observer->messages();
                for (auto it = all.rbegin(); it != all.rend(); ++it)
                    if (it->find("(msg_audio_status)") != std::string::npos)
                        return it->find("busy") == std::string::npos && it->find("recording") == std::string::npos;
                return false;
            },
            seconds(60));
    }
    // dirkan ends as a crash would end it, then starts again once the switch has seen it go.
    // Raises std::runtime_error when it does not end or the switch does not notice.
    void restart_dirkan() {
        m_dirkan->signal(SIGKILL);
        if (!m_dirkan->wait_exit(seconds(60)) ||
            !m_hub->wait_stderr("Lost connection to Control Surface", seconds(60)))
            throw std::runtime_error("dirkan did not go: " + m_hub->stderr_text());
        m_dirkan = e2e::start_module("dirkan", m_tmp->file("dirkan-again.err"));
    }
    void telco(const std::string& command) { m_devices->telco_command(command); }
    void surface(const std::string& command) { m_devices->surface_command(command); }
    // The surface simulator's lamp log has shown the text.
    bool surface_shows(const std::string& text) { return m_devices->surface().wait_stderr(text, seconds(60)); }
    // Waits until the simulator's log shows the text once more than before the action.
    bool telco_logs(const std::string& text, const std::function<void()>& act) {
        return after(m_devices->telco(), text, act);
    }
    bool surface_logs(const std::string& text, const std::function<void()>& act) {
        return after(m_devices->surface(), text, act);
    }
    bool audio_logs(const std::string& text, const std::function<void()>& act) { return after(*m_melvor, text, act); }

    std::string playback_path() const { return m_tmp->file("played.raw"); }
    std::string played() const { return e2e::read_file(playback_path()); }
    // Waits until the sound has been played after the first `from` bytes of the output.
    bool heard(const std::string& sound, size_t from = 0) {
        return e2e::wait_until([&] { return played().find(sound, from) != std::string::npos; }, seconds(60));
    }
    std::string logs() const {
        return "dirkan:\n" + m_dirkan->stderr_text() + "\nmelvor:\n" + m_melvor->stderr_text() + "\nsurface:\n" +
               m_devices->surface().stderr_text();
    }

private:
    static bool after(e2e::process& sim, const std::string& text, const std::function<void()>& act) {
        const int before = sim.stderr_count(text);
        act();
        return sim.wait_stderr(text, seconds(60), before + 1);
    }

    std::unique_ptr<e2e::temp_dir> m_tmp;
    std::unique_ptr<sim::device_rig> m_devices;
    std::unique_ptr<e2e::process> m_hub;
    std::unique_ptr<e2e::probe> m_observer;
    std::unique_ptr<e2e::process> m_tarvik, m_porvik, m_melvor, m_dirkan;
};

TEST(control_unit, surfaces_register_and_go_offline) {
    unit u({"0:studio", "2:screener"});
    ASSERT_TRUE(u.seen("device #1 (studio)\nsurface is online")) << u.logs();
    ASSERT_TRUE(u.seen("device #4 (screener)\nsurface is online")) << u.logs();
    ASSERT_TRUE(u.published("device #4 (unknown)\nsurface is offline", [&] { u.surface("2 remove"); })) << u.logs();
}

TEST(control_unit, a_button_puts_a_line_on_air_and_the_lamps_follow) {
    unit u({"0:studio"});
    ASSERT_TRUE(u.observed("device #1 (studio)\nsurface is online")) << u.logs();
    ASSERT_TRUE(u.surface_logs("line 3: ringing", [&] { u.telco("ring 3"); })) << u.logs();
    ASSERT_TRUE(u.telco_logs("line 3 off hook on hybrid #1", [&] { u.surface("0 press air 3"); })) << u.logs();
    ASSERT_TRUE(u.surface_shows("line 3: on air, hybrid #1")) << u.logs();
    ASSERT_TRUE(u.telco_logs("line 3 on hook", [&] { u.surface("0 press drop 3"); })) << u.logs();
    ASSERT_TRUE(u.observed("line #2 is on hook (idle)")) << u.logs();
}

// Lifts surface 0's handset and walks the menu to the recording of slot 3: each key waits
// for the prompt it answers to be heard (after the first `from` bytes played), as a person
// would.
void walk_to_recording(unit& u, size_t from = 0) {
    ASSERT_TRUE(u.telco_logs("surface audio route to surface 0", [&] { u.surface("0 menu"); })) << u.logs();
    ASSERT_TRUE(u.heard(prompt_sound("welcome.raw"), from)) << u.logs();
    u.surface("0 dtmf 1");
    ASSERT_TRUE(u.heard(prompt_sound("aa_menu.raw"), from)) << u.logs();
    u.surface("0 dtmf 2");
    ASSERT_TRUE(u.heard(prompt_sound("aa_record_choose.raw"), from)) << u.logs();
    u.surface("0 dtmf 3");
}

TEST(control_unit, a_menu_walk_installs_a_recorded_message_that_the_next_caller_hears) {
    unit u({"0:studio"});
    ASSERT_TRUE(u.observed("device #1 (studio)\nsurface is online")) << u.logs();
    ASSERT_NO_FATAL_FAILURE(walk_to_recording(u));
    ASSERT_TRUE(u.surface_shows("voice menu")) << u.logs();
    ASSERT_TRUE(u.heard(prompt_sound("aa_record.raw"))) << u.logs();
    // After the prompt the handset is recorded; a second of it is enough.
    ASSERT_TRUE(e2e::wait_until([] { return std::filesystem::exists("/mnt/cf/ogm/0") &&
                                            std::filesystem::file_size("/mnt/cf/ogm/0") >= 16000; },
                                seconds(60)))
        << u.logs();
    u.surface("0 dtmf #");
    ASSERT_TRUE(u.heard(prompt_sound("aa_confirm.raw"))) << u.logs();
    const size_t installed_at = u.played().size();
    u.surface("0 dtmf 1");
    ASSERT_TRUE(e2e::wait_until([] { return e2e::read_file("/mnt/cf/ogm/current") == "3"; }, seconds(60)))
        << u.logs();
    ASSERT_TRUE(u.telco_logs("surface audio route none", [&] { u.surface("0 code 50 00"); })) << u.logs();
    // Hanging up leaves the menu's last prompt to finish by itself.
    ASSERT_TRUE(u.heard(prompt_sound("welcome.raw"), installed_at)) << u.logs();
    ASSERT_TRUE(u.audio_idle()) << u.logs();
    u.surface("0 aa on");
    ASSERT_TRUE(u.observed("auto attendant is enabled")) << u.logs();

    // The next caller is answered by the auto attendant and hears the new message.
    const size_t before = u.played().size();
    u.telco("ring 5");
    ASSERT_TRUE(u.observed("line #4 is on auto attendant")) << u.logs();
    ASSERT_TRUE(u.heard(kVoice.substr(3200, 3200), before)) << u.logs();
}

// dirkan killed while the menu records: the new dirkan lets go of the handset's route and
// stops the recording before it polls, the slot chosen stays as it was, and a new session
// works at once.
TEST(control_unit, a_restarted_control_module_ends_the_menu_and_its_recording) {
    unit u({"0:studio"});
    ASSERT_TRUE(u.observed("device #1 (studio)\nsurface is online")) << u.logs();
    ASSERT_NO_FATAL_FAILURE(walk_to_recording(u));
    ASSERT_TRUE(u.seen("audio is currently recording")) << u.logs();

    ASSERT_TRUE(u.telco_logs("surface audio route none", [&] { u.restart_dirkan(); })) << u.logs();
    ASSERT_TRUE(u.audio_idle()) << u.logs();
    EXPECT_FALSE(std::filesystem::exists("/mnt/cf/ogm/3"));

    // The new dirkan takes a menu key only from a surface it polls as registered.
    const size_t before = u.played().size();
    ASSERT_TRUE(u.telco_logs("surface audio route to surface 0", [&] { u.surface("0 menu"); })) << u.logs();
    ASSERT_TRUE(u.heard(prompt_sound("welcome.raw"), before)) << u.logs();
    u.surface("0 dtmf 1");
    ASSERT_TRUE(u.heard(prompt_sound("aa_menu.raw"), before)) << u.logs();
}

// A hang-up while the menu records lets the recording run on; a session begun meanwhile
// stops it, and with one press per key records and installs a message of its own.
TEST(control_unit, a_session_after_a_hang_up_during_a_recording_records_its_own) {
    unit u({"0:studio"});
    ASSERT_TRUE(u.observed("device #1 (studio)\nsurface is online")) << u.logs();
    ASSERT_NO_FATAL_FAILURE(walk_to_recording(u));
    ASSERT_TRUE(u.seen("audio is currently recording")) << u.logs();
    ASSERT_TRUE(u.telco_logs("surface audio route none", [&] { u.surface("0 code 50 00"); })) << u.logs();

    const size_t from = u.played().size();
    ASSERT_TRUE(u.audio_logs("starting record", [&] { walk_to_recording(u, from); })) << u.logs();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    u.surface("0 dtmf #");
    ASSERT_TRUE(u.heard(prompt_sound("aa_confirm.raw"), from)) << u.logs();
    u.surface("0 dtmf 1");
    ASSERT_TRUE(e2e::wait_until([] { return e2e::read_file("/mnt/cf/ogm/current") == "3"; }, seconds(60)))
        << u.logs();
}

// Lifting the handset while a caller hears the auto attendant's message turns the attendant
// off, which drops the caller; the line logic stops the message, and so does the menu. The
// welcome is heard whole after that, and the menu answers its first key.
TEST(control_unit, a_session_begun_during_the_attendants_message_hears_its_welcome) {
    // 10 s of a sound no prompt holds (every pattern is a shift of one cycle).
    const std::string message(160000, '\x05');
    unit u({"0:studio"}, message);
    ASSERT_TRUE(u.observed("device #1 (studio)\nsurface is online")) << u.logs();
    u.surface("0 aa on");
    ASSERT_TRUE(u.observed("auto attendant is enabled")) << u.logs();
    const size_t before = u.played().size();
    u.telco("ring 5");
    ASSERT_TRUE(u.observed("line #4 is on auto attendant")) << u.logs();
    ASSERT_TRUE(u.heard(message.substr(0, 1600), before)) << u.logs();

    const size_t lifted = u.played().size();
    ASSERT_TRUE(u.telco_logs("line 5 on hook", [&] { u.surface("0 menu"); })) << u.logs();
    ASSERT_TRUE(u.heard(prompt_sound("welcome.raw"), lifted)) << u.logs();
    u.surface("0 dtmf 1");
    ASSERT_TRUE(u.heard(prompt_sound("aa_menu.raw"), lifted)) << u.logs();
}

}  // namespace
