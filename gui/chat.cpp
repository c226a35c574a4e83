#include "chat.h"

#include "gui/ipcobject.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>

Chat::Chat(QGraphicsScene* scene_, IPCObject* connection_) : scene(scene_), connection(connection_) {
    panel.moveBy(692, 65);
    scene->addItem(&panel);
    log.resize(310, 255);
    log.setReadOnly(true);
    // Any client, or a hostile server, can chat without end: the oldest lines go (and with
    // the limit the document keeps no undo history either). The plain-text layout drops a
    // line at the top without laying out the rest again, as a rich-text one would.
    log.document()->setMaximumBlockCount(kMaxLines);
    scene->addWidget(&log)->setPos(700, 95);
    input.resize(230, 28);
    scene->addWidget(&input)->setPos(700, 355);
    sendButton.setText(QStringLiteral("Send"));
    sendButton.setEnabled(false);
    scene->addWidget(&sendButton)->setPos(934, 355);

    connect(&sendButton, &QPushButton::clicked, this, &Chat::send);
    connect(&input, &QLineEdit::returnPressed, this, &Chat::send);
    connect(&input, &QLineEdit::textChanged, this, &Chat::textChanged);
    connect(connection, &IPCObject::recvChatData, this, &Chat::ipcRecvChatData);
}

void Chat::textChanged() { sendButton.setEnabled(!input.text().isEmpty()); }

// The line shows when the server sends it back to every client, this one included.
void Chat::send() {
    if (input.text().isEmpty()) return;
    connection->sendChat(QStringLiteral("console"), input.text());
    input.clear();
}

namespace {

// Cut before escaping, so an entity is never split; a surrogate pair stays whole.
QString shortened(const QString& text) {
    if (text.size() <= Chat::kMaxChars) return text;
    qsizetype keep = Chat::kMaxChars;
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep) + QChar(0x2026);  // "…"
}

}  // namespace

// Any client can chat, so sender and text are escaped: markup from one client must not
// reach every studio's log. Both places are filled in one pass, so a "%3" in a name stays.
QString Chat::logLine(const QString& from, const QString& text) {
    return QStringLiteral("<FONT COLOR=#0000FF SIZE=5><STRONG>[%2]</STRONG></FONT> <FONT SIZE=5>%3</FONT>\n")
        .arg(shortened(from).toHtmlEscaped(), shortened(text).toHtmlEscaped());
}

void Chat::ipcRecvChatData(const Message& m) {
    log.appendHtml(logLine(m.attrs.get_qstring("from", QString()), m.attrs.get_qstring("text", QString())));
}
