// The telephone-interface endpoint ("/dev/telco0"): turns the line logic's published line
// states into hook and audio-route commands, sends DTMF digits and the surface audio
// route, and turns the interface's status frames into msg_usb_line_status and
// msg_usb_dipswitch infos. After every status frame it sets the lamps on the parallel
// port ("/dev/parport0"), when that port could be set up; without it there are no lamps.
//
// Owned by the gateway's module; runs on its loop's one thread.
//
// Command frame, 15 bytes, host to device. Every byte is 0 but the one that carries the
// command; bit 7 marks a byte that carries one.
//
//   byte 0..11  line n: bit 7 = 1, bit 3 = 1 on hook / 0 off hook, bits 0..2 = audio route
//               (0 hold audio, 1..4 handset #1..#4, 5 auto attendant, 6 hybrid #1, 7 hybrid #2)
//   byte 12     DTMF digit: bit 7 = 1, bits 0..3 = digit code (keypad order "123A456B789C*0#D")
//   byte 13     surface audio route: bit 7 = 1, bits 0..2 = surface 0..3, or 4 for none
//   byte 14     status request: 0x80
//
//   Example: the third line (line_id 2) on air on the first hybrid:
//     00 00 86 00 00 00 00 00 00 00 00 00 00 00 00
//
// Status frame, 27 bytes, device to host; line n has byte A = 2n and byte B = 2n+1. A read
// may carry more than one frame: the last 27 bytes are the frame.
//
//   A bits 0..2  audio route the line is connected to      A bit 3  1 on hook
//   A bits 4, 5  not used (never a change)                  A bit 6  1 no loop current
//   A bit 7      1 line installed
//   B bits 0..4  ring count    B bit 5  not used    B bit 6  seize permit    B bit 7  1 ringing
//   byte 24 bit 7  DTMF busy: no digit goes out while it is set
//   byte 25        not used
//   byte 26        bit n: DIP switch n enabled
//
//   Example: every line installed and idle with the seize permit, the third line ringing
//   for the second time, DIP switches 1 and 4 on:
//     c8 40 c8 40 c8 c2 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 c8 40 00 00 12
#pragma once

#include "gateway/usb_endpoint.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class msg_logic_line_status;
class msg_control_dial_dtmf;
class msg_control_audio_route;
class msg_usb_line_status;

class usb_telco : public usb_endpoint {
public:
    static constexpr int kLines = 12;
    static constexpr size_t kCommandSize = 15;
    static constexpr size_t kStatusSize = 27;
    using status_frame = std::array<uint8_t, kStatusSize>;

    // Opens and claims the parallel port; failures are reported on standard error only.
    usb_telco(std::string path, ipc& owner, const std::string& parport_path = "/dev/parport0");
    ~usb_telco() override;

    // A published line state becomes that line's command, unless nothing changed.
    void set_line_state(const msg_logic_line_status& m);
    // Queues a digit and asks for a status frame; the digit goes out with a frame that
    // shows the interface free.
    void queue_dtmf(const msg_control_dial_dtmf& m);
    void set_audio_route(const msg_control_audio_route& m);
    // Asks for a status frame that will republish every line and DIP switch.
    void request_status();
    // One read from the device: a status frame.
    void process_data(const std::string& bytes) override;

    // The command byte for a line state and location; nothing for the states that send no
    // command (ringing, not installed, unknown).
    static std::optional<uint8_t> line_command_byte(int state, int location);
    // The status frame of one read: its last 27 bytes; nothing for a shorter read.
    static std::optional<status_frame> frame_of_read(const std::string& bytes);
    // The hardware status of line n (0..11) in a frame.
    static msg_usb_line_status decode_line(const status_frame& f, int n);

    // How many valid status frames have been processed: a frame after a status request
    // has published every line and DIP switch once this moves.
    unsigned long frames_processed() const { return frame_count; }
    const std::array<uint8_t, kCommandSize>& last_command_bytes() const { return last_command; }
    bool parport_open() const { return parport_fd != -1; }

private:
    bool frame_seen() const { return (last_status[24] & 0x80) != 0; }
    void forget_frame() { last_status[24] &= 0x7F; }
    bool ring_safe_enabled() const;
    // Whether the ring-safe rule holds an off-hook command c back, given a line's bytes.
    bool ring_safe_holds(uint8_t c, uint8_t a, uint8_t b) const;
    uint8_t apply_ring_safe(uint8_t c, int line) const;
    void write_command(size_t byte, uint8_t value);
    void process_line(const status_frame& f, int n, bool seen);
    void set_lamps(const status_frame& f);
    void open_parport(const std::string& path);

    struct pending {
        bool pending = false;
        uint8_t route = 0;
    };

    std::deque<int> dtmf_queue;
    std::array<uint8_t, kStatusSize> last_status{};
    std::array<uint8_t, kCommandSize> last_command{};
    std::array<pending, kLines> pending_route{};
    // The off-hook command in last_command that the ring-safe rule holds back; it goes out
    // once a frame shows the rule no longer holds.
    std::array<bool, kLines> ring_safe_held{};
    int parport_fd = -1;
    unsigned long frame_count = 0;
};
