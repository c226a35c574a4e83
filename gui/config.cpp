#include "config.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of `data`; false on an error other than an interruption.
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// A line of the file: up to the first NUL, one character per byte.
void takeLine(QByteArray line, QMap<QString, QString>& map) {
    if (line.endsWith('\n')) line.chop(1);
    const qsizetype nul = line.indexOf('\0');
    if (nul >= 0) line.truncate(nul);
    const QStringList parts = QString::fromLatin1(line).split(QLatin1Char('='));
    if (parts.size() != 2) return;
    map.insert(parts[0], parts[1]);
    if (parts[0] == QLatin1String(Config::kPasswordKey)) return;  // never echo the password
    std::printf("%s = %s\n", parts[0].toLatin1().constData(), parts[1].toLatin1().constData());
    std::fflush(stdout);
}

// The file a path names once its symbolic links are followed (chains, relative targets), so a
// save through a link into persistent storage lands there and the link stays. A dangling
// link gives the missing file it names. False, with errno, on a loop or an unreadable link.
bool followLinks(QByteArray& path) {
    for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        QByteArray to(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n;
        // A link that grew since lstat fills the buffer: read it again into a larger one.
        while ((n = ::readlink(path.constData(), to.data(), size_t(to.size()))) >= to.size()) to.resize(to.size() * 2);
        if (n < 0) return false;
        to.truncate(n);
        if (!to.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0) to.prepend(path.left(slash + 1));
        }
        path = to;
    }
    errno = ELOOP;
    return false;
}

bool breaksFormat(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

}  // namespace

bool Config::fail(const QString& what, const QString& path, int err) {
    m_error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
    return false;
}

bool Config::readFile(const QString& path, QMap<QString, QString>& map) {
    map.clear();
    m_missing = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_missing = errno == ENOENT;
        return fail(QStringLiteral("Cannot read"), path, errno);
    }
    // Lines are taken as a 256-byte line buffer takes them: at most 255 bytes, up to and
    // including a line feed, so a longer line falls into pieces exactly as other readers see it.
    QByteArray pending, chunk(4096, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            map.clear();  // half a file would lose the rest at the next rewrite
            return fail(QStringLiteral("Cannot read"), path, err);
        }
        pending.append(chunk.constData(), n);
        for (;;) {
            const qsizetype lf = pending.indexOf('\n');
            qsizetype take = lf >= 0 ? lf + 1 : pending.size();
            if (take > 255) take = 255;
            if (lf < 0 && take < 255 && n > 0) break;  // wait for the rest of the line
            if (take == 0) break;
            takeLine(pending.left(take), map);
            pending.remove(0, take);
        }
        if (n == 0) break;
    }
    ::close(fd);
    return true;
}

QString Config::checkValue(const QString& field, const QString& key, const QString& value) {
    // The file would keep a carriage return as part of the value; a typed one is refused too.
    if (breaksFormat(value) || value.contains(QLatin1Char('\r')))
        return QStringLiteral("%1 must be a single line.").arg(field);
    if (value.contains(QLatin1Char('=')))
        return QStringLiteral("%1 must not contain \"=\".").arg(field);
    for (QChar c : value)
        if (c.unicode() > 0xff)
            return QStringLiteral("%1 contains the character \"%2\", which the settings file cannot hold.").arg(field, c);
    if (key.size() + 1 + value.size() > kMaxLine)
        return QStringLiteral("%1 is too long (at most %2 characters).").arg(field).arg(kMaxLine - 1 - key.size());
    return QString();
}

bool Config::writeFile(const QString& path, const QMap<QString, QString>& map) {
    QByteArray data;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (breaksFormat(it.key()) || it.key().contains(QLatin1Char('=')) || breaksFormat(it.value())) {
            m_error = QStringLiteral("Cannot write %1: the entry %2 would break the file.").arg(path, it.key());
            return false;
        }
        data += QStringLiteral("%1=%2\n").arg(it.key(), it.value()).toLatin1();
    }
    QByteArray target = QFile::encodeName(path);
    if (!followLinks(target)) return fail(QStringLiteral("Cannot write"), path, errno);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return fail(QStringLiteral("Cannot write"), path, errno);
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(QStringLiteral("Cannot write"), path, err);
    }
    if (::close(fd) != 0 || ::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(QStringLiteral("Cannot write"), path, err);
    }
    // The rename is only durable once the directory is on disk too.
    const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
