// IPCQt is the byte channel over a Qt TCP socket: it sends each encoded message as it is
// given and cuts what arrives into NUL-terminated frames (see ipc.h) for its owner. Its
// owner (an IPC endpoint) deletes it. Incoming bytes stay in the socket's own buffer until
// a complete frame is there: each pass peeks at most kReceiveWindow bytes and reads off
// only what was consumed.
//
// Failures: a send throws Exception (the caller decides); a receive failure, or any
// std::exception from handling a message, aborts the socket and reports the text through
// errorOccurred(UnknownSocketError) and errorString().
#pragma once

#include "gui/ipc/ipc.h"

#include <QTcpSocket>

#include <vector>

class IPCQt : public QTcpSocket, public IPCDataChannel {
    Q_OBJECT
public:
    // A send fails while more than this waits in the socket's output buffer.
    static constexpr qint64 kSendLimit = 0x7FFFF;
    // The most one receive pass examines.
    static constexpr qint64 kReceiveWindow = 0x20000;
    // A pass that finds no complete frame in more than this fails.
    static constexpr qint64 kOverflowThreshold = 0x1FFFF;

    explicit IPCQt(QObject* parent = nullptr);

    void outgoing_data(const char* data, unsigned int len) override;
    Message::ENC_FORMAT get_encoding() override { return Message::ENC_XML; }
    void close() override;

protected slots:
    void read_data();

private:
    // One pass over what the socket holds; the bytes consumed.
    qint64 read_pass(bool first);
    void fail(const char* text);

    // The window each pass peeks into, made once: passes run on every readyRead. Qt never
    // emits readyRead from inside its own receivers, so passes do not nest.
    std::vector<char> m_window;
};
