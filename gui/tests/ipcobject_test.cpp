// IPCObject against a local stand-in for the XML server: the login sequence and its
// states, one signal per document, the requests byte for byte, and the failures of
// sending and receiving.
#include "gui/ipcobject.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

constexpr int kHang = 60000;  // bounds a hang only
using states = QList<IPCObject::IPC_STATE>;

// Captures standard error while it lives.
class cerr_capture {
public:
    // Swaps std::cerr's buffer for m_text's and keeps the old one; this works only because m_text
    // is declared before m_old, so it is already constructed when m_old's initializer uses it.
    cerr_capture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    // Puts the saved buffer back, so writes to std::cerr after the capture ends do not go into a
    // destroyed stream.
    ~cerr_capture() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

// One document as it travels on the socket: the text, a line feed, then one NUL byte as the end
// marker; QByteArray(1, '\0') is needed because appending a literal would stop at the NUL, e.g.
// frame("<a/>") is the six bytes "<a/>\n\0".
QByteArray frame(const char* document) { return QByteArray(document) + "\n" + QByteArray(1, '\0'); }

}  // namespace

class IPCObjectTest : public QObject {
    Q_OBJECT
private:
    QTcpServer server;
    std::unique_ptr<IPCObject> ipc;
    QTcpSocket* peer = nullptr;  // owned by server
    // Kept between calls because one read may hold the end of one frame and the start of the next.
    QByteArray received;         // what the server has read and not yet taken
    // Every changedState value, in order, as recorded by the connection made in init().
    states seen;

    // The next frame the server receives, without its NUL.
    QByteArray nextFrame() {
        // Stays -1 until a NUL has been read.
        int end = -1;
        // qWaitFor runs the event loop between polls, and each poll appends what has arrived, so a
        // frame split over several reads is joined before it is searched for its NUL.
        const bool arrived = QTest::qWaitFor([&] {
            received += peer->readAll();
            end = received.indexOf('\0');
            return end >= 0;
        }, kHang);
        // On timeout a readable text is returned, so the caller's QCOMPARE shows the mismatch
        // instead of failing here.
        if (!arrived) return "(none)";
        // The frame is everything before the NUL; it and the NUL are then dropped, e.g. received
        // "<a/>\n\0<b" returns "<a/>\n" and leaves "<b" for the next call.
        const QByteArray f = received.left(end);
        received.remove(0, end + 1);
        return f;
    }

    // Connects and accepts; the login request is left for the test.
    void connectClient(const QString& password = QStringLiteral("pw")) {
        // The server listens on a port picked in init(), so it is read from the server rather than
        // fixed.
        ipc->connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), password);
        QVERIFY(server.waitForNewConnection(kHang));
        peer = server.nextPendingConnection();
        // LOGGING_IN is reached after the request is written, so callers can read it with
        // nextFrame().
        QTRY_VERIFY_WITH_TIMEOUT(ipc->state() == IPCObject::IPC_LOGGING_IN, kHang);
    }

    // Sends documents, then a timer tick, and returns once the tick's signal came: every
    // document before it has been handled.
    void deliver(const QByteArray& documents) {
        // The spy exists before the write, so the tick's signal cannot be emitted before it is
        // watched.
        QSignalSpy ticks(ipc.get(), &IPCObject::recvTimerTick);
        // The tick goes after the documents on the same connection, and documents are handled in
        // arrival order, so its signal proves the earlier ones were handled.
        peer->write(documents + frame("<timer_tick time=\"1\"/>"));
        QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 1, kHang);
    }

private slots:
    void init() {
        // Each test listens anew, because cleanup() closes the server.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A fresh IPCObject per test, so no state or cached message carries over from the test
        // before.
        ipc = std::make_unique<IPCObject>();
        seen.clear();
        received.clear();
        connect(ipc.get(), &IPCObject::changedState, this, [this](IPCObject::IPC_STATE s) { seen << s; });
    }

    void cleanup() {
        // The client goes first, then the accepted socket and the listener, so the next init()
        // starts with nothing connected.
        ipc.reset();
        delete peer;
        peer = nullptr;
        server.close();
    }

    void firstStateIsAlwaysReported() {
        // The first call emits even though nothing has been reported yet; the identical second
        // call must emit nothing, so seen holds exactly one entry.
        ipc->setState(IPCObject::IPC_DISCONNECTED);
        ipc->setState(IPCObject::IPC_DISCONNECTED);
        QCOMPARE(seen, states{IPCObject::IPC_DISCONNECTED});
    }

    void login_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<states>("expected");
        QTest::addColumn<bool>("resync");
        // The states every row passes before the reply is handled; only the accepted row adds
        // LOGGED_IN and READY.
        const states failed{IPCObject::IPC_CONNECTING, IPCObject::IPC_LOGGING_IN};
        QTest::newRow("accepted") << frame("<login id=\"console\" success=\"true\"/>")
                                  << (failed + states{IPCObject::IPC_LOGGED_IN, IPCObject::IPC_READY}) << true;
        QTest::newRow("refused") << frame("<login id=\"console\" success=\"false\"/>") << failed << false;
        // Only the exact lower-case "true" logs in: "TRUE" and a missing attribute leave the
        // client in LOGGING_IN like a refusal.
        QTest::newRow("capital TRUE") << frame("<login id=\"console\" success=\"TRUE\"/>") << failed << false;
        QTest::newRow("no success") << frame("<login id=\"console\"/>") << failed << false;
    }

    void login() {
        QFETCH(QByteArray, reply);
        QFETCH(states, expected);
        QFETCH(bool, resync);
        connectClient();
        // The request must match byte for byte, with the password given to connectClient().
        QCOMPARE(nextFrame(), QByteArray("<login id=\"console\" password=\"pw\" username=\"console\"/>\n"));
        deliver(reply);
        QCOMPARE(seen, expected);
        // A marker sent now follows whatever the handling of the reply sent.
        Message marker;
        marker.name = "marker";
        QVERIFY(ipc->send(marker));
        if (resync) QCOMPARE(nextFrame(), QByteArray("<resync/>\n"));
        QCOMPARE(nextFrame(), QByteArray("<marker/>\n"));
    }

    void aSecondLoginReplyResyncsAgain() {
        connectClient();
        // Discards the login request.
        nextFrame();
        deliver(frame("<login id=\"console\" success=\"true\"/>"));
        QCOMPARE(nextFrame(), QByteArray("<resync/>\n"));
        // A second accepted reply while READY goes back through LOGGED_IN to READY and sends a
        // second resync.
        deliver(frame("<login id=\"console\" success=\"true\"/>"));
        QCOMPARE(nextFrame(), QByteArray("<resync/>\n"));
        QCOMPARE(seen, (states{IPCObject::IPC_CONNECTING, IPCObject::IPC_LOGGING_IN, IPCObject::IPC_LOGGED_IN,
                               IPCObject::IPC_READY, IPCObject::IPC_LOGGED_IN, IPCObject::IPC_READY}));
    }

    void documentsBecomeSignals_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("signal");
        // Each row pairs one document with the signal it must raise; the signal name also serves
        // as the row's tag.
        const struct { const char* document; const char* signal; } rows[] = {
            {"<network_info ip=\"10.0.0.2\"/>", "recvNetworkInfo"},
            {"<set_config surface=\"4\"/>", "recvSetConfig"},
            {"<system_status num_lines=\"12\"/>", "recvSystemStatus"},
            {"<surface_status online=\"true\" type=\"studio\" id=\"0\"/>", "recvSurfaceStatus"},
            {"<line_status status=\"on air\" line_id=\"2\"/>", "recvLineStatus"},
            {"<line_status_hw source=\"none\" line_id=\"2\"/>", "recvLineStatusHW"},
            {"<ancillary_data line_id=\"2\" name=\"Ann\"/>", "recvAncillaryData"},
            {"<chat_data from=\"Nubra\" text=\"hi\"/>", "recvChatData"},
            {"<log_message text=\"x\"/>", "recvLogMessage"},
        };
        for (const auto& r : rows) QTest::newRow(r.signal) << QByteArray(r.document) << QByteArray(r.signal);
    }

    void documentsBecomeSignals() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, signal);
        connectClient();
        // The "2" prefix is the form Qt's SIGNAL macro produces, so a row name such as
        // "recvNetworkInfo" becomes "2recvNetworkInfo(Message)" for QSignalSpy.
        QSignalSpy spy(ipc.get(), QByteArray("2" + signal + "(Message)").constData());
        deliver(frame(document.constData()));
        QCOMPARE(spy.size(), 1);
        // The document is parsed here too, and both the signal's argument and the cached copy must
        // equal the result.
        const Message sent{document.toStdString()};
        QCOMPARE(spy[0][0].value<Message>(), sent);
        QVERIFY(ipc->last_message(sent.name) && *ipc->last_message(sent.name) == sent);
    }

    // Only the documents the GUI reads are kept: others, and relayed documents of any
    // name, must not grow the cache.
    void onlyHandledDocumentsAreCached() {
        connectClient();
        // Three frames: a known name the GUI does not handle, an unknown name, and text that is
        // not XML.
        deliver(frame("<audio_status has_ogm=\"true\"/>") + frame("<anything line_id=\"1\"/>") + frame("plain words"));
        QVERIFY(!ipc->last_message("audio_status"));
        QVERIFY(!ipc->last_message("anything"));
        QVERIFY(!ipc->last_message(""));
        // The tick sent by deliver() is cached, which shows the cache is working while the other
        // three lookups find nothing.
        QVERIFY(ipc->last_message("timer_tick"));
    }

    void requests() {
        connectClient();
        nextFrame();
        // Each row is a request and its exact bytes; the line feed is added when comparing, and
        // the rows are checked in order, since each frame must be the next one read.
        const struct { std::function<bool()> send; const char* bytes; } rows[] = {
            {[&] { return ipc->resync(); }, "<resync/>"},
            {[&] { return ipc->sendChat("Ann", QString::fromUtf8("caf\xc3\xa9 & co")); },
             "<chat_data from=\"Ann\" text=\"caf\xc3\xa9 &amp; co\"/>"},
            {[&] { return ipc->setLineLocked(3, true); }, "<change_line_flags flag=\"locked\" line_id=\"3\" state=\"true\"/>"},
            {[&] { return ipc->setLineLocked(0, false); }, "<change_line_flags flag=\"locked\" line_id=\"0\" state=\"false\"/>"},
            {[&] { return ipc->setHandsetId(2); }, "<set_handset_id id=\"2\"/>"},
            {[&] { return ipc->clearHandsetId(); }, "<set_handset_id id=\"none\"/>"},
            {[&] { return ipc->answerLine(11); }, "<change_line_state command=\"handset\" line_id=\"11\"/>"},
            {[&] { return ipc->airLine(2); }, "<change_line_state command=\"air\" line_id=\"2\"/>"},
            {[&] { return ipc->holdLine(0); }, "<change_line_state command=\"hold\" line_id=\"0\"/>"},
            {[&] { return ipc->dropLine(5); }, "<change_line_state command=\"drop\" line_id=\"5\"/>"},
        };
        for (const auto& r : rows) {
            QVERIFY(r.send());
            QCOMPARE(nextFrame(), QByteArray(r.bytes) + "\n");
        }
    }

    void aFailedSendClosesAndReports() {
        // Listening and then closing yields a local port on which nothing listens, so the connect
        // is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QSignalSpy errors(ipc.get(), &IPCObject::error);
        ipc->connectTo(QStringLiteral("127.0.0.1"), port, QString());
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kHang);
        QCOMPARE(ipc->state(), IPCObject::IPC_CONNECTING);  // a refused connection reports only the error
        // The send failure is logged to std::cerr rather than returned as text, so the log is
        // captured.
        cerr_capture err;
        // The send fails on the unconnected socket and returns false; the log line names the
        // server address in brackets and the message being sent.
        QVERIFY(!ipc->airLine(2));
        QCOMPARE(err.text(), std::string("[127.0.0.1] GUI IPC exception sending change_line_state: "
                                         "virtual void IPCQt::outgoing_data(const char*, unsigned int): failed to send\n"));
    }

    // A receiver of IPC_LOGGED_IN fills the output buffer, so the resync fails: the GUI
    // must not count as ready, and the lost connection is reported.
    void aFailedResyncIsNotReady() {
        // Connected after init()'s recorder, so LOGGED_IN is already in seen when this runs; the
        // oversized chat must itself be accepted, and it is the resync sent next that overflows.
        connect(ipc.get(), &IPCObject::changedState, this, [this](IPCObject::IPC_STATE s) {
            if (s == IPCObject::IPC_LOGGED_IN) QVERIFY(ipc->sendChat("me", QString(IPCQt::kSendLimit + 1, 'x')));
        });
        connectClient();
        nextFrame();
        cerr_capture err;
        // Written directly instead of through deliver(), because after the disconnect no tick
        // signal would come.
        peer->write(frame("<login id=\"console\" success=\"true\"/>"));
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(IPCObject::IPC_DISCONNECTED), kHang);
        // READY never follows LOGGED_IN; the failed resync goes straight to DISCONNECTED.
        QCOMPARE(seen, (states{IPCObject::IPC_CONNECTING, IPCObject::IPC_LOGGING_IN, IPCObject::IPC_LOGGED_IN,
                               IPCObject::IPC_DISCONNECTED}));
        QCOMPARE(err.text(), std::string("[127.0.0.1] GUI IPC exception sending resync: virtual void "
                                         "IPCQt::outgoing_data(const char*, unsigned int): tx buffer overflow\n"));
    }

    void aBadStreamDisconnectsWithItsText() {
        connectClient();
        QSignalSpy errors(ipc.get(), &IPCObject::error);
        // 0x20000 (131072) bytes with no NUL, so no frame ever ends; by the expected text this is
        // reported as an rx buffer overflow.
        peer->write(QByteArray(0x20000, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kHang);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("void IPCQt::read_data(): rx buffer overflow"));
        QCOMPARE(ipc->state(), IPCObject::IPC_DISCONNECTED);
    }

    void disconnections() {
        connectClient();
        // The server closes its end; the client must notice this by itself and change state.
        peer->close();
        QTRY_COMPARE_WITH_TIMEOUT(ipc->state(), IPCObject::IPC_DISCONNECTED, kHang);

        connectClient();
        // A zero wait returning false shows that only the one connection was made.
        QCOMPARE(server.waitForNewConnection(0), false);
        // The state changes at once on the call, before the socket has finished closing.
        ipc->disconnectFromServer();
        QCOMPARE(ipc->state(), IPCObject::IPC_DISCONNECTED);
        // A login still in the socket's buffer (a busy machine) is written before the close
        // completes, so the socket passes through ClosingState.
        QTRY_COMPARE_WITH_TIMEOUT(ipc->socket()->state(), QAbstractSocket::UnconnectedState, kHang);
        // One DISCONNECTED for each of the two connections.
        QCOMPARE(seen.count(IPCObject::IPC_DISCONNECTED), 2);
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(IPCObjectTest)
#include "ipcobject_test.moc"
