// Chat is the studio chat of the main screen: a read-only log, an input line and a "Send"
// button over the ChatPanel. What the operator types goes out as a chat_data request; the
// log shows every chat_data document that arrives (other clients' lines, the echo of our
// own, the server's connect and disconnect notices). The main window owns it; its panel
// and widgets stand on the main scene, so Chat must go before that scene.
#pragma once

#include "chatpanel.h"

#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QPlainTextEdit>

class IPCObject;
class Message;
class QGraphicsScene;

class Chat : public QObject {
    Q_OBJECT

public:
    Chat(QGraphicsScene* scene, IPCObject* connection);

    // The log keeps this many lines, dropping the oldest; one line shows at most
    // kMaxChars characters of its text (and of its sender), then an ellipsis.
    static constexpr int kMaxLines = 1000;
    static constexpr int kMaxChars = 1000;

    // The log line of one chat document; sender and text are shown as plain text.
    static QString logLine(const QString& from, const QString& text);

    QGraphicsScene* scene;
    IPCObject* connection;
    QPlainTextEdit log;
    QLineEdit input;
    QPushButton sendButton;
    ChatPanel panel;

private slots:
    void textChanged();
    void send();
    void ipcRecvChatData(const Message& m);
};
