// The process-wide logger `g_log`.
//
// Callers insert text into it and emit the line with flush(level). A line at or below
// the threshold (default INFO) goes to syslog (as data, never as a format), to standard
// error as "<time> <ident>: <text>" with the time in strftime form "%e-%b-%Y %T", and,
// once the process has a router, to the bus as a `msg_log_msg`. The standard-error line
// leaves in one write(). The syslog connection stays open while the ident is unchanged.
// The bus half is a hook that the router installs; a failure there never loses the line
// and never throws.
//
// Lines that a stranger, a peer or a device can cause at will go out through
// flush_limited() (or write_error_limited() for standard-error-only reports): at most one
// a second per kind, each saying how many of its kind were held back before it.
#pragma once

#include "base/rate_limit.h"

#include <ctime>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>

inline constexpr int CRIT = 2;
inline constexpr int ERROR = 3;
inline constexpr int WARN = 4;
inline constexpr int INFO = 6;
inline constexpr int DEBUG = 7;

class logger {
public:
    // Publishes one emitted line on the bus: level, ident, time text, text.
    using publisher = std::function<void(int, const std::string&, const std::string&, const std::string&)>;

    logger();
    virtual ~logger();

    template <class T>
    logger& operator<<(const T& value) {
        m_text << value;
        return *this;
    }

    // Emits everything inserted since the last flush at the given level.
    void flush(const int& level);
    void write(int level, const std::string& text);
    // As flush(), but at most one line a second of this kind; the text of a line held
    // back is dropped and counted.
    void flush_limited(int level, const std::string& kind);
    // A report for standard error only (no syslog, no bus): the line, then `more` (a hex
    // dump, say) in the same write, at most once a second of this kind.
    void write_error_limited(const std::string& kind, const std::string& line, const std::string& more = "");

    void set_ident(const std::string& ident);
    void set_name(const std::string& name);
    const std::string& ident() const { return m_ident; }
    const std::string& name() const { return m_name; }

    int threshold() const { return m_threshold; }
    void set_threshold(int level) { m_threshold = level; }

    void set_publisher(publisher p) { m_publisher = std::move(p); }
    // For tests: where the standard-error line goes, and the clock it stamps.
    void set_error_stream(std::ostream* os) { m_err = os; }
    void set_clock(std::function<time_t()> clock) { m_clock = std::move(clock); }
    // For tests: the clock of the once-a-second limit (a fresh limit), and back to the
    // monotonic clock.
    void set_limit_clock(base::rate_limit::clock clock) { m_limit = base::rate_limit(std::move(clock)); }
    void reset_limit_clock() { m_limit = base::rate_limit(); }

    // The time text of a line emitted at t, in local time.
    static std::string format_time(time_t t);

private:
    // What was inserted since the last flush; the buffer is left empty.
    std::string take_text();
    void write_error_line(const std::string& line);

    std::ostringstream m_text;
    bool m_syslog_open = false;
    int m_threshold = INFO;
    std::string m_ident;
    std::string m_name;
    publisher m_publisher;
    std::ostream* m_err;
    std::function<time_t()> m_clock;
    base::rate_limit m_limit;
};

extern logger g_log;

// Writes a line to syslog and standard error only, with no bus and no shared state:
// for a forked child that must not touch its parent's links.
void log_local(int level, const std::string& ident, const std::string& text);

// Writes the whole text to the descriptor with as few write() calls as it takes (one,
// unless interrupted); gives up silently on an error.
void write_whole(int fd, const std::string& text);
