// telco_sim: a stand-in for the twelve-line telephone interface behind /dev/telco0.
//
//   telco_sim DIR [--link PATH] [--cadence ON_MS,OFF_MS] [--dip HEX] [--dtmf-ms N]
//
// It holds a pty (see sim_device.h), reads the 15-byte command frames the gateway writes,
// applies the line commands (off hook answers a ringing call or seizes the line, on hook
// drops it, the route follows the command), and writes a 27-byte status frame after every
// change and in answer to every status request. A digit keeps the interface busy for
// --dtmf-ms (default 150), then a frame shows it free again. Every frame read and written
// is logged readably on standard error. Commands (stdin, or DIR/telco.sock one line per
// connection; lines and DIP switches are numbered from 1, as the unit shows them):
//
//   ring N          a call rings on line N (the ring count rises with every burst)
//   hangup N        the far end hangs up: ringing and loop current stop
//   loop N on|off   loop current on line N
//   install N on|off
//   dip N on|off    DIP switch N (1..8);  dip HEX sets all eight
//   busy on|off     hold the DTMF busy bit
//   close | open | replug   take the device away, bring a new one, or both
//   status          show the current status frame;  send  writes it now
//   help
#include "base/dump_hex.h"
#include "messaging/names.h"
#include "tools/simulators/command_port.h"
#include "tools/simulators/sim_device.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;
constexpr int kLines = 12;
constexpr size_t kCommandSize = 15;

struct line {
    bool installed = true;
    bool off_hook = false;
    bool loop = false;
    bool caller = false;   // a call is there: ringing, or answered
    bool ringing = false;
    bool burst = false;    // inside a ring burst: seizing is not permitted
    int rings = 0;
    int route = 0;
    clock_type::time_point next_step{};
};

class telco_sim {
public:
    telco_sim(const std::string& dir, const std::string& link) : m_device(link), m_port(dir + "/telco.sock") {}

    ms ring_on{2000}, ring_off{4000}, dtmf_time{150};
    unsigned dip = 0;

    void run() {
        m_device.open();
        sim_log("telephone interface at " + m_device.slave_path());
        sim_log("READY");
        send_status("start");
        const auto handler = [this](const std::vector<std::string>& w) { return command(w); };
        for (;;) {
            if (m_port.wait(m_device.master(), timeout_ms(), handler)) device_bytes(m_device.read_available());
            timers();
        }
    }

private:
    bool busy() const { return m_busy_held || clock_type::now() < m_digit_until; }

    std::string frame() const {
        std::string f(27, '\0');
        for (int n = 0; n < kLines; ++n) {
            const line& l = m_lines[n];
            f[2 * n] = static_cast<char>((l.installed ? 0x80 : 0) | (l.loop ? 0 : 0x40) | (l.off_hook ? 0 : 0x08) |
                                         (l.route & 7));
            f[2 * n + 1] = static_cast<char>((l.ringing ? 0x80 : 0) | (l.burst ? 0 : 0x40) | (l.rings & 0x1F));
        }
        f[24] = static_cast<char>(busy() ? 0x80 : 0);
        f[26] = static_cast<char>(dip);
        return f;
    }

    std::string describe() const {
        std::ostringstream os;
        const char* sep = "";
        for (int n = 0; n < kLines; ++n) {
            const line& l = m_lines[n];
            if (!l.installed) {
                os << sep << "line " << n + 1 << " not installed";
            } else if (l.ringing || l.off_hook || l.loop) {
                os << sep << "line " << n + 1;
                if (l.ringing) os << " ringing (ring " << l.rings << (l.burst ? ", burst" : "") << ")";
                os << (l.off_hook ? " off hook" : " on hook");
                if (l.off_hook) os << " on " << route_name(l.route);
                if (l.loop) os << ", loop current";
            } else {
                continue;
            }
            sep = "; ";
        }
        if (*sep == '\0') os << "all lines idle";
        if (busy()) os << "; DTMF busy";
        os << "; DIP";
        bool any = false;
        for (int i = 0; i < 8; ++i)
            if (dip & (1u << i)) {
                os << ' ' << i + 1;
                any = true;
            }
        if (!any) os << " none";
        return os.str();
    }

    void send_status(const std::string& why) {
        const std::string f = frame();
        std::string error;
        if (!m_device.is_open()) return;
        if (m_device.write_frame(f, error)) {
            sim_log("TX " + base::hex_text(f) + " (" + why + "): " + describe());
        } else {
            sim_log("TX failed (" + error + "): frame dropped");
        }
    }

    // Commands arrive whole or several at once; a split one is completed by the next read.
    void device_bytes(const std::string& bytes) {
        m_rx += bytes;
        bool changed = false, asked = false;
        while (m_rx.size() >= kCommandSize) {
            const std::string c = m_rx.substr(0, kCommandSize);
            m_rx.erase(0, kCommandSize);
            apply(c, changed, asked);
        }
        if (changed || asked) send_status(asked ? "status request" : "after command");
    }

    void apply(const std::string& c, bool& changed, bool& asked) {
        std::ostringstream what;
        const char* sep = "";
        for (size_t i = 0; i < kCommandSize; ++i) {
            const unsigned char b = static_cast<unsigned char>(c[i]);
            if (b == 0) continue;
            what << sep;
            sep = ", ";
            if ((b & 0x80) == 0) {
                what << "byte " << i << " without its mark";
            } else if (i < kLines) {
                const bool off = (b & 0x08) == 0;
                what << "line " << i + 1 << (off ? " off hook on " + std::string(route_name(b & 7)) : " on hook");
                changed |= hook(m_lines[i], off, b & 7);
            } else if (i == 12) {
                what << "DTMF digit " << dtmf_char(b & 0x0F) << (busy() ? " (while busy!)" : "");
                m_digit_until = clock_type::now() + dtmf_time;
                m_digit_pending = true;
                changed = true;
            } else if (i == 13) {
                const int s = b & 7;
                what << "surface audio route " << (s == 4 ? std::string("none") : "to surface " + std::to_string(s));
            } else {
                what << "status request";
                asked = true;
            }
        }
        sim_log("RX " + base::hex_text(c) + ": " + (what.str().empty() ? "nothing marked" : what.str()));
    }

    static bool hook(line& l, bool off, int route) {
        const line before = l;
        if (off) {
            // Off hook answers a call, or seizes an idle line (the exchange gives loop current).
            l.off_hook = true;
            l.route = route;
            if (l.ringing) l.rings = 0;
            l.ringing = l.burst = false;
            l.loop = true;
        } else if (l.off_hook) {
            // Hanging up ends the call; a line already on hook keeps ringing.
            l = line{l.installed};
        }
        return before.off_hook != l.off_hook || before.route != l.route || before.loop != l.loop ||
               before.ringing != l.ringing;
    }

    int timeout_ms() const {
        auto next = clock_type::now() + ms(60000);
        for (const line& l : m_lines)
            if (l.ringing && l.next_step < next) next = l.next_step;
        if (m_digit_pending && m_digit_until < next) next = m_digit_until;
        const auto left = std::chrono::duration_cast<ms>(next - clock_type::now()).count();
        return left < 0 ? 0 : static_cast<int>(left) + 1;
    }

    void timers() {
        const auto now = clock_type::now();
        bool changed = false;
        for (line& l : m_lines) {
            if (!l.ringing || now < l.next_step) continue;
            l.burst = !l.burst;
            if (l.burst && l.rings < 31) ++l.rings;
            l.next_step = now + (l.burst ? ring_on : ring_off);
            changed = true;
        }
        if (m_digit_pending && now >= m_digit_until) {
            m_digit_pending = false;
            changed = true;
        }
        if (changed) send_status("change");
    }

    // ---- commands ----

    line* line_arg(const std::vector<std::string>& w, size_t at, std::string& error) {
        const int n = at < w.size() ? std::atoi(w[at].c_str()) : 0;
        if (n < 1 || n > kLines) {
            error = "line numbers are 1 to 12\n";
            return nullptr;
        }
        return &m_lines[n - 1];
    }

    static int on_off(const std::vector<std::string>& w, size_t at) {
        if (at >= w.size()) return -1;
        if (w[at] == "on") return 1;
        if (w[at] == "off") return 0;
        return -1;
    }

    std::string command(const std::vector<std::string>& w) {
        std::string error;
        const std::string& verb = w[0];
        if (verb == "help") return help();
        if (verb == "status") return describe() + "\n" + base::hex_text(frame()) + "\n";
        if (verb == "send") {
            send_status("sent by hand");
            return "sent\n";
        }
        if (verb == "ring" || verb == "hangup" || verb == "loop" || verb == "install") {
            line* l = line_arg(w, 1, error);
            if (!l) return error;
            if (verb == "ring") {
                if (l->off_hook || l->caller) return "line " + w[1] + " is busy\n";
                l->caller = l->ringing = l->burst = true;
                l->rings = 1;
                l->next_step = clock_type::now() + ring_on;
            } else if (verb == "hangup") {
                l->caller = l->ringing = l->burst = l->loop = false;
                l->rings = 0;
            } else {
                const int v = on_off(w, 2);
                if (v < 0) return "usage: " + verb + " N on|off\n";
                (verb == "loop" ? l->loop : l->installed) = v != 0;
            }
        } else if (verb == "dip") {
            const int v = on_off(w, 2);
            if (w.size() == 2) {
                dip = static_cast<unsigned>(std::strtoul(w[1].c_str(), nullptr, 16)) & 0xFF;
            } else if (v >= 0 && std::atoi(w[1].c_str()) >= 1 && std::atoi(w[1].c_str()) <= 8) {
                const unsigned bit = 1u << (std::atoi(w[1].c_str()) - 1);
                dip = v ? (dip | bit) : (dip & ~bit);
            } else {
                return "usage: dip N on|off (N 1..8), or dip HEX\n";
            }
        } else if (verb == "busy") {
            const int v = on_off(w, 1);
            if (v < 0) return "usage: busy on|off\n";
            m_busy_held = v != 0;
        } else if (verb == "close" || verb == "replug") {
            m_device.close();
            sim_log("device closed");
            if (verb == "replug") return reopen();
            return "device closed\n";
        } else if (verb == "open") {
            return reopen();
        } else {
            return "unknown command: " + verb + " (try help)\n";
        }
        send_status(verb);
        return describe() + "\n";
    }

    std::string reopen() {
        m_device.open();
        m_rx.clear();
        sim_log("device open at " + m_device.slave_path());
        send_status("device open");
        return "device open at " + m_device.slave_path() + "\n";
    }

    static std::string help() {
        return "ring N | hangup N | loop N on|off | install N on|off | dip N on|off | dip HEX |\n"
               "busy on|off | close | open | replug | status | send | help   (lines 1..12, DIP 1..8)\n";
    }

    sim_device m_device;
    command_port m_port;
    std::array<line, kLines> m_lines{};
    bool m_busy_held = false;
    bool m_digit_pending = false;
    clock_type::time_point m_digit_until{};
    std::string m_rx;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: telco_sim DIR [--link PATH] [--cadence ON_MS,OFF_MS] [--dip HEX] [--dtmf-ms N]\n";
        return 2;
    }
    std::string link;
    std::vector<std::string> rest(argv + 2, argv + argc);
    for (size_t i = 0; i + 1 < rest.size(); i += 2) {
        if (rest[i] == "--link") link = rest[i + 1];
    }
    try {
        telco_sim sim(argv[1], link);
        for (size_t i = 0; i + 1 < rest.size(); i += 2) {
            const std::string& v = rest[i + 1];
            if (rest[i] == "--cadence") {
                sim.ring_on = ms(std::atoi(v.c_str()));
                const size_t comma = v.find(',');
                if (comma != std::string::npos) sim.ring_off = ms(std::atoi(v.c_str() + comma + 1));
            } else if (rest[i] == "--dip") {
                sim.dip = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 16)) & 0xFF;
            } else if (rest[i] == "--dtmf-ms") {
                sim.dtmf_time = ms(std::atoi(v.c_str()));
            }
        }
        sim.run();
    } catch (const std::exception& e) {
        std::cerr << "telco_sim: " << e.what() << std::endl;
        return 1;
    }
}
