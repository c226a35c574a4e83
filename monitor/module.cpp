#include "monitor/module.h"

#include "messaging/hardware_messages.h"
#include "messaging/logic_messages.h"
#include "messaging/system_messages.h"
#include "monitor/screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

volatile sig_atomic_t g_resize_fd = -1;  // the write end of the module's resize pipe

void on_window_change(int) {
    const int saved = errno;
    const char wake = 0;
    if (g_resize_fd >= 0) {
        const ssize_t written = ::write(g_resize_fd, &wake, 1);  // a full pipe holds a wake already
        (void)written;
    }
    errno = saved;
}

void set_window_change_handler(void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace

module::module(const address& own) : component<ipc_loop>(own) {}

module::~module() = default;

void module::start() {
    subscribe(::type_key<msg_logic_line_status>());
    subscribe(::type_key<msg_logic_system_status>());
    subscribe(::type_key<msg_usb_line_status>());
    subscribe(::type_key<msg_audio_status>());
    subscribe(::type_key<msg_log_msg>());
    subscribe(::type_key<msg_usb_dipswitch>());
    send_info(new msg_switch_resync);
    watch(0, true, false);
}

// Installed before the screen takes the terminal, so ncurses leaves SIGWINCH to us: it
// would act on it only inside getch, which the monitor never calls.
void module::watch_resizes() {
    if (::pipe2(m_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_resize_pipe[0] = m_resize_pipe[1] = -1;
        return;
    }
    g_resize_fd = m_resize_pipe[1];
    set_window_change_handler(on_window_change);
    watch(m_resize_pipe[0], true, false);
}

void module::unwatch_resizes() {
    if (m_resize_pipe[0] < 0) return;
    set_window_change_handler(SIG_DFL);
    g_resize_fd = -1;
    watch(m_resize_pipe[0], false, false);
    ::close(m_resize_pipe[0]);
    ::close(m_resize_pipe[1]);
    m_resize_pipe[0] = m_resize_pipe[1] = -1;
}

void module::resize_to_terminal() {
    char wakes[64];
    while (::read(m_resize_pipe[0], wakes, sizeof wakes) > 0) continue;
    struct winsize size;
    if (!m_screen || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return;
    m_screen->resize(size.ws_row, size.ws_col);
}

void module::run() {
    start();
    watch_resizes();
    m_screen = std::make_unique<screen>();
    try {
        ipc_loop::run();
    } catch (...) {
        m_screen.reset();  // the terminal comes back before the error is logged
        unwatch_resizes();
        throw;
    }
    m_screen.reset();
    unwatch_resizes();
}

void module::handle(msg_log_msg& m) {
    if (m_screen) m_screen->show(m);
}

void module::handle(msg_usb_line_status& m) {
    if (m_screen) m_screen->show(m);
}

void module::handle(msg_usb_dipswitch&) {}

void module::handle(msg_audio_status&) {}

void module::handle(msg_logic_line_status& m) {
    if (m_screen) m_screen->show(m);
}

void module::handle(msg_logic_system_status& m) {
    if (m_screen) m_screen->show(m);
}

// Reads what standard input holds now (one read never blocks once it is readable) and
// acts on every key. End of input, or a terminal that went away, ends the monitor.
void module::on_fd_ready(int fd) {
    if (fd >= 0 && fd == m_resize_pipe[0]) {
        resize_to_terminal();
        return;
    }
    if (fd != 0) return;
    char keys[256];
    const ssize_t n = ::read(0, keys, sizeof keys);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        stop();
        return;
    }
    for (ssize_t i = 0; i < n && m_running; ++i) key(keys[i]);
}

namespace {

// A line command or flag from the monitor: device 0 of type 0, for the selected line.
template <class Request>
Request* line_request(int line_id) {
    auto m = new Request;
    m->device_id = 0;
    m->device_type = 0;
    m->line_id = line_id;
    return m;
}

}  // namespace

void module::key(char c) {
    const key_action action = m_keys.feed(c);
    switch (action.kind) {
        case key_action::SELECT: m_selected_line = action.value; break;
        case key_action::COMMAND: {
            auto m = line_request<msg_control_change_line_state>(m_selected_line);
            m->command = action.value;
            send_info(m);
            break;
        }
        case key_action::FLAG: {
            auto m = line_request<msg_control_change_line_flags>(m_selected_line);
            m->flag = action.value;
            m->state = true;
            send_info(m);
            break;
        }
        case key_action::QUIT: stop(); break;
        case key_action::NONE: break;
    }
}
