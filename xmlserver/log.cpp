/*
 * Passes the XML side's log lines to the process logger g_log. The plain forms write one line at a
 * level; the limited forms rate-limit under a kind key.
 */
#include "xmlserver/log.h"

#include "messaging/logger.h"

void log_debug(const std::string& text) { g_log.write(DEBUG, text); }
void log_info(const std::string& text) { g_log.write(INFO, text); }
void log_error(const std::string& text) { g_log.write(ERROR, text); }

namespace {
// The text is first streamed into g_log; flush_limited then writes it at this level, limited under
// this kind.
void limited(int level, const std::string& kind, const std::string& text) {
    g_log << text;
    g_log.flush_limited(level, kind);
}
}  // namespace

void log_debug_limited(const std::string& kind, const std::string& text) { limited(DEBUG, kind, text); }
void log_info_limited(const std::string& kind, const std::string& text) { limited(INFO, kind, text); }
void log_warn_limited(const std::string& kind, const std::string& text) { limited(WARN, kind, text); }
void report_limited(const std::string& kind, const std::string& line) { g_log.write_error_limited(kind, line); }
