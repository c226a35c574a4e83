#include "gui/ipc/exception.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

Exception::Exception(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    m_text = buffer;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return m_text.c_str(); }

std::string errno_string() {
    char buffer[1024];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return strerror_r(errno, buffer, sizeof buffer);
}
