// The monitor: a bus client at "Idiot Light" that shows what the unit publishes (system
// status, the hardware and logic state of the 12 lines, every log line on the bus) and
// sends line commands typed as single keys on standard input.
//
// One object per process, built by module_main and owned by it; single-threaded, run by
// the loop. The screen exists only while run() runs: it is set up after the link to the
// switch stands, and torn down however the loop ends ("q", end of input, a signal, a
// lost link), so the terminal is always given back. When the terminal changes size
// (SIGWINCH) the loop wakes through a pipe and the screen is laid out again.
#pragma once

#include "messaging/ipc_loop.h"
#include "monitor/key_decoder.h"

#include <memory>

class screen;

class module : public component<ipc_loop> {
public:
    explicit module(const address& own);
    ~module() override;

    using component<ipc_loop>::handle;
    void handle(msg_log_msg& m) override;
    void handle(msg_usb_line_status& m) override;
    void handle(msg_usb_dipswitch& m) override;
    void handle(msg_audio_status& m) override;
    void handle(msg_logic_line_status& m) override;
    void handle(msg_logic_system_status& m) override;
    void run() override;
    void on_fd_ready(int fd) override;

    // Acts on one key; public for the tests.
    void key(char c);
    int selected_line() const { return m_selected_line; }

private:
    // Subscribes, asks every publisher for its state, and watches standard input.
    void start();
    // A pipe the SIGWINCH handler writes to, watched by the loop; and its undoing.
    void watch_resizes();
    void unwatch_resizes();
    void resize_to_terminal();

    std::unique_ptr<screen> m_screen;
    key_decoder m_keys;
    int m_selected_line = 0;
    int m_resize_pipe[2] = {-1, -1};
};
