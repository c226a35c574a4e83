// Exception is the one error type of the GUI messaging library. Its text is made like
// printf's output and always begins with the signature of the function that threw, a
// colon and a blank. It is thrown by value and caught as std::exception.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    // Texts longer than 4095 characters are cut there.
    explicit Exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~Exception() override;
    const char* what() const noexcept override;

private:
    std::string m_text;
};

// The system's text for the current errno.
std::string errno_string();
