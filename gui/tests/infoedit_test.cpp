// The caller-information editor: one document per edit, refreshes from other clients only
// for the line shown, its own echo and its own refreshes never sent back.
#include "gothicfont.h"
#include "infoedit.h"
#include "line.h"
#include "lines.h"
#include "tests/screenfixture.h"
#include "tests/render.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QTest>

namespace {

// The document an edit of line 3 sends, with the attributes in name order.
QString edit(const QString& name, int genderidx = 0, int moodidx = 0, const QString& notes = "") {
    static const char* const genders[] = {"unknown", "male", "female"};
    static const char* const moods[] = {"neutral", "happy", "sad",        "crying",  "angry",
                                        "rude",    "shocked", "embarassed", "eyeroll", "crazy"};
    return QString("<ancillary_data gender=\"%1\" genderidx=\"%2\" line_id=\"3\" location=\"\" mood=\"%3\" "
                   "moodidx=\"%4\" name=\"%5\" notes=\"%6\" topic=\"\"/>")
        .arg(genders[genderidx])
        .arg(genderidx)
        .arg(moods[moodidx])
        .arg(moodidx)
        .arg(name, notes);
}

}  // namespace

class InfoEditTest : public QObject, ScreenFixture {
    Q_OBJECT

    InfoEdit* editor = nullptr;

    void selectLine3() {
        emit lines->line(3).panel.selected();
        sent();
    }

private slots:
    void initTestCase() { installGothicFont(); }
    void init() {
        setUpScreen(true);
        editor = new InfoEdit(scene, connection, lines);
        QVERIFY(logIn());
    }
    void cleanup() {
        delete editor;
        tearDownScreen();
    }

    void disabledUntilALineIsSelected() {
        QVERIFY(!editor->name.isEnabled() && !editor->notes.isEnabled() && !editor->mood.isEnabled());
        QCOMPARE(editor->shownLine, -1);
        QVERIFY(editor->panel.noLine);
        QVERIFY(deliver({"<ancillary_data line_id=\"0\" name=\"Ann\"/>"}));
        QVERIFY(!editor->name.isEnabled());
        selectLine3();
        QVERIFY(editor->name.isEnabled() && editor->gender.isEnabled());
        QCOMPARE(editor->shownLine, 3);
        QCOMPARE(editor->panel.title(), QString("Line 4 Information"));
    }

    void layout() {
        QCOMPARE(editor->panel.pos(), QPointF(692, 398));
        QCOMPARE(editor->name.graphicsProxyWidget()->pos(), QPointF(777, 448));
        QCOMPARE(editor->gender.graphicsProxyWidget()->pos(), QPointF(775, 548));
        QCOMPARE(editor->mood.graphicsProxyWidget()->pos(), QPointF(775, 588));
        QCOMPARE(editor->gender.graphicsProxyWidget()->zValue(), 3.0);
        QCOMPARE(editor->mood.graphicsProxyWidget()->zValue(), 2.0);
        QCOMPARE(editor->notes.size(), QSize(230, 115));
        QCOMPARE(editor->mood.count(), 10);
        QCOMPARE(editor->mood.itemData(7).toString(), QString("embarassed"));
        QCOMPARE(editor->gender.itemText(2), QString("Female"));
    }

    // Each editor stands on the row of its label at its own size, as drawn: down a column
    // that crosses every field, the rows that are not the card's colour are the fields'.
    void fieldsAsDrawn() {
        selectLine3();
        const QRectF card(692, 398, 325, 360);
        const QImage image = render::scene(*scene, card);
        const QColor cardColour(204, 204, 238);
        const int x = 900 - 692;       // right of the labels, left of the mood picture
        QList<QPair<int, int>> drawn;  // first and last row of each field, in scene rows
        for (int y = 40; y < 355; ++y) {
            if (render::at(image, x, y) == cardColour) continue;
            if (!drawn.isEmpty() && drawn.last().second == 398 + y - 1)
                drawn.last().second = 398 + y;
            else
                drawn << qMakePair(398 + y, 398 + y);
        }
        // Name, location, topic; gender and mood on their labels' rows (150 and 190 down the card); notes.
        const QList<QPair<int, int>> fields = {{448, 472}, {478, 502}, {508, 532},
                                               {548, 572}, {588, 612}, {628, 742}};
        QCOMPARE(drawn, fields);
    }

    void everyEditSendsOneDocument() {
        selectLine3();
        QTest::keyClicks(&editor->name, "Al");
        QCOMPARE(sent(), (QStringList{edit("A"), edit("Al")}));
        editor->gender.setCurrentIndex(2);
        emit editor->gender.activated(2);
        emit editor->gender.activated(2);  // choosing the current item again
        QCOMPARE(sent(), (QStringList{edit("Al", 2), edit("Al", 2)}));
        editor->mood.setCurrentIndex(9);
        emit editor->mood.activated(9);
        QCOMPARE(sent(), QStringList{edit("Al", 2, 9)});
        QCOMPARE(editor->panel.mood, 9);
        QTest::keyClicks(&editor->notes, "n");
        QCOMPARE(sent(), QStringList{edit("Al", 2, 9, "n")});
    }

    void changesFromElsewhere() {
        selectLine3();
        QVERIFY(deliver({"<ancillary_data line_id=\"3\" name=\"Bo\" notes=\"calls daily\" gender=\"male\" "
                         "mood=\"angry\" moodidx=\"13\"/>"}));
        QCOMPARE(editor->name.text(), QString("Bo"));
        QCOMPARE(editor->notes.toPlainText(), QString("calls daily"));
        QCOMPARE(editor->gender.currentIndex(), 1);
        QCOMPARE(editor->mood.currentIndex(), 4);
        QCOMPARE(editor->panel.mood, 3);
        QCOMPARE(sent(), QStringList{});  // the notes set here are not sent back

        // Unknown texts keep the choices; another line and our own echo change nothing.
        QVERIFY(deliver({"<ancillary_data line_id=\"3\" name=\"Bo\" gender=\"Male\" mood=\"\" moodidx=\"-3\"/>",
                         "<ancillary_data line_id=\"5\" name=\"Cy\"/>",
                         "<ancillary_data line_id=\"3\" name=\"Me\" local=\"true\"/>"}));
        QCOMPARE(editor->name.text(), QString("Bo"));
        QCOMPARE(editor->gender.currentIndex(), 1);
        QCOMPARE(editor->mood.currentIndex(), 4);
        QCOMPARE(editor->panel.mood, 3);
        QVERIFY(editor->notes.toPlainText().isEmpty());
        QCOMPARE(sent(), QStringList{});
    }

    // Selecting another line shows its information; empty texts keep the combos.
    void selectingAnotherLine() {
        selectLine3();
        editor->mood.setCurrentIndex(2);
        emit editor->mood.activated(2);
        QVERIFY(deliver({"<ancillary_data line_id=\"6\" name=\"Di\" topic=\"Rail\"/>"}));
        sent();
        emit lines->line(6).panel.selected();
        QCOMPARE(editor->name.text(), QString("Di"));
        QCOMPARE(editor->topic.text(), QString("Rail"));
        QCOMPARE(editor->mood.currentIndex(), 2);
        QCOMPARE(editor->panel.title(), QString("Line 7 Information"));
        QCOMPARE(sent(), QStringList{});
    }
};

QTEST_MAIN(InfoEditTest)
#include "infoedit_test.moc"
