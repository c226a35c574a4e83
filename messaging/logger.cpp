#include "messaging/logger.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

logger g_log;

logger::logger() : m_err(&std::cerr), m_clock([] { return std::time(nullptr); }) { set_name("component"); }

logger::~logger() { closelog(); }

std::string logger::format_time(time_t t) {
    char buf[40] = "";
    struct tm local;
    localtime_r(&t, &local);
    std::strftime(buf, sizeof buf, "%e-%b-%Y %T", &local);
    return buf;
}

std::string logger::take_text() {
    std::string text = m_text.str();
    m_text.str(std::string());
    m_text.clear();
    return text;
}

void logger::flush(const int& level) { write(level, take_text()); }

void logger::flush_limited(const int level, const std::string& kind) {
    const std::string text = take_text();
    unsigned long held_back = 0;
    if (level > m_threshold || !m_limit.allow(kind, held_back)) {
        set_ident(m_name);
        return;
    }
    write(level, text + base::rate_limit::held_back_note(held_back));
}

void logger::write_error_limited(const std::string& kind, const std::string& line, const std::string& more) {
    unsigned long held_back = 0;
    if (!m_limit.allow(kind, held_back)) return;
    write_error_line(line + base::rate_limit::held_back_note(held_back) + '\n' + more);
}

void logger::write(int level, const std::string& text) {
    if (level <= m_threshold) {
        syslog(level, "%s", text.c_str());
        const std::string time_text = format_time(m_clock());
        write_error_line(time_text + ' ' + m_ident + ": " + text + '\n');
        if (m_publisher) {
            // Taken out while it runs: a line logged while publishing stays local.
            publisher p = std::move(m_publisher);
            m_publisher = nullptr;
            try {
                p(level, m_ident, time_text, text);
            } catch (...) {
                // The line already reached syslog and standard error.
            }
            if (!m_publisher) m_publisher = std::move(p);
        }
    }
    set_ident(m_name);
}

// The connection to syslog stays open while the ident stays the same: reopening it for
// every line cost most of a daemon's system calls per line.
void logger::set_ident(const std::string& ident) {
    if (m_syslog_open && ident == m_ident) return;
    m_ident = ident;
    closelog();
    openlog(m_ident.c_str(), 0, LOG_USER);
    m_syslog_open = true;
}

void logger::write_error_line(const std::string& line) {
    if (m_err != &std::cerr) {
        m_err->clear();
        *m_err << line << std::flush;
        return;
    }
    write_whole(STDERR_FILENO, line);
}

void logger::set_name(const std::string& name) {
    m_name = name;
    set_ident(name);
}

void log_local(int level, const std::string& ident, const std::string& text) {
    syslog(level, "%s", text.c_str());
    write_whole(STDERR_FILENO, logger::format_time(std::time(nullptr)) + " " + ident + ": " + text + "\n");
}

// A line is one write(): daemons that share one standard error (the switch's) then
// never cut into each other's lines. Only an interrupted or partial write is retried.
void write_whole(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}
