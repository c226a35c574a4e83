/*
 * Constructors for the foundation exceptions: bad_class uses the unknown name as both its text and
 * detail, and except_errnum appends strerror's message to its text.
 */
#include "base/except.h"

#include <cstring>

namespace base {

except::except(std::string text, std::string detail)
    : m_text(std::move(text)), m_detail(std::move(detail)) {}

bad_class::bad_class(const std::string& class_name)
    : except("unknown class " + class_name, class_name) {}

except_errnum::except_errnum(const std::string& text, int errnum)
    : except(text + ": " + std::strerror(errnum)), m_errnum(errnum) {}

}  // namespace base
