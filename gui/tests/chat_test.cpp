// The studio chat: what it sends, what it shows, and that a sender's name and text are
// shown as typed (escaped, filled in one pass) whatever they hold.
#include "chat.h"
#include "gothicfont.h"
#include "tests/screenfixture.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QTest>

class ChatTest : public QObject, ScreenFixture {
    Q_OBJECT

    Chat* chat = nullptr;

private slots:
    void initTestCase() { installGothicFont(); }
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
        const QString form = "<FONT COLOR=#0000FF SIZE=5><STRONG>[%1]</STRONG></FONT> <FONT SIZE=5>%2</FONT>\n";
        QTest::newRow("plain") << "console" << "hello" << form.arg("console", "hello");
        QTest::newRow("no text") << "bob" << "" << form.arg("bob", "");
        QTest::newRow("markup is shown, not obeyed")
            << "<img src=x>" << "<a href=\"http://x\">&</a>"
            << form.arg("&lt;img src=x&gt;", "&lt;a href=&quot;http://x&quot;&gt;&amp;&lt;/a&gt;");
        QTest::newRow("place markers stay") << "a%3b" << "c%2d" << form.arg("a%3b", "c%2d");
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
        QVERIFY(!chat->sendButton.isEnabled());
        QTest::keyClick(&chat->input, Qt::Key_Return);
        chat->sendButton.click();
        QCOMPARE(sent(), QStringList{});

        QTest::keyClicks(&chat->input, "hi <b>all</b>");
        QVERIFY(chat->sendButton.isEnabled());
        chat->sendButton.click();
        QCOMPARE(sent(), QStringList{"<chat_data from=\"console\" text=\"hi &lt;b&gt;all&lt;/b&gt;\"/>"});
        QVERIFY(chat->input.text().isEmpty());
        QVERIFY(!chat->sendButton.isEnabled());
        QVERIFY(chat->log.toPlainText().isEmpty());

        QTest::keyClicks(&chat->input, "again");
        QTest::keyClick(&chat->input, Qt::Key_Return);
        QCOMPARE(sent(), QStringList{"<chat_data from=\"console\" text=\"again\"/>"});
    }

    void documentsReachTheLog() {
        QVERIFY(deliver({"<chat_data from=\"Nubra\" text=\"console has connected.\"/>",
                         "<chat_data from=\"&lt;img src=x&gt;\" text=\"&lt;i&gt;x\"/>",
                         "<chat_data from=\"bob\"/>"}));
        QCOMPARE(chat->log.toPlainText(), QString("[Nubra] console has connected. \n[<img src=x>] <i>x \n[bob] "));
        QVERIFY(!chat->log.toHtml().contains("<img"));
        QVERIFY(!chat->log.toHtml().contains("font-style:italic"));
    }
};

QTEST_MAIN(ChatTest)
#include "chat_test.moc"
