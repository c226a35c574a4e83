// surface_sim: a stand-in for the control-surface link behind /dev/surface0 and the up to
// four surfaces on it.
//
//   surface_sim DIR [--link PATH] [--latency-ms N] [INDEX:KIND ...]   e.g. 0:studio 1:screener
//
// It reads the request frames the gateway writes ([mask][length][payload]) and answers
// polls ([FC or FE][mask]) for the surfaces it holds: an unregistered poll (FE) gets the
// identity reply [FF kind], a registered poll (FC) the next queued button or digit, or
// [00 00] when there is nothing to say. A poll of an index without a surface gets no
// answer, as a missing surface gives none. An answer goes out --latency-ms after its poll
// (default 0), as a real link takes a while to answer: the control-surface module polls
// again as soon as it has an answer, so answering at once keeps the whole unit busy. The 26-byte display block is kept by every
// surface it is sent to and logged as lamps; it is not answered. Every frame is logged on
// standard error. Commands (stdin, or DIR/surface.sock one line per connection; surfaces
// 0..3, lines 1..12 as the unit shows them):
//
//   S press BUTTON N     BUTTON: drop busy unbusy hold air handset lock unlock priority unpriority
//   S dtmf DIGITS        keypad digits 0-9 * # A-D, one code each
//   S aux A B | S aa on|off | S menu | S code HEX HEX
//   S error N            the next poll of S is answered with error flag N and no payload
//   S add studio|screener | S remove
//   S lamps              the last display block, as lamps
//   list | help
#include "base/dump_hex.h"
#include "tools/simulators/command_port.h"
#include "tools/simulators/sim_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kDisplaySize = 26;
const char* const kKeypad = "123A456B789C*0#D";

const std::map<std::string, int> kButtons = {
    {"drop", 0x10}, {"busy", 0x11}, {"unbusy", 0x12}, {"hold", 0x13},     {"air", 0x14},
    {"lock", 0x15}, {"unlock", 0x16}, {"handset", 0x17}, {"priority", 0x18}, {"unpriority", 0x19},
};
const std::map<std::string, int> kKinds = {{"studio", 1}, {"screener", 2}};

std::string kind_name(int kind) {
    for (const auto& k : kKinds)
        if (k.second == kind) return k.first;
    return "kind " + std::to_string(kind);
}

// One line's lamp, readable.
std::string lamp_text(int code, int value) {
    switch (code) {
        case 0: return "dark";
        case 1: return "loop thru";
        case 2: return "busied out";
        case 3: return "idle";
        case 4: return "ringing";
        case 5: return value ? "hold, priority" : "hold";
        case 6: return value ? "screened hold, priority" : "screened hold";
        case 7: return "auto attendant";
        case 8: {
            if (value == 255) return "handset (another unit)";
            for (int i = 0; i < 4; ++i)
                if (value == (1 << i)) return "handset of surface " + std::to_string(i);
            return "handset (" + std::to_string(value) + ")";
        }
        case 9: {
            const int hybrid = (value - 1) / 2 + 1;
            return "on air, hybrid #" + std::to_string(hybrid) + (value % 2 == 0 ? ", locked" : "");
        }
        default: return "code " + std::to_string(code) + " value " + std::to_string(value);
    }
}

std::string lamps_text(const std::string& block, bool one_line) {
    if (block.size() != kDisplaySize) return "no display block yet";
    std::ostringstream os;
    const char* sep = one_line ? "; " : "\n";
    const int flags = static_cast<unsigned char>(block[1]);
    os << "auto attendant " << ((flags & 1) ? "on" : "off") << ((flags & 2) ? ", busied out" : "")
       << ((flags & 4) ? ", voice menu" : "");
    for (int n = 0; n < 12; ++n) {
        const int code = static_cast<unsigned char>(block[2 + 2 * n]);
        const int value = static_cast<unsigned char>(block[3 + 2 * n]);
        if (one_line && (code == 3 || code == 0)) continue;
        os << sep << "line " << n + 1 << ": " << lamp_text(code, value);
    }
    return os.str();
}

struct surface {
    int kind = 1;
    int error = 0;  // the error flag of the next answer; with it, no payload
    std::deque<std::pair<int, int>> events;
    std::string display;
};

class surface_sim {
public:
    using clock_type = std::chrono::steady_clock;

    surface_sim(const std::string& dir, const std::string& link) : m_device(link), m_port(dir + "/surface.sock") {}

    std::chrono::milliseconds latency{0};

    void add(int index, int kind) {
        m_surfaces[index] = surface();
        m_surfaces[index].kind = kind;
    }

    void run() {
        m_device.open();
        sim_log("surface link at " + m_device.slave_path());
        sim_log(list());
        sim_log("READY");
        const auto handler = [this](const std::vector<std::string>& w) { return command(w); };
        for (;;) {
            if (m_port.wait(m_device.master(), timeout_ms(), handler)) device_bytes(m_device.read_available());
            if (!m_answer.empty() && clock_type::now() >= m_answer_at) send_answer();
        }
    }

private:
    int timeout_ms() const {
        if (m_answer.empty()) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_answer_at - clock_type::now()).count();
        return left < 0 ? 0 : static_cast<int>(left) + 1;
    }

    // The answer to the last poll goes out once the link's latency has passed; `note`
    // is logged when it does (empty: an idle answer, not logged).
    void answer(const std::string& frame, const std::string& note) {
        m_answer = frame;
        m_answer_note = note;
        m_answer_at = clock_type::now() + latency;
        if (latency.count() == 0) send_answer();
    }

    void send_answer() {
        std::string error;
        if (!m_device.write_frame(m_answer, error)) {
            sim_log("TX failed (" + error + ")");
        } else if (!m_answer_note.empty()) {
            sim_log(m_answer_note);
        }
        m_answer.clear();
    }

    void device_bytes(const std::string& bytes) {
        m_rx += bytes;
        while (m_rx.size() >= 2) {
            const size_t length = static_cast<unsigned char>(m_rx[1]);
            if (m_rx.size() < 2 + length) break;
            const int mask = static_cast<unsigned char>(m_rx[0]);
            const std::string payload = m_rx.substr(2, length);
            m_rx.erase(0, 2 + length);
            request(mask, payload);
        }
    }

    void request(int mask, const std::string& payload) {
        const std::string shown = "RX " + base::hex_text(std::string(1, static_cast<char>(mask)) +
                                               std::string(1, static_cast<char>(payload.size())) + payload);
        if (payload.size() == 2 && (payload[0] == '\xfc' || payload[0] == '\xfe')) {
            poll(mask, payload[0] == '\xfc');
        } else if (payload.size() == kDisplaySize) {
            for (auto& s : m_surfaces)
                if (mask & (1 << s.first)) s.second.display = payload;
            sim_log(shown + ": display: " + lamps_text(payload, true));
        } else {
            sim_log(shown + ": not understood, no answer");
        }
    }

    void poll(int mask, bool registered) {
        int index = -1;
        for (int i = 0; i < 4; ++i)
            if (mask == (1 << i)) index = i;
        auto it = m_surfaces.find(index);
        const std::string what = std::string(registered ? "poll" : "unregistered poll") + " of mask " +
                                 std::to_string(mask);
        if (it == m_surfaces.end()) {
            sim_log("RX " + what + ": no surface there, no answer");
            return;
        }
        surface& s = it->second;
        int code = 0, arg = 0;
        if (s.error != 0) {
            const std::string failed = {static_cast<char>(s.error), '\0'};
            s.error = 0;
            answer(failed, "RX " + what + ", TX " + base::hex_text(failed) + " (error)");
            return;
        }
        if (!registered) {
            code = 0xFF;
            arg = s.kind;
        } else if (!s.events.empty()) {
            code = s.events.front().first;
            arg = s.events.front().second;
            s.events.pop_front();
        }
        const std::string reply = {'\0', '\2', static_cast<char>(code), static_cast<char>(arg)};
        // Idle answers are many: only what carries news is logged.
        answer(reply, code != 0 ? "RX " + what + ", TX " + base::hex_text(reply) + " from surface " + std::to_string(index) : "");
    }

    std::string list() const {
        if (m_surfaces.empty()) return "no surfaces";
        std::ostringstream os;
        const char* sep = "surfaces: ";
        for (const auto& s : m_surfaces) {
            os << sep << s.first << " " << kind_name(s.second.kind);
            sep = ", ";
        }
        return os.str();
    }

    std::string command(const std::vector<std::string>& w) {
        if (w[0] == "help") return help();
        if (w[0] == "list") return list() + "\n";
        const int index = std::atoi(w[0].c_str());
        if (w[0].size() != 1 || index < 0 || index > 3 || w.size() < 2) return "surfaces are 0 to 3 (try help)\n";
        const std::string& verb = w[1];
        if (verb == "add") {
            const auto k = w.size() > 2 ? kKinds.find(w[2]) : kKinds.end();
            if (k == kKinds.end()) return "usage: S add studio|screener\n";
            add(index, k->second);
            return list() + "\n";
        }
        if (verb == "remove") {
            m_surfaces.erase(index);
            return list() + "\n";
        }
        auto it = m_surfaces.find(index);
        if (it == m_surfaces.end()) return "no surface " + w[0] + "\n";
        surface& s = it->second;
        if (verb == "lamps") return lamps_text(s.display, false) + "\n";
        const size_t before = s.events.size();
        if (verb == "press" && w.size() == 4 && kButtons.count(w[2])) {
            const int n = std::atoi(w[3].c_str());
            if (n < 1 || n > 12) return "lines are 1 to 12\n";
            s.events.emplace_back(kButtons.at(w[2]), n - 1);
        } else if (verb == "dtmf" && w.size() == 3) {
            for (char c : w[2]) {
                const char* at = std::strchr(kKeypad, std::toupper(static_cast<unsigned char>(c)));
                if (at == nullptr || c == '\0') return std::string("not a keypad digit: ") + c + "\n";
                s.events.emplace_back(0x30, static_cast<int>(at - kKeypad));
            }
        } else if (verb == "aux" && w.size() == 4) {
            s.events.emplace_back(0x31, (std::atoi(w[2].c_str()) ? 1 : 0) | (std::atoi(w[3].c_str()) ? 2 : 0));
        } else if (verb == "aa" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
            s.events.emplace_back(0x40, w[2] == "on" ? 1 : 0);
        } else if (verb == "error" && w.size() == 3) {
            s.error = std::atoi(w[2].c_str()) & 0xFF;
            return "the next answer of surface " + w[0] + " has error flag " + w[2] + "\n";
        } else if (verb == "menu") {
            s.events.emplace_back(0x50, 1);
        } else if (verb == "code" && w.size() == 4) {
            s.events.emplace_back(std::strtol(w[2].c_str(), nullptr, 16) & 0xFF,
                                  std::strtol(w[3].c_str(), nullptr, 16) & 0xFF);
        } else {
            return "not understood (try help)\n";
        }
        return "queued " + std::to_string(s.events.size() - before) + " for surface " + w[0] + "\n";
    }

    static std::string help() {
        return "S press drop|busy|unbusy|hold|air|handset|lock|unlock|priority|unpriority N\n"
               "S dtmf DIGITS | S aux A B | S aa on|off | S menu | S code HEX HEX\n"
               "S error N | S add studio|screener | S remove | S lamps | list | help   (surfaces 0..3, lines 1..12)\n";
    }

    sim_device m_device;
    command_port m_port;
    std::map<int, surface> m_surfaces;
    std::string m_rx;
    std::string m_answer;  // not yet sent; empty when none
    std::string m_answer_note;
    clock_type::time_point m_answer_at{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: surface_sim DIR [--link PATH] [--latency-ms N] [INDEX:KIND ...]\n";
        return 2;
    }
    std::string link;
    int latency_ms = 0;
    std::vector<std::string> surfaces;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
            link = argv[++i];
        } else if (std::strcmp(argv[i], "--latency-ms") == 0 && i + 1 < argc) {
            latency_ms = std::max(0, std::atoi(argv[++i]));
        } else {
            surfaces.push_back(argv[i]);
        }
    }
    try {
        surface_sim sim(argv[1], link);
        sim.latency = std::chrono::milliseconds(latency_ms);
        for (const std::string& s : surfaces) {
            const size_t colon = s.find(':');
            const int index = std::atoi(s.c_str());
            const auto kind = colon == std::string::npos ? kKinds.end() : kKinds.find(s.substr(colon + 1));
            if (index < 0 || index > 3 || kind == kKinds.end()) {
                std::cerr << "surface_sim: " << s << ": want INDEX:studio or INDEX:screener, INDEX 0..3\n";
                return 2;
            }
            sim.add(index, kind->second);
        }
        sim.run();
    } catch (const std::exception& e) {
        std::cerr << "surface_sim: " << e.what() << std::endl;
        return 1;
    }
}
