// IPCObject against the real system: hubrik, tarvik and webrin in the test's private
// namespaces, webrin on port 8080 with a password for remote clients. The local GUI logs
// in, receives the replay as typed messages and operates a line; a remote login with the
// wrong password is refused; a lost server is reported and the GUI connects again once
// the server is back. /mnt and /var are laid over so webrin's files stay in the test.
//
// Remote client: 127.0.0.3 is routed with source address 127.0.0.2, so a connection to
// it reaches webrin (listening on every address) from a peer other than 127.0.0.1.
#include "gui/ipcobject.h"
#include "tests/harness/e2e.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <sys/mount.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kHang = 60000;  // bounds a hang only
const char kPassword[] = "s3cret";

// The latest line_status of every line, as the GUI's line model would keep it.
class line_watch : public QObject {
public:
    explicit line_watch(IPCObject& ipc) {
        connect(&ipc, &IPCObject::recvLineStatus, this, [this](const Message& m) {
            lines[m.attrs.get_uint("line_id", 99)] = m;
        });
    }
    std::string status(unsigned line) const {
        const auto at = lines.find(line);
        return at == lines.end() ? std::string() : at->second.attrs.get_string("status", "");
    }
    std::map<unsigned, Message> lines;
};

}  // namespace

class IPCObjectE2E : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<e2e::temp_dir> tmp;
    std::unique_ptr<e2e::process> hub, tarvik, webrin;
    int webrin_starts = 0;

    void startWebrin() {
        webrin = e2e::start_module("webrin", tmp->file("webrin" + std::to_string(webrin_starts) + ".err"),
                                   {{"CONFIG_GUI_PASSWORD", kPassword}});
        ++webrin_starts;
        QVERIFY(e2e::wait_listening(8080, e2e::milliseconds(kHang)));
        QVERIFY(hub->wait_stderr("Registering module XML Interface #0 Room -1", e2e::milliseconds(kHang), webrin_starts));
    }

    static void noSanitizerReport(const e2e::process& p) {
        const std::string report = e2e::sanitizer_report(p.stderr_text());
        QVERIFY2(report.empty(), report.c_str());
    }

private slots:
    void initTestCase() {
        tmp = std::make_unique<e2e::temp_dir>();
        std::filesystem::create_directories(tmp->file("mnt"));
        e2e::bind_over(tmp->file("mnt"), "/mnt");
        e2e::overlay_over("/var", tmp->file("var"));
        std::filesystem::create_directories("/var/cfg");
        std::filesystem::create_directories(tmp->file("bin"));
        QCOMPARE(std::system("ip addr add 127.0.0.2/32 dev lo && "
                             "ip route add local 127.0.0.3/32 dev lo src 127.0.0.2 table local"), 0);

        hub = e2e::start_switch(tmp->file("hubrik.err"), {}, {{"PATH", tmp->file("bin")}});
        tarvik = e2e::start_module("tarvik", tmp->file("tarvik.err"));
        QVERIFY(hub->wait_stderr("Registering module Logic #0 Room -1", e2e::milliseconds(kHang)));
        startWebrin();
    }

    // The daemons end first, so that reports made at exit (leaks) are there to see.
    void cleanupTestCase() {
        for (auto* p : {webrin.get(), tarvik.get(), hub.get()}) {
            if (!p) continue;
            p->signal(SIGTERM);
            QVERIFY(p->wait_exit(e2e::milliseconds(kHang)));
            noSanitizerReport(*p);
        }
        webrin.reset();
        tarvik.reset();
        hub.reset();
        ::umount2("/var", MNT_DETACH);
        ::umount2("/mnt", MNT_DETACH);
        tmp.reset();
    }

    void logsInReceivesTheStateAndOperatesALine() {
        IPCObject ipc;
        line_watch lines(ipc);
        QSignalSpy system(&ipc, &IPCObject::recvSystemStatus);
        ipc.connectTo(QStringLiteral("127.0.0.1"), 8080, QString());
        QTRY_COMPARE_WITH_TIMEOUT(ipc.state(), IPCObject::IPC_READY, kHang);
        QTRY_COMPARE_WITH_TIMEOUT(lines.lines.size(), size_t(12), kHang);
        for (unsigned id = 0; id < 12; ++id) {
            QCOMPARE(lines.status(id), std::string("on hook (idle)"));
            QCOMPARE(lines.lines[id].attrs.get_int("location", 0), -1);
            QCOMPARE(lines.lines[id].attrs.get_bool("locked", true), false);
        }
        QVERIFY(system.size() >= 1);
        QCOMPARE(system.last()[0].value<Message>().attrs.get_uint("num_lines", 0), 12u);

        const struct { std::function<bool()> command; const char* status; } steps[] = {
            {[&] { return ipc.holdLine(3); }, "on hold"},
            {[&] { return ipc.dropLine(3); }, "on hook (idle)"},
            {[&] { return ipc.airLine(3); }, "on air"},
        };
        for (const auto& s : steps) {
            QVERIFY(s.command());
            QTRY_COMPARE_WITH_TIMEOUT(lines.status(3), std::string(s.status), kHang);
        }
        QVERIFY(ipc.setLineLocked(3, true));
        QTRY_VERIFY_WITH_TIMEOUT(lines.lines[3].attrs.get_bool("locked", false), kHang);
        QVERIFY(ipc.dropLine(3));
        QTRY_COMPARE_WITH_TIMEOUT(lines.status(3), std::string("on hook (idle)"), kHang);
    }

    void remoteLoginNeedsThePassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<IPCObject::IPC_STATE>("state");
        // The right one first: after a failed login webrin makes the address wait.
        QTest::newRow("right password") << QString::fromLatin1(kPassword) << IPCObject::IPC_READY;
        QTest::newRow("wrong password") << QStringLiteral("wrong") << IPCObject::IPC_LOGGING_IN;
        QTest::newRow("no password") << QString() << IPCObject::IPC_LOGGING_IN;
    }

    void remoteLoginNeedsThePassword() {
        QFETCH(QString, password);
        QFETCH(IPCObject::IPC_STATE, state);
        IPCObject ipc;
        QSignalSpy errors(&ipc, &IPCObject::error);
        // The login reply is the only document a refused client gets; wait for it through
        // the cache, which keeps "login".
        ipc.connectTo(QStringLiteral("127.0.0.3"), 8080, password);
        QTRY_VERIFY_WITH_TIMEOUT(ipc.last_message("login") != nullptr, kHang);
        QTRY_COMPARE_WITH_TIMEOUT(ipc.state(), state, kHang);
        QCOMPARE(ipc.last_message("login")->attrs.get_bool("success", false), state == IPCObject::IPC_READY);
        QCOMPARE(errors.size(), 0);
    }

    // Last: it stops and restarts webrin.
    void aLostServerIsReportedAndTheGUIConnectsAgain() {
        IPCObject ipc;
        QSignalSpy errors(&ipc, &IPCObject::error);
        ipc.connectTo(QStringLiteral("127.0.0.1"), 8080, QString());
        QTRY_COMPARE_WITH_TIMEOUT(ipc.state(), IPCObject::IPC_READY, kHang);

        webrin->signal(SIGKILL);
        QVERIFY(webrin->wait_exit(e2e::milliseconds(kHang)));
        QTRY_COMPARE_WITH_TIMEOUT(ipc.state(), IPCObject::IPC_DISCONNECTED, kHang);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QStringLiteral("The remote host closed the connection"));
        QVERIFY(hub->wait_stderr("Lost connection to XML Interface #0 Room -1", e2e::milliseconds(kHang)));

        // The main window retries while the GUI is not ready: refused while the server is away.
        ipc.connectTo(QStringLiteral("127.0.0.1"), 8080, QString());
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, kHang);
        QCOMPARE(errors[1][0].toString(), QStringLiteral("Connection refused"));
        QCOMPARE(ipc.state(), IPCObject::IPC_CONNECTING);

        startWebrin();
        ipc.connectTo(QStringLiteral("127.0.0.1"), 8080, QString());
        QTRY_COMPARE_WITH_TIMEOUT(ipc.state(), IPCObject::IPC_READY, kHang);
    }
};

// The namespaces come first, while the process has one thread.
int main(int argc, char** argv) {
    e2e::enter_private_namespaces();
    QCoreApplication app(argc, argv);
    IPCObjectE2E test;
    return QTest::qExec(&test, argc, argv);
}

#include "ipcobject_e2e_test.moc"
