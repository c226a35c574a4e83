// IPCObject is the GUI's one connection to the XML server: it opens the TCP connection,
// logs in, asks for a replay of the current state, turns every document that arrives into
// one Qt signal, and offers the requests the GUI sends. The main window owns it and
// retries the connection on its own timer; IPCObject never retries by itself. It owns its
// socket (an IPCQt, deleted through IPC) and the latest document of each name it handles.
// Receivers of its signals run inside the emit, before the next document is decoded.
#pragma once

#include "gui/ipc/ipc_client.h"
#include "gui/ipc/ipc_qt.h"
#include "gui/ipc/message.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <map>
#include <string>

class IPCObject : public QObject, public IPCClient {
    Q_OBJECT
public:
    enum IPC_STATE : int {
        IPC_DISCONNECTED = 0,  // no connection
        IPC_CONNECTING = 1,    // connecting to the server
        IPC_LOGGING_IN = 2,    // connected, login sent
        IPC_LOGGED_IN = 3,     // the login reply reported success
        IPC_READY = 4,         // resync sent; the GUI is live
    };
    Q_ENUM(IPC_STATE)

    IPCObject();
    ~IPCObject() override;

    IPCQt* socket() const;
    IPC_STATE state() const { return m_state; }

    void connectTo(const QString& host, quint16 port, const QString& password);
    void reconnect();
    void disconnectFromServer();
    void setState(IPC_STATE s);

    // Sends m as XML; false (socket closed, one line on standard error) when it fails.
    bool send(const Message& m);
    void handle_message(const Message& m) override;

    // Requests; each returns what send() returned. Line numbers are 0..11.
    bool login();
    bool resync();
    bool sendChat(const QString& from, const QString& text);
    bool setLineLocked(unsigned line_id, bool state);
    bool setHandsetId(unsigned id);
    bool clearHandsetId();
    bool answerLine(unsigned line_id);
    bool airLine(unsigned line_id);
    bool holdLine(unsigned line_id);
    bool dropLine(unsigned line_id);

signals:
    void error(QString);
    void recvNetworkInfo(Message);
    void recvSetConfig(Message);
    void recvTimerTick(Message);
    void recvSystemStatus(Message);
    void recvSurfaceStatus(Message);
    void recvLineStatus(Message);
    void recvLineStatusHW(Message);
    void recvAncillaryData(Message);
    void recvChatData(Message);
    void recvLogMessage(Message);
    void changedState(IPCObject::IPC_STATE state);

private slots:
    void socketConnected();
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError sockErr);

private:
    using handler = void (IPCObject::*)(const Message&);

    void handleLogin(const Message& m);
    void handleNetworkInfo(const Message& m) { emit recvNetworkInfo(m); }
    void handleSetConfig(const Message& m) { emit recvSetConfig(m); }
    void handleTimerTick(const Message& m) { emit recvTimerTick(m); }
    void handleSystemStatus(const Message& m) { emit recvSystemStatus(m); }
    void handleSurfaceStatus(const Message& m) { emit recvSurfaceStatus(m); }
    void handleLineStatus(const Message& m) { emit recvLineStatus(m); }
    void handleLineStatusHW(const Message& m) { emit recvLineStatusHW(m); }
    void handleAncillaryData(const Message& m) { emit recvAncillaryData(m); }
    void handleChatData(const Message& m) { emit recvChatData(m); }
    void handleLogMessage(const Message& m) { emit recvLogMessage(m); }

    bool changeLineState(unsigned line_id, const char* command);

    IPC_STATE m_state = static_cast<IPC_STATE>(-1);  // none of the five: the first set is reported
    QString m_host;
    quint16 m_port = 0;
    QString m_password;
    std::map<std::string, handler> m_handlers;
};
