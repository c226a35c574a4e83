// A stand-in for the XML server in the GUI's unit tests: it accepts one IPCObject, logs it
// in, and collects the NUL-terminated documents that the GUI sends, so a test can compare
// what a press or a document made the GUI send with a table. A test of a client that
// connects by itself listens on its port, accepts it and speaks for the server document by
// document. Waits are on the documents themselves; the deadline only bounds a hang.
#pragma once

#include "gui/ipcobject.h"

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class FakeServer {
public:
    static constexpr int kDeadline = 60000;

    explicit FakeServer(quint16 port = 0) { m_server.listen(QHostAddress::LocalHost, port); }
    bool listening() const { return m_server.isListening(); }

    // Takes the connection of a client that connected by itself.
    bool accept() {
        if (!m_server.waitForNewConnection(kDeadline)) return false;
        m_peer = m_server.nextPendingConnection();
        return m_peer != nullptr;
    }

    // Connects the client and answers its login; returns once it is ready. What the
    // client sent between the login reply and its resync is kept in loginDocuments.
    bool logIn(IPCObject& client) {
        client.connectTo("127.0.0.1", m_server.serverPort(), QString());
        if (!accept()) return false;
        if (!waitFor([&] { return !m_docs.isEmpty(); })) return false;
        send("<login id=\"console\" success=\"true\"/>");
        return QTest::qWaitFor([&] { return client.state() == IPCObject::IPC_READY; }, kDeadline) &&
               waitFor([&] { return m_docs.contains("<resync/>"); }) && keepLoginDocuments();
    }

    // Hands documents to the client and returns once it has handled them: a log_message
    // marker follows them, and the client keeps the latest log_message it handled.
    bool deliver(IPCObject& client, const QStringList& documents) {
        for (const QString& d : documents) send(d);
        const unsigned marker = ++m_marker;
        send(QString("<log_message marker=\"%1\"/>").arg(marker));
        return QTest::qWaitFor(
            [&] {
                const Message* m = client.last_message("log_message");
                return m != nullptr && m->attrs.get_uint("marker", 0) == marker;
            },
            kDeadline);
    }
    bool deliver(IPCObject& client, const QString& document) { return deliver(client, QStringList{document}); }

    // Every document the client sent since the last take, up to a marker that `client`
    // sends now (the marker left out): all that earlier calls sent has arrived before it.
    QStringList take(IPCObject& client) {
        Message marker;
        marker.name = "marker";
        client.send(marker);
        waitFor([&] { return m_docs.contains("<marker/>"); });
        QStringList out;
        for (const QString& d : m_docs) {
            if (d == "<marker/>") break;
            out << d;
        }
        m_docs.clear();
        return out;
    }

    QStringList loginDocuments;

    // One document, without waiting for the client to handle it.
    void send(const QString& document) {
        m_peer->write(document.toLatin1() + '\0');
        m_peer->flush();
    }
    // Waits until the client has sent `document`.
    bool clientSent(const QString& document) {
        return waitFor([&] { return m_docs.contains(document); });
    }
    void drop() { m_peer->disconnectFromHost(); }

private:
    bool keepLoginDocuments() {
        loginDocuments = m_docs.mid(1, m_docs.indexOf("<resync/>") - 1);
        m_docs.clear();
        return true;
    }

    template <class Cond>
    bool waitFor(Cond cond) {
        return QTest::qWaitFor(
            [&] {
                pump();
                return cond();
            },
            kDeadline);
    }
    void pump() {
        if (m_peer == nullptr) return;
        m_buffer += m_peer->readAll();
        int nul;
        while ((nul = m_buffer.indexOf('\0')) >= 0) {
            // The GUI ends each document with a newline before the NUL.
            QString doc = QString::fromLatin1(m_buffer.left(nul));
            if (doc.endsWith('\n')) doc.chop(1);
            m_docs << doc;
            m_buffer.remove(0, nul + 1);
        }
    }

    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    QByteArray m_buffer;
    QStringList m_docs;
    unsigned m_marker = 0;
};
