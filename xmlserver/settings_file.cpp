/*
 * Maps a client id to a file name that stays inside one directory, and writes, reads, counts and
 * checks those files. A write goes through temp_file: mkostemp makes a uniquely named sibling, and
 * the text is written in full, fsynced and closed, then renamed over the target. Any throw before
 * keep() makes temp_file's destructor close and unlink the temporary, so the old file stays.
 */
#include "xmlserver/settings_file.h"

#include "base/except.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Anything else, '/' and '.' included, becomes '_', so a name can hold neither a path separator
// nor "..".
bool safe_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Closes the descriptor and removes the temporary file unless the rename happened.
class temp_file {
public:
    temp_file(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~temp_file() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_kept) ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // m_fd is cleared before closing, so the destructor never closes it a second time, even when
    // this close throws.
    void close() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) throw base::io_errnum("close " + m_path, errno);
    }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    int m_fd;
    bool m_kept = false;
};

}  // namespace

// For example, id "ab/c.d1234" is cut to "ab/c.d12" and becomes "ab_c_d12.xml".
std::string settings_file_name(const std::string& id) {
    std::string name = id.substr(0, 8);
    for (char& c : name) {
        if (!safe_char(c)) c = '_';
    }
    return name + ".xml";
}

void write_settings_file(const std::string& dir, const std::string& id, const std::string& text) {
    const std::string path = dir + "/" + settings_file_name(id);
    std::string pattern = path + ".XXXXXX";
    // mkostemp replaces the trailing X's in place, so pattern then holds the real temporary path.
    const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) throw base::io_errnum("create " + pattern, errno);
    temp_file tmp(pattern, fd);
    ::fchmod(fd, 0644);

    size_t done = 0;
    // A write may be partial or interrupted; the loop resumes from done until every byte is out.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw base::io_errnum("write " + tmp.path(), errno);
        }
        done += static_cast<size_t>(n);
    }
    // The flush comes before the rename, so the final name never points at contents not yet on
    // disk.
    if (::fsync(fd) != 0) throw base::io_errnum("fsync " + tmp.path(), errno);
    tmp.close();
    // keep() follows only a successful rename; a failed rename still unlinks the temporary.
    if (::rename(tmp.path().c_str(), path.c_str()) != 0) throw base::io_errnum("rename to " + path, errno);
    tmp.keep();

    // The rename itself reaches the disk with the directory.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened is ignored: the file is already in place.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool settings_file_exists(const std::string& dir, const std::string& id) {
    struct stat st;
    return ::stat((dir + "/" + settings_file_name(id)).c_str(), &st) == 0;
}

// A temporary name ends in six characters after ".xml", so an unfinished write is not counted. A
// missing directory counts as zero.
size_t count_settings_files(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    size_t count = 0;
    while (const dirent* e = ::readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        if (n >= 4 && std::strcmp(e->d_name + n - 4, ".xml") == 0) ++count;
    }
    ::closedir(d);
    return count;
}

bool read_settings_file(const std::string& dir, const std::string& id, size_t limit, std::string& text) {
    const std::string path = dir + "/" + settings_file_name(id);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    std::vector<char> chunk(8192);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // A file of exactly limit bytes is accepted, because the last read returns 0. Any read
        // that would pass the limit fails the whole call, and text may then hold only part of the
        // file.
        if (n < 0 || text.size() + static_cast<size_t>(n) > limit) {
            ok = false;
            break;
        }
        if (n == 0) break;
        text.append(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}
