#include "xmlserver/log.h"

#include "messaging/logger.h"

void log_debug(const std::string& text) { g_log.write(DEBUG, text); }
void log_info(const std::string& text) { g_log.write(INFO, text); }
void log_error(const std::string& text) { g_log.write(ERROR, text); }
