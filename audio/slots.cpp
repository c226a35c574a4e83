/*
 * Keeps outgoing messages as files in one directory, plus a file that names the current slot.
 * `read_current` accepts only a whole integer in that file and falls back on anything else.
 * `write_current` overwrites it. `copy_from_zero` installs the recording in slot 0 into another
 * slot through a temporary file and a rename. `is_prompt_path` limits prompt playback to names
 * directly under the prompt directory.
 */
#include "audio/slots.h"

#include "messaging/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// "5\n" and " 5" give 5; "", "5x" and "99999999999" give the fallback.
int ogm_slots::read_current(int fallback) const {
    std::ifstream in(current_path());
    if (!in) return fallback;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (s.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(s.c_str(), &end, 10);  // skips leading white space
    // strtol sets `ERANGE` on overflow of long; the bounds also reject values that fit a long but
    // not an int.
    if (errno != 0 || end == s.c_str() || value < INT32_MIN || value > INT32_MAX) return fallback;
    // A file written by hand ("echo 5 > current") ends with a line end.
    const char* const last = s.data() + s.size();
    while (end != last && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end != last) return fallback;
    return static_cast<int>(value);
}

void ogm_slots::write_current(int slot) const {
    const int fd = ::open(current_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // If the file cannot be opened, the old content stays and nothing is logged.
    if (fd < 0) return;
    const std::string text = std::to_string(slot);
    // A short write is logged, not retried.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        g_log << "could not write " << current_path() << ": " << std::strerror(errno);
        g_log.flush(ERROR);
    }
    ::close(fd);
}

bool ogm_slots::readable(int slot) const { return ::access(ogm_slot_path(slot).c_str(), R_OK) == 0; }

namespace {

// Copies until end of input, retrying interrupted calls and resuming partial writes; any other
// error gives false.
bool copy_fd(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

// Building the copy beside the target and renaming it over the target means readers see either the
// old file or the complete new one.
bool ogm_slots::copy_from_zero(int slot) const {
    std::string temp = m_dir + "/.install-XXXXXX";
    int err = 0;
    const int from = ::open(ogm_slot_path(0).c_str(), O_RDONLY | O_CLOEXEC);
    int to = -1;
    if (from < 0) {
        err = errno;
    } else if ((to = ::mkostemp(temp.data(), O_CLOEXEC)) < 0) {
        err = errno;
    } else if (errno = 0; !copy_fd(from, to) || ::fchmod(to, 0644) != 0 || ::fsync(to) != 0) {
        err = errno != 0 ? errno : EIO;
    }
    if (from >= 0) ::close(from);
    // A close error counts only when nothing failed earlier.
    if (to >= 0 && ::close(to) != 0 && err == 0) err = errno;
    if (to >= 0 && err == 0 && ::rename(temp.c_str(), ogm_slot_path(slot).c_str()) != 0) err = errno;
    if (err == 0) return true;

    // The temporary file is removed on any failure once it exists.
    if (to >= 0) ::unlink(temp.c_str());
    g_log << "copying " << ogm_slot_path(0) << " to " << ogm_slot_path(slot) << ": " << std::strerror(err);
    g_log.flush(WARN);
    g_log << "failed to install ogm: " << copy_text(slot);
    g_log.flush(ERROR);
    return false;
}

// The path must start with `kPromptDir` and be followed by a non-empty name with no slash, no
// "..", and no NUL. A name such as "a..raw" is rejected too.
bool ogm_slots::is_prompt_path(const std::string& path) {
    const std::string prefix = kPromptDir;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string name = path.substr(prefix.size());
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}
