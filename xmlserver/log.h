// Log lines of webrin's XML side. glib, which libxml++ includes, declares a function
// named g_log that clashes with the process logger, so files that use libxml++ log
// through these instead of including messaging/logger.h.
#pragma once

#include <string>

void log_debug(const std::string& text);
void log_info(const std::string& text);
void log_error(const std::string& text);
