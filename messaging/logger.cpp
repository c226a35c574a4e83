#include "messaging/logger.h"

#include <syslog.h>
#include <unistd.h>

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

void logger::flush(const int& level) {
    const std::string text = m_text.str();
    m_text.str(std::string());
    m_text.clear();
    write(level, text);
}

void logger::write(int level, const std::string& text) {
    if (level <= m_threshold) {
        syslog(level, "%s", text.c_str());
        const std::string time_text = format_time(m_clock());
        // One failed write (a signal handler without SA_RESTART can interrupt it) would
        // otherwise leave the stream failed and silence every later line.
        m_err->clear();
        *m_err << time_text << ' ' << m_ident << ": " << text << std::endl;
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

void logger::set_ident(const std::string& ident) {
    m_ident = ident;
    closelog();
    openlog(m_ident.c_str(), 0, LOG_USER);
}

void logger::set_name(const std::string& name) {
    m_name = name;
    set_ident(name);
}

void log_local(int level, const std::string& ident, const std::string& text) {
    syslog(level, "%s", text.c_str());
    const std::string line = logger::format_time(std::time(nullptr)) + " " + ident + ": " + text + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}
