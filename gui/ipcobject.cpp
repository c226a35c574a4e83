/*
 * Runs the GUI's link to the server over an IPCQt socket. The constructor maps each handled
 * document name to a member function, passes the same names to keep_names, and wires the socket's
 * connected, disconnected and error signals to slots. connectTo or reconnect sets the connecting
 * state. The socket's connected signal logs in, a successful login reply sets logged in, and only
 * a resync that was sent sets ready. Every request builds a Message and goes through send, which
 * closes the socket on any failure and returns false.
 */
#include "gui/ipcobject.h"

#include <QMetaType>

#include <exception>
#include <iostream>

IPCObject::IPCObject() {
    // Registering the enum and Message lets both be carried by queued signal connections.
    qRegisterMetaType<IPCObject::IPC_STATE>("IPCObject::IPC_STATE");
    qRegisterMetaType<Message>("Message");

    m_handlers = {
        {"login", &IPCObject::handleLogin},
        {"network_info", &IPCObject::handleNetworkInfo},
        {"set_config", &IPCObject::handleSetConfig},
        {"timer_tick", &IPCObject::handleTimerTick},
        {"system_status", &IPCObject::handleSystemStatus},
        {"surface_status", &IPCObject::handleSurfaceStatus},
        {"line_status", &IPCObject::handleLineStatus},
        {"line_status_hw", &IPCObject::handleLineStatusHW},
        {"ancillary_data", &IPCObject::handleAncillaryData},
        {"chat_data", &IPCObject::handleChatData},
        {"log_message", &IPCObject::handleLogMessage},
    };
    // The names passed to keep_names come from the handler table, so the two lists cannot drift
    // apart.
    std::set<std::string> names;
    for (const auto& entry : m_handlers) names.insert(entry.first);
    keep_names(names);

    // set_channel hands the socket to the IPC base, which deletes it; socket() gets it back with a
    // cast.
    IPCQt* s = new IPCQt();
    set_channel(s);
    connect(s, &QAbstractSocket::connected, this, &IPCObject::socketConnected);
    connect(s, &QAbstractSocket::disconnected, this, &IPCObject::socketDisconnected);
    connect(s, &QAbstractSocket::errorOccurred, this, &IPCObject::socketError);
}

// The socket goes with the IPC part, after this object's own part: it must not call back.
IPCObject::~IPCObject() {
    if (IPCQt* s = socket()) s->disconnect(this);
}

IPCQt* IPCObject::socket() const { return dynamic_cast<IPCQt*>(get_channel()); }

void IPCObject::connectTo(const QString& host, quint16 port, const QString& password) {
    m_host = host;
    m_port = port;
    m_password = password;
    reconnect();
}

void IPCObject::reconnect() {
    setState(IPC_CONNECTING);
    // Closing first drops any earlier connection, so each attempt starts on a closed socket.
    socket()->close();
    socket()->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void IPCObject::disconnectFromServer() {
    setState(IPC_DISCONNECTED);
    socket()->close();
}

void IPCObject::setState(IPC_STATE s) {
    // A repeated state is not emitted again, and because m_state starts outside the enum, the
    // first call always emits.
    if (s == m_state) return;
    m_state = s;
    emit changedState(s);
}

bool IPCObject::send(const Message& m) {
    // Any std::exception from encoding or writing is caught, so a caller sees only false.
    try {
        send_message(m);
        return true;
    } catch (const std::exception& e) {
        socket()->close();
        std::cerr << "[" << m_host.toLatin1().constData() << "] GUI IPC exception sending " << m.name << ": "
                  << e.what() << std::endl;
        return false;
    }
}

void IPCObject::handle_message(const Message& m) {
    // The base handles m first, so last_message already holds it when a handler reads it.
    IPCClient::handle_message(m);
    const auto at = m_handlers.find(m.name);
    // Names with no entry in m_handlers are dropped without a signal.
    if (at != m_handlers.end()) (this->*(at->second))(m);
}

// The reply's success is read from the cached copy. Receivers of IPC_LOGGED_IN run first
// (they send the surface settings); a state change meanwhile, such as a lost connection,
// stops the resync. The GUI is ready only once the resync went out: a failed send has
// closed the socket, and the main window keeps retrying while not ready.
void IPCObject::handleLogin(const Message&) {
    const Message* reply = last_message("login");
    if (reply && reply->attrs.get_bool("success", false)) setState(IPC_LOGGED_IN);
    // The resync goes out only if the state is still logged in after the changedState receivers
    // ran. If it fails, the state stays logged in, not ready.
    if (m_state == IPC_LOGGED_IN && resync()) setState(IPC_READY);
}

void IPCObject::socketConnected() {
    setState(IPC_LOGGING_IN);
    login();
}

void IPCObject::socketDisconnected() { setState(IPC_DISCONNECTED); }

void IPCObject::socketError(QAbstractSocket::SocketError) { emit error(socket()->errorString()); }

bool IPCObject::login() {
    Message m;
    m.name = "login";
    m.attrs.set_string("id", "console");
    // set_qstring stores the password as Latin-1.
    m.attrs.set_qstring("password", m_password);
    m.attrs.set_string("username", "console");
    return send(m);
}

bool IPCObject::resync() {
    Message m;
    m.name = "resync";
    return send(m);
}

bool IPCObject::sendChat(const QString& from, const QString& text) {
    Message m;
    m.name = "chat_data";
    m.attrs.set_qstring("from", from);
    m.attrs.set_qstring("text", text);
    return send(m);
}

bool IPCObject::setLineLocked(unsigned line_id, bool state) {
    Message m;
    m.name = "change_line_flags";
    m.attrs.set_string("flag", "locked");
    m.attrs.set_uint("line_id", line_id);
    m.attrs.set_bool("state", state);
    return send(m);
}

bool IPCObject::setHandsetId(unsigned id) {
    Message m;
    m.name = "set_handset_id";
    m.attrs.set_uint("id", id);
    return send(m);
}

bool IPCObject::clearHandsetId() {
    Message m;
    m.name = "set_handset_id";
    // The text none in place of a number clears the handset id.
    m.attrs.set_string("id", "none");
    return send(m);
}

// command is handset, air, hold or drop, passed by the four wrappers below.
bool IPCObject::changeLineState(unsigned line_id, const char* command) {
    Message m;
    m.name = "change_line_state";
    m.attrs.set_string("command", command);
    m.attrs.set_uint("line_id", line_id);
    return send(m);
}

bool IPCObject::answerLine(unsigned line_id) { return changeLineState(line_id, "handset"); }
bool IPCObject::airLine(unsigned line_id) { return changeLineState(line_id, "air"); }
bool IPCObject::holdLine(unsigned line_id) { return changeLineState(line_id, "hold"); }
bool IPCObject::dropLine(unsigned line_id) { return changeLineState(line_id, "drop"); }
