// Log lines of webrin's XML side. glib, which libxml++ includes, declares a function
// named g_log that clashes with the process logger, so files that use libxml++ log
// through these instead of including messaging/logger.h.
//
// The *_limited forms are for lines a client can cause at will (a stranger opening and
// closing connections, guessing passwords, sending junk): at most one line a second of
// each kind, the next one written saying how many were held back.
#pragma once

#include <string>

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_error(const std::string& text);

void log_debug_limited(const std::string& kind, const std::string& text);
void log_info_limited(const std::string& kind, const std::string& text);
void log_warn_limited(const std::string& kind, const std::string& text);
// A line for standard error only, limited the same way.
void report_limited(const std::string& kind, const std::string& line);
