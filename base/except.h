// Exceptions of the foundation library.
// `except` carries a text (what callers log, returned by what()) and a detail text.
// `bad_class` is raised when an archive names a class nobody registered;
// `except_errnum` and `io_errnum` add the errno of a failed system call.
#pragma once

#include <exception>
#include <string>

namespace base {

class except : public std::exception {
public:
    except(std::string text, std::string detail = std::string());
    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& detail() const { return m_detail; }

private:
    std::string m_text;
    std::string m_detail;
};

class bad_class : public except {
public:
    explicit bad_class(const std::string& class_name);
};

class except_errnum : public except {
public:
    // The text becomes "<text>: <strerror(errnum)>".
    except_errnum(const std::string& text, int errnum);
    int errnum() const { return m_errnum; }

private:
    int m_errnum;
};

class io_errnum : public except_errnum {
public:
    using except_errnum::except_errnum;
};

}  // namespace base
