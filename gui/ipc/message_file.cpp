// Messages in files: XML (with its declaration, formatted) or a compact text. A compact
// file is written to a temporary file in the target's own directory and renamed over the
// target, so a reader sees the old file or the new one, never a part.
#include "gui/ipc/message.h"

#include "gui/ipc/exception.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

const char kRead[] = "void Message::read_from_file(const string&)";
const char kWrite[] = "void Message::write_to_file(Message::ENC_FORMAT, const string&) const";

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The temporary name: "0" before the file's own name, in the same directory.
std::string temporary_for(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "0" + path.substr(base);
}

bool write_all(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

void Message::write_to_file(ENC_FORMAT enc, const std::string& path) const {
    if (enc == ENC_XML) {
        QFile file(QString::fromLocal8Bit(path.c_str()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        QXmlStreamWriter writer(&file);
        writer.setAutoFormatting(true);
        write_xml(writer, true);
        file.close();
    } else if (enc == ENC_COMPACT) {
        std::string bytes;
        write_string(ENC_COMPACT, bytes);
        const std::string temporary = temporary_for(path);
        if (!write_all(temporary, bytes) || std::rename(temporary.c_str(), path.c_str()) != 0) {
            const std::string why = errno_string();
            std::remove(temporary.c_str());
            throw Exception("%s: %s", kWrite, why.c_str());
        }
    }
}

void Message::read_from_file(const std::string& path) {
    file_ptr f(std::fopen(path.c_str(), "r"), std::fclose);
    if (!f) throw Exception("%s: %s", kRead, errno_string().c_str());
    const int first = std::fgetc(f.get());
    if (std::ferror(f.get())) throw Exception("%s: %s", kRead, errno_string().c_str());
    if (first == '<') {
        f.reset();
        QFile file(QString::fromLocal8Bit(path.c_str()));
        if (!file.open(QIODevice::ReadOnly)) throw Exception("%s: %s", kRead, file.errorString().toLocal8Bit().constData());
        QXmlStreamReader reader(&file);
        read_xml(reader);
        return;
    }
    long size = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) throw Exception("%s: %s", kRead, errno_string().c_str());
    std::string bytes(static_cast<size_t>(size), '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
    if (std::ferror(f.get())) throw Exception("%s: %s", kRead, errno_string().c_str());
    parse_string(bytes);
}
