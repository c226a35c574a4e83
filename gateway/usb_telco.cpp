/*
 * Turns published line states, DTMF digits and surface audio routes into 15-byte command frames,
 * and turns each status frame read from the device into line-status and DIP-switch infos. The
 * state shared between the two directions is kept per line: last_status holds the previous frame,
 * last_command the command each line should have, pending_route a route waiting for loop current,
 * and ring_safe_held an off-hook command the ring-safe rule is holding back. set_line_state writes
 * commands as states arrive. process_data then compares each frame with the previous one, resends
 * or releases commands, applies waiting routes, sets the lamps, stores the frame and sends at most
 * one queued digit. request_status clears the stored frame's seen mark, so the next frame
 * republishes everything.
 */
#include "gateway/usb_telco.h"

#include "gateway/lamp_byte.h"
#include "messaging/catalogue.h"
#include "messaging/ipc.h"
#include "messaging/logger.h"
#include "messaging/names.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Bit 7 of a command byte: without it the device ignores the byte, which is why write_command can
// leave every other byte of a frame at 0.
constexpr uint8_t kMark = 0x80;
// Bit 3, set for on hook; the same bit is reported in a line's status byte A, so one constant
// serves commands and status.
constexpr uint8_t kOnHook = 0x08;
// Bits 0..2, the audio route, used both in commands and in status byte A.
constexpr uint8_t kRoute = 0x07;
// Offsets of the non-line commands in the command frame; lines use bytes 0..11 by their line_id.
constexpr size_t kDtmfByte = 12;
constexpr size_t kAudioRouteByte = 13;
constexpr size_t kStatusRequestByte = 14;

// The handset route of a surface mask.
int handset_route(int location) {
    // Only a mask with exactly one of its low four bits set picks a handset; zero or several bits
    // give route 0, hold audio. Example: mask 4 gives handset #3.
    switch (location) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

}  // namespace

// If the parallel port can't be set up, parport_fd stays -1 and set_lamps skips every frame.
usb_telco::usb_telco(std::string path, ipc& owner, const std::string& parport_path)
    : usb_endpoint(std::move(path), owner) {
    open_parport(parport_path);
}

usb_telco::~usb_telco() {
    if (parport_fd != -1) ::close(parport_fd);
}

// The three ioctls run in order and stop at the first failure: ppdev wants exclusive access asked
// for before the port is claimed, and the direction can only be set on a claimed port.
void usb_telco::open_parport(const std::string& path) {
    parport_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (parport_fd < 0) {
        write_whole(STDERR_FILENO, "Can't open parallel port\n");
        parport_fd = -1;
        return;
    }
    // A PPDATADIR argument of 0 sets the data lines to forward, that is to output, which the lamp
    // writes need.
    int output = 0;
    const char* failure = nullptr;
    if (::ioctl(parport_fd, PPEXCL) != 0) {
        failure = "Can't get exclusivity on parallel port";
    } else if (::ioctl(parport_fd, PPCLAIM) != 0) {
        failure = "Can't claim parallel port";
    } else if (::ioctl(parport_fd, PPDATADIR, &output) != 0) {
        failure = "Can't set parallel port direction";
    }
    // A failure closes the descriptor and stores -1, so the destructor doesn't close it twice and
    // set_lamps skips the port.
    if (failure != nullptr) {
        write_whole(STDERR_FILENO, std::string(failure) + "\n");
        ::close(parport_fd);
        parport_fd = -1;
    }
}

std::optional<uint8_t> usb_telco::line_command_byte(int state, int location) {
    bool on_hook = false;
    int route = 0;
    switch (state) {
        case STATE_IDLE:
        case STATE_LOOP_THRU:
        case STATE_REMOTE_HOLD:
        case STATE_REMOTE_SCREENED_HOLD:
        case STATE_REMOTE_AUTO_ATTENDANT:
        case STATE_REMOTE_HANDSET:
        case STATE_REMOTE_ON_AIR:
        case STATE_REMOTE_BUSIED_OUT: on_hook = true; break;
        case STATE_BUSIED_OUT:
        case STATE_HOLD:
        case STATE_SCREENED_HOLD: break;
        // Every remote state and idle is on hook with route 0 (0x88); busied out and hold are off
        // hook on hold audio (0x80).
        case STATE_AUTO_ATTENDANT: route = 5; break;
        // A handset state whose location is not a single surface bit becomes off hook on hold
        // audio, route 0.
        case STATE_HANDSET: route = handset_route(location); break;
        // Location 0 picks hybrid #1 (route 6); any other location picks hybrid #2 (route 7).
        case STATE_ON_AIR: route = location == 0 ? 6 : 7; break;
        default: return std::nullopt;  // ringing, not installed, unknown
    }
    // Example: STATE_ON_AIR at location 0 gives 0x80 | 0 | 6 = 0x86, the byte in the header's
    // example frame.
    return static_cast<uint8_t>(kMark | (on_hook ? kOnHook : 0) | route);
}

// A read of 54 bytes carries two frames; only bytes 27..53 are used, so any earlier frame is
// dropped unseen.
std::optional<usb_telco::status_frame> usb_telco::frame_of_read(const std::string& bytes) {
    if (bytes.size() < kStatusSize) return std::nullopt;
    status_frame f;
    std::memcpy(f.data(), bytes.data() + bytes.size() - kStatusSize, kStatusSize);
    return f;
}

msg_usb_line_status usb_telco::decode_line(const status_frame& f, int n) {
    const uint8_t a = f[2 * n], b = f[2 * n + 1];
    msg_usb_line_status m;
    m.line_id = n;
    m.ring_num = b & 0x1F;
    m.ringing = (b & 0x80) != 0;
    m.loop_current = (a & 0x40) == 0;
    m.installed = (a & 0x80) != 0;
    m.route = a & kRoute;
    m.off_hook = (a & kOnHook) == 0;
    return m;
}

// The environment is read on every call, so the setting can change while the gateway runs; only
// the exact value "yes" turns the rule on.
bool usb_telco::ring_safe_enabled() const {
    const char* value = std::getenv("CONFIG_RING_SAFE");
    return value != nullptr && std::strcmp(value, "yes") == 0;
}

// The rule holds back an off-hook command (bit 3 clear) while the line still shows on hook (A bit
// 3 set) and the device gives no seize permit (B bit 6 clear).
bool usb_telco::ring_safe_holds(uint8_t c, uint8_t a, uint8_t b) const {
    return ring_safe_enabled() && (c & kOnHook) == 0 && (a & kOnHook) != 0 && (b & 0x40) == 0;
}

// A held command becomes on hook with route 0, keeping the mark bit: 0x86 becomes 0x88. It is
// judged against the last stored frame.
uint8_t usb_telco::apply_ring_safe(uint8_t c, int line) const {
    if (!ring_safe_holds(c, last_status[2 * line], last_status[2 * line + 1])) return c;
    return static_cast<uint8_t>((c & kMark) | kOnHook);
}

// One command per frame: every other byte is 0 and so lacks the mark bit.
void usb_telco::write_command(size_t byte, uint8_t value) {
    std::string frame(kCommandSize, '\0');
    frame[byte] = static_cast<char>(value);
    write_device(frame);
}

// A line_id outside 0..11 is logged and dropped before it can index the per-line arrays.
void usb_telco::set_line_state(const msg_logic_line_status& m) {
    if (m.line_id < 0 || m.line_id >= kLines) {
        g_log << "Ignoring the status of line_id " << m.line_id << ": the interface has lines 0 to 11";
        g_log.flush(WARN);
        return;
    }
    // States that send no command leave everything alone, including any pending route.
    const std::optional<uint8_t> wanted = line_command_byte(m.state, m.location);
    if (!wanted) return;
    const int n = m.line_id;
    uint8_t c = *wanted;

    // The command itself is what the line should get; when the ring-safe rule holds it
    // back, the line is kept on hook and the command waits in last_command.
    const bool held = apply_ring_safe(c, n) != c;

    // Without loop current (A bit 6 set), the route is kept back: 0x86 is sent as 0x80 and route 6
    // waits for a frame showing loop current. Any other command drops an earlier waiting route.
    pending& p = pending_route[n];
    if ((last_status[2 * n] & 0x40) != 0 && (c & kRoute) != 0) {
        p = pending{true, static_cast<uint8_t>(c & kRoute)};
        c &= static_cast<uint8_t>(~kRoute);
    } else {
        p = pending{};
    }

    // The repeat check compares hook and route with the wanted command, not with the on-hook
    // command sent while it is held, so a held state arriving again writes nothing.
    const uint8_t last = last_command[n];
    if ((last & kMark) != 0 && (last & 0x0F) == (c & 0x0F)) return;

    // While held, the line is sent on hook; last_command still records the off-hook command that
    // process_line will send once the rule lets go.
    write_command(static_cast<size_t>(n), held ? static_cast<uint8_t>(kMark | kOnHook) : c);
    last_command[n] = static_cast<uint8_t>(kMark | (last & 0x70) | (c & 0x0F));
    ring_safe_held[n] = held;
}

// Out-of-range codes are dropped, but either way a status frame is asked for, so that a frame can
// carry out any digit already queued.
void usb_telco::queue_dtmf(const msg_control_dial_dtmf& m) {
    if (m.dtmf_code < 0 || m.dtmf_code > 15) {
        // A surface can send these as often as it is polled.
        g_log << "Dropping DTMF code " << m.dtmf_code << ": digit codes are 0 to 15";
        g_log.flush_limited(ERROR, "telco dtmf code");
    } else {
        dtmf_queue.push_back(m.dtmf_code);
    }
    request_status();
}

void usb_telco::set_audio_route(const msg_control_audio_route& m) {
    // When disabled, surface value 4 means no surface, giving 0x84; an enabled route keeps only
    // the low three bits of device_bit_index().
    const int surface = m.enable ? (m.device_bit_index() & kRoute) : 4;
    write_command(kAudioRouteByte, static_cast<uint8_t>(kMark | surface));
}

// The seen mark is cleared before the request is written, so the answering frame is compared with
// nothing and every line and switch is published.
void usb_telco::request_status() {
    forget_frame();
    write_command(kStatusRequestByte, kMark);
}

void usb_telco::process_data(const std::string& bytes) {
    const std::optional<status_frame> frame = frame_of_read(bytes);
    if (!frame) {
        // A device can send short reads at will: once a second is enough to see it.
        g_log << "RX invalid telco packet";
        g_log.flush_limited(ERROR, "telco invalid packet");
        return;
    }
    const status_frame& f = *frame;
    // This is read before last_status is replaced, so the lines and switches below are all
    // compared with the previous frame.
    const bool seen = frame_seen();

    for (int n = 0; n < kLines; ++n) process_line(f, n, seen);
    set_lamps(f);
    // The bits of byte 26 are DIP switches 0..7; each one is published on the first frame after a
    // request, or when its bit has changed. Example: 0x12 reports switches 1 and 4 on.
    for (int n = 0; n < 8; ++n) {
        const bool on = (f[26] >> n) & 1;
        if (seen && on == (((last_status[26] >> n) & 1) != 0)) continue;
        auto* m = new msg_usb_dipswitch;
        m->dipswitch = n;
        m->enabled = on;
        owner().send_info(m);
    }

    // The stored copy reuses byte 24 bit 7 as the seen mark, overwriting the device's DTMF busy
    // bit; the digit check below therefore reads f, not last_status.
    last_status = f;
    last_status[24] |= 0x80;
    ++frame_count;

    // At most one digit goes out per frame, and only when this frame shows the DTMF path free;
    // later digits wait for later frames.
    if ((f[24] & 0x80) == 0 && !dtmf_queue.empty()) {
        const int d = dtmf_queue.front();
        dtmf_queue.pop_front();
        write_command(kDtmfByte, static_cast<uint8_t>(kMark | (d & 0x0F)));
    }
}

void usb_telco::process_line(const status_frame& f, int n, bool seen) {
    const uint8_t a = f[2 * n], b = f[2 * n + 1];
    const uint8_t command = last_command[n];
    bool released = false;

    // The held command goes out off hook with its route as soon as this frame no longer meets the
    // rule. released keeps the pending-route step below from holding it back again.
    if (ring_safe_held[n]) {
        // The held off-hook command goes out once this frame lets it.
        if (!ring_safe_holds(command, a, b)) {
            ring_safe_held[n] = false;
            released = true;
            write_command(static_cast<size_t>(n), static_cast<uint8_t>(kMark | (command & kRoute)));
        }
    } else if ((a & kOnHook) != 0 && (b & 0x40) != 0 && (command & kMark) != 0 && (command & kOnHook) == 0) {
        // Off hook was commanded but the line is still on hook: ask again.
        write_command(static_cast<size_t>(n), static_cast<uint8_t>(kMark | (command & kRoute)));
    }

    // A change in bits 4 and 5 of byte A is ignored (the mask 0xCF drops them); any change in byte
    // B counts.
    const bool changed = !seen || b != last_status[2 * n + 1] || ((a ^ last_status[2 * n]) & 0xCF) != 0;
    // The pending route is checked only on frames that change this line, and loop current
    // appearing is such a change.
    if (!changed) return;

    owner().send_info(new msg_usb_line_status(decode_line(f, n)));

    pending& p = pending_route[n];
    // A waiting route goes out once the frame shows loop current (A bit 6 clear). It is merged
    // into last_command so that a repeated state later counts as already sent.
    if ((a & 0x40) == 0 && p.pending) {
        last_command[n] = static_cast<uint8_t>((last_command[n] & ~kRoute) | p.route);
        const uint8_t c = static_cast<uint8_t>(kMark | (last_command[n] & kOnHook) | p.route);
        p = pending{};
        // Just released by this frame: the previous one, which held the line back, must not
        // put it on hook again between the command and its route.
        const uint8_t sent = released ? c : apply_ring_safe(c, n);
        // If the rule holds this command back, it is marked held, so a later frame sends it.
        if (sent != c) ring_safe_held[n] = true;
        write_command(static_cast<size_t>(n), sent);
    }
}

void usb_telco::set_lamps(const status_frame& f) {
    // Without a claimed parallel port the lamps are skipped silently; the constructor has already
    // reported the failure.
    if (parport_fd == -1) return;
    unsigned char lamps = lamp_byte(f.data());
    const int result = ::ioctl(parport_fd, PPWDATA, &lamps);
    // errno is copied before the error strings are built, because building them can allocate and
    // change errno.
    if (result != 0) {
        // Every status frame comes here, as often as the device sends them.
        const int err = errno;
        g_log.write_error_limited("parallel port write",
                                  "could not write to parallel port (" + std::to_string(result) + ")",
                                  std::string("parallel port write error: ") + std::strerror(err) + "\n");
    }
}
