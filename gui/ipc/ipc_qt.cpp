#include "gui/ipc/ipc_qt.h"

#include "gui/ipc/exception.h"

#include <exception>

namespace {

const char kSend[] = "virtual void IPCQt::outgoing_data(const char*, unsigned int)";
const char kRead[] = "void IPCQt::read_data()";

// Calls unlock_owner when it goes, however the pass or send ends.
class owner_lock {
public:
    explicit owner_lock(IPCDataChannel& c) : m_channel(c) { m_channel.lock_owner(); }
    ~owner_lock() { m_channel.unlock_owner(); }
    owner_lock(const owner_lock&) = delete;
    owner_lock& operator=(const owner_lock&) = delete;

private:
    IPCDataChannel& m_channel;
};

}  // namespace

IPCQt::IPCQt(QObject* parent) : QTcpSocket(parent), m_window(static_cast<size_t>(kReceiveWindow)) {
    connect(this, &QIODevice::readyRead, this, &IPCQt::read_data);
}

void IPCQt::close() { QAbstractSocket::close(); }

void IPCQt::outgoing_data(const char* data, unsigned int len) {
    owner_lock lock(*this);
    if (bytesToWrite() > kSendLimit) throw Exception("%s: tx buffer overflow", kSend);
    const qint64 written = write(data, len);
    if (written < 0) throw Exception("%s: failed to send", kSend);
    if (written < static_cast<qint64>(len)) {
        throw Exception("%s: short send (%d < %d)", kSend, static_cast<int>(written), static_cast<int>(len));
    }
}

// Passes run until one consumes nothing: complete frames beyond one window, or bytes that
// arrived while a receiver ran (Qt does not repeat readyRead for those), are handled now
// rather than left until more bytes happen to arrive.
void IPCQt::read_data() {
    if (!owner()) return;  // nobody to hand frames to yet; they wait in the socket
    owner_lock lock(*this);
    try {
        bool first = true;
        while (read_pass(first) > 0 && isOpen() && bytesAvailable() > 0) first = false;
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

qint64 IPCQt::read_pass(bool first) {
    char* const buffer = m_window.data();
    const qint64 peeked = peek(buffer, kReceiveWindow);
    if (peeked < 0) throw Exception("%s: failed to read", kRead);
    if (peeked == 0) {
        if (!first) return 0;
        throw Exception("%s: short recv (%d)", kRead, 0);
    }
    qint64 consumed = 0;
    while (consumed < peeked) {
        const unsigned int count = owner()->incoming_data(buffer + consumed,
                                                          static_cast<unsigned int>(peeked - consumed));
        if (count == 0) {
            if (consumed > 0 || peeked <= kOverflowThreshold) break;
            throw Exception("%s: rx buffer overflow", kRead);
        }
        consumed += count;
        // A receiver may have closed the connection; what it held is gone with it.
        if (!isOpen()) return 0;
    }
    if (consumed > 0) read(buffer, consumed);
    return consumed;
}

void IPCQt::fail(const char* text) {
    abort();
    setSocketError(QAbstractSocket::UnknownSocketError);
    setErrorString(QString::fromLatin1(text));
    emit errorOccurred(QAbstractSocket::UnknownSocketError);
}
