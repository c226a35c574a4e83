// The socket channel against a local server: NUL framing across reads, the receive
// window and its overflow, the send limit, and failures in a receiver.
#include "gui/ipc/exception.h"
#include "gui/ipc/ipc.h"
#include "gui/ipc/ipc_qt.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kHang = 60000;  // bounds a hang only

// An endpoint that records the names of the messages it is handed.
class recorder : public IPC {
public:
    void handle_message(const Message& m) override {
        names.push_back(m.name);
        if (hook) hook(m);
    }
    std::vector<std::string> names;
    std::function<void(const Message&)> hook;
};

// n frames "<f i="k"/>\n" and their NULs.
QByteArray frames(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += "<f i=\"" + QByteArray::number(i) + "\"/>\n" + QByteArray(1, '\0');
    return out;
}

}  // namespace

class IPCQtTest : public QObject {
    Q_OBJECT
private:
    QTcpServer server;
    std::unique_ptr<recorder> endpoint;
    IPCQt* client = nullptr;      // owned by endpoint
    QTcpSocket* peer = nullptr;   // owned by server

    void sendFromServer(const QByteArray& data) {
        peer->write(data);
        QVERIFY(peer->waitForBytesWritten(kHang) || peer->bytesToWrite() == 0);
    }

private slots:
    void init() {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        endpoint = std::make_unique<recorder>();
        client = new IPCQt();
        endpoint->set_channel(client);
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(kHang));
        peer = server.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(client->state() == QAbstractSocket::ConnectedState, kHang);
    }

    void cleanup() {
        endpoint.reset();
        delete peer;
        server.close();
    }

    void framing_data() {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QList<int>>("handled");   // after each chunk
        QTest::addColumn<QList<int>>("waiting");   // bytes left in the socket after each chunk
        const QByteArray nul(1, '\0');
        QTest::newRow("two frames in one read") << QByteArrayList{"<a/>" + nul + "<b/>" + nul} << QList<int>{2} << QList<int>{0};
        QTest::newRow("one frame in two reads") << QByteArrayList{"<li", "ne/>" + nul} << QList<int>{0, 1} << QList<int>{3, 0};
        QTest::newRow("a frame and a part") << QByteArrayList{"<a/>" + nul + "<b", "/>" + nul} << QList<int>{1, 2} << QList<int>{2, 0};
        QTest::newRow("a lone NUL") << QByteArrayList{nul, "<a/>" + nul} << QList<int>{0, 1} << QList<int>{0, 0};
        QTest::newRow("plain words") << QByteArrayList{"plain words" + nul} << QList<int>{1} << QList<int>{0};
        QTest::newRow("largest frame") << QByteArrayList{QByteArray(0x1FFFF, 'x'), nul} << QList<int>{0, 1}
                                       << QList<int>{0x1FFFF, 0};
    }

    void framing() {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QList<int>, handled);
        QFETCH(QList<int>, waiting);
        for (int i = 0; i < chunks.size(); ++i) {
            sendFromServer(chunks[i]);
            QTRY_VERIFY_WITH_TIMEOUT(int(endpoint->names.size()) == handled[i] && client->bytesAvailable() == waiting[i],
                                     kHang);
        }
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        if (QTest::currentDataTag() == QByteArray("plain words")) QCOMPARE(endpoint->names[0], std::string());
    }

    void overflowAbortsTheConnection() {
        QSignalSpy errors(client, &QAbstractSocket::errorOccurred);
        sendFromServer(QByteArray(0x20000, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kHang);
        QCOMPARE(client->errorString(), QStringLiteral("void IPCQt::read_data(): rx buffer overflow"));
        QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(endpoint->names.empty());
    }

    // Frames beyond one receive window, and frames that arrive while a receiver runs its
    // own event loop (Qt does not repeat readyRead for them), are all handled without
    // waiting for more bytes.
    void everyCompleteFrameIsHandled() {
        const QByteArray rest = frames(20000);  // well over one window
        endpoint->hook = [&](const Message& m) {
            if (endpoint->names.size() != 1) return;
            QCOMPARE(m.name, std::string("first"));
            peer->write(rest);
            QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() >= qint64(rest.size()) + 8, kHang);
        };
        sendFromServer(QByteArray("<first/>", 9));
        QTRY_COMPARE_WITH_TIMEOUT(int(endpoint->names.size()), 20001, kHang);
        QCOMPARE(client->bytesAvailable(), qint64(0));
    }

    void aFailingReceiverAbortsTheConnection() {
        QSignalSpy errors(client, &QAbstractSocket::errorOccurred);
        QSignalSpy gone(client, &QAbstractSocket::disconnected);
        endpoint->hook = [](const Message& m) {
            if (m.name == "boom") throw std::runtime_error("receiver failed");
        };
        sendFromServer(QByteArray("<boom/>\0<after/>\0", 17));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kHang);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(client->errorString(), QStringLiteral("receiver failed"));
        QCOMPARE(endpoint->names, std::vector<std::string>{"boom"});
    }

    void sendLimit() {
        Message m;
        m.name = "resync";
        endpoint->send_message(m);
        QCOMPARE(client->bytesToWrite(), qint64(11));  // "<resync/>\n" and its NUL, no declaration
        // Fill the output buffer to exactly the limit: one more send still goes out.
        const std::string filler(IPCQt::kSendLimit - client->bytesToWrite(), 'x');
        client->outgoing_data(filler.data(), static_cast<unsigned>(filler.size()));
        QCOMPARE(client->bytesToWrite(), IPCQt::kSendLimit);
        client->outgoing_data("y", 1);
        try {
            client->outgoing_data("z", 1);
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(std::string(e.what()),
                     std::string("virtual void IPCQt::outgoing_data(const char*, unsigned int): tx buffer overflow"));
        }
        QCOMPARE(client->bytesToWrite(), IPCQt::kSendLimit + 1);
        // Everything queued reaches the server, the first frame whole.
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).size() == IPCQt::kSendLimit + 1, kHang);
        QCOMPARE(got.left(11), QByteArray("<resync/>\n\0", 11));
    }
};

QTEST_GUILESS_MAIN(IPCQtTest)
#include "ipc_qt_test.moc"
