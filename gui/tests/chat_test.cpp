// The studio chat: what it sends, what it shows, and that a sender's name and text are
// shown as typed (escaped, filled in one pass) whatever they hold.
#include "chat.h"
#include "gothicfont.h"
#include "tests/screenfixture.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

class ChatTest : public QObject, ScreenFixture {
    Q_OBJECT

    Chat* chat = nullptr;

private slots:
    void initTestCase() { installGothicFont(); }
    // Each case gets a fresh screen, a new Chat and a logged-in connection; cleanup deletes the
    // chat before the screen goes.
    void init() {
        setUpScreen(false);
        chat = new Chat(scene, connection);
        QVERIFY(logIn());
    }
    void cleanup() {
        delete chat;
        tearDownScreen();
    }

    void logLines_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // The expected markup of one log line: sender in bold brackets, then the text, each in its
        // own font tag.
        const QString form = "<FONT COLOR=#0000FF SIZE=5><STRONG>[%1]</STRONG></FONT> <FONT SIZE=5>%2</FONT>\n";
        QTest::newRow("plain") << "console" << "hello" << form.arg("console", "hello");
        QTest::newRow("no text") << "bob" << "" << form.arg("bob", "");
        QTest::newRow("markup is shown, not obeyed")
            << "<img src=x>" << "<a href=\"http://x\">&</a>"
            << form.arg("&lt;img src=x&gt;", "&lt;a href=&quot;http://x&quot;&gt;&amp;&lt;/a&gt;");
        // The sender and text are filled in one pass, so "%3" or "%2" inside them stays literal
        // and is not taken as a place marker.
        QTest::newRow("place markers stay") << "a%3b" << "c%2d" << form.arg("a%3b", "c%2d");
        const QString ellipsis = QString::fromUtf8("\xe2\x80\xa6");
        // Text over 1000 characters keeps its first 1000 and gets an ellipsis: 60000 x's become
        // 1000 x's and "…".
        QTest::newRow("long text cut") << "bob" << QString(60000, 'x') << form.arg("bob", QString(1000, 'x') + ellipsis);
        // The cut is counted on raw characters, so 1001 '<' keep 1000, each then escaped to
        // "&lt;", giving 4000 characters plus the ellipsis.
        QTest::newRow("cut before escaping") << "bob" << QString(1001, '<')
                                             << form.arg("bob", QString("&lt;").repeated(1000) + ellipsis);
        // Exactly 1000 characters are kept whole, with no ellipsis, so the limit includes 1000.
        QTest::newRow("longest text kept whole") << "bob" << QString(1000, 'y') << form.arg("bob", QString(1000, 'y'));
        // The sender name is cut the same way as the text.
        QTest::newRow("long sender cut") << QString(1001, 'n') << "hi" << form.arg(QString(1000, 'n') + ellipsis, "hi");
    }
    void logLines() {
        QFETCH(QString, from);
        QFETCH(QString, text);
        QTEST(Chat::logLine(from, text), "line");
    }

    void layout() {
        QCOMPARE(chat->panel.pos(), QPointF(692, 65));
        QCOMPARE(chat->log.graphicsProxyWidget()->pos(), QPointF(700, 95));
        QCOMPARE(chat->log.size(), QSize(310, 255));
        QCOMPARE(chat->input.graphicsProxyWidget()->pos(), QPointF(700, 355));
        QCOMPARE(chat->sendButton.graphicsProxyWidget()->pos(), QPointF(934, 355));
        QVERIFY(chat->log.isReadOnly());
    }

    // The typed line goes out and shows only when the server sends it back.
    void sendingALine() {
        // With empty input, the send button is disabled, and neither Return nor a click sends
        // anything.
        QVERIFY(!chat->sendButton.isEnabled());
        QTest::keyClick(&chat->input, Qt::Key_Return);
        chat->sendButton.click();
        QCOMPARE(sent(), QStringList{});

        QTest::keyClicks(&chat->input, "hi <b>all</b>");
        QVERIFY(chat->sendButton.isEnabled());
        chat->sendButton.click();
        // Sent under the name "console", with the typed text escaped as an XML attribute.
        QCOMPARE(sent(), QStringList{"<chat_data from=\"console\" text=\"hi &lt;b&gt;all&lt;/b&gt;\"/>"});
        QVERIFY(chat->input.text().isEmpty());
        QVERIFY(!chat->sendButton.isEnabled());
        // The log stays empty until the server's echo is delivered.
        QVERIFY(chat->log.toPlainText().isEmpty());

        QTest::keyClicks(&chat->input, "again");
        QTest::keyClick(&chat->input, Qt::Key_Return);
        QCOMPARE(sent(), QStringList{"<chat_data from=\"console\" text=\"again\"/>"});
    }

    // The log keeps the latest lines only, one block each, however many arrive.
    void logKeepsTheLatestLines() {
        Message m;
        m.name = "chat_data";
        m.attrs.set_string("from", "bob");
        // 3000 messages arrive straight through the connection's signal, with no XML parsing.
        for (int n = 1; n <= 3000; ++n) {
            m.attrs.set_string("text", "#" + std::to_string(n));
            emit connection->recvChatData(m);
        }
        const QTextDocument* doc = chat->log.document();
        // Only the last 1000 survive: messages 1 to 2000 are gone, so the first block holds #2001.
        QCOMPARE(doc->blockCount(), 1000);
        QCOMPARE(doc->firstBlock().text(), QString("[bob] #2001 "));
        QCOMPARE(doc->lastBlock().text(), QString("[bob] #3000 "));
    }

    void documentsReachTheLog() {
        // These go through the XML parser, which decodes the entities; the chat then escapes the
        // result again. A document with no text attribute gives an empty text.
        QVERIFY(deliver({"<chat_data from=\"Nubra\" text=\"console has connected.\"/>",
                         "<chat_data from=\"&lt;img src=x&gt;\" text=\"&lt;i&gt;x\"/>",
                         "<chat_data from=\"bob\"/>"}));
        QCOMPARE(chat->log.toPlainText(), QString("[Nubra] console has connected. \n[<img src=x>] <i>x \n[bob] "));
        // The decoded markup must appear only as text: no image element and no italic style in the
        // document.
        QVERIFY(!chat->log.document()->toHtml().contains("<img"));
        QVERIFY(!chat->log.document()->toHtml().contains("font-style:italic"));
    }
};

QTEST_MAIN(ChatTest)
#include "chat_test.moc"
