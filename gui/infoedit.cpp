/*
 * Builds the caller-information editor on the scene and keeps it in step with the selected line. A
 * line selection from Lines sets the shown line and fills the editors; later ancillary changes for
 * that line refresh them unless flagged local. Each user edit sends every field at once as one
 * ancillary_data message. The editors stay disabled until the first fill, so no edit goes out
 * before a line is shown.
 */
#include "infoedit.h"

#include "gothicfont.h"
#include "gui/ipcobject.h"
#include "lineattributes.h"
#include "lines.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>

namespace {

// Each pair is the shown text and the value that is sent and matched, kept as the item's user
// data.
const char* const kGenders[][2] = {{"Unknown", "unknown"}, {"Male", "male"}, {"Female", "female"}};
const char* const kMoods[][2] = {{"Neutral", "neutral"}, {"Happy", "happy"},     {"Sad", "sad"},
                                 {"Crying", "crying"},   {"Angry", "angry"},     {"Rude", "rude"},
                                 {"Shocked", "shocked"}, {"Embarassed", "embarassed"},
                                 {"Eyeroll", "eyeroll"}, {"Crazy", "crazy"}};

// Fixed, since a proxy grows a widget to its minimum size hint: a one-line editor in the
// large font would stand 27 rows high and crowd the next field.
void place(QGraphicsScene* scene, QWidget& w, int width, int height, const QFont& font, int z, int x, int y) {
    w.setFixedSize(width, height);
    w.setFont(font);
    QGraphicsProxyWidget* proxy = scene->addWidget(&w);
    proxy->setZValue(z);
    proxy->setPos(x, y);
}

}  // namespace

InfoEdit::InfoEdit(QGraphicsScene* scene_, IPCObject* connection_, Lines* lines_)
    : scene(scene_), connection(connection_), lines(lines_) {
    setEditorsEnabled(false);
    // The panel stands at scene (692, 398), so the editors at x 777 begin at panel x 85, past the
    // labels that end at 75; each editor's y minus 398 is its label's row, e.g. 448 gives 50 for
    // Name and 628 gives 230 for Notes.
    panel.moveBy(692, 398);
    scene->addItem(&panel);

    for (const auto& g : kGenders) gender.addItem(g[0], QString(g[1]));
    for (const auto& m : kMoods) mood.addItem(m[0], QString(m[1]));
    const QFont large = gothicFont(14, false, true), small = gothicFont(10, false, true);
    place(scene, name, 230, 25, large, 1, 777, 448);
    place(scene, location, 230, 25, large, 1, 777, 478);
    place(scene, topic, 230, 25, large, 1, 777, 508);
    // The combos stand on the rows of their labels (panel y 150 and 190), below the topic.
    place(scene, gender, 180, 25, small, 3, 775, 548);
    // Mood lies one layer below gender and one above the text editors.
    place(scene, mood, 180, 25, small, 2, 775, 588);
    place(scene, notes, 230, 115, large, 1, 777, 628);

    // textEdited and activated fire only on user action, so the setText and setCurrentIndex calls
    // in ancillaryUpdate send nothing back.
    for (QLineEdit* e : {&name, &location, &topic}) connect(e, &QLineEdit::textEdited, this, &InfoEdit::sendUpdate);
    connect(&notes, &QTextEdit::textChanged, this, &InfoEdit::sendUpdate);
    connect(&gender, qOverload<int>(&QComboBox::activated), this, &InfoEdit::sendUpdate);
    connect(&mood, qOverload<int>(&QComboBox::activated), this, &InfoEdit::sendUpdate);
    connect(lines, &Lines::lineSelected, this, &InfoEdit::setLineNum);
    connect(lines, &Lines::ancillaryChanged, this, &InfoEdit::ancillaryUpdate);
}

void InfoEdit::setEditorsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(&name), static_cast<QWidget*>(&location),
                       static_cast<QWidget*>(&topic), static_cast<QWidget*>(&notes),
                       static_cast<QWidget*>(&gender), static_cast<QWidget*>(&mood)})
        w->setEnabled(enabled);
}

void InfoEdit::setLineNum(uint line, LineAttributes& info) {
    shownLine = int(line);
    panel.lineId = int(line);
    panel.noLine = false;
    panel.update();
    // shownLine was just set and local is false, so ancillaryUpdate fills and enables the editors
    // for this line.
    ancillaryUpdate(line, info, false);
}

// A text that names no item leaves the choice as it was.
void InfoEdit::choose(QComboBox& combo, const QString& data) {
    // Matches the user data, exactly and with case, not the shown text.
    const int index = combo.findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != combo.currentIndex()) combo.setCurrentIndex(index);
}

void InfoEdit::ancillaryUpdate(uint line, LineAttributes& info, bool local) {
    if (local || int(line) != shownLine) return;
    setEditorsEnabled(true);
    // Only a differing text is set, since setText moves the cursor to the end and clears the undo
    // history.
    if (name.text() != info.name) name.setText(info.name);
    if (location.text() != info.location) location.setText(info.location);
    if (topic.text() != info.topic) topic.setText(info.topic);
    // Notes report every change, made in code too; this one came from elsewhere.
    if (notes.toPlainText() != info.notes) {
        disconnect(&notes, &QTextEdit::textChanged, this, &InfoEdit::sendUpdate);
        notes.setPlainText(info.notes);
        connect(&notes, &QTextEdit::textChanged, this, &InfoEdit::sendUpdate);
    }
    choose(gender, info.gender);
    choose(mood, info.mood);
    // The modulo keeps the picture index in 0..9; a moodidx of 12 shows picture 2.
    panel.mood = int(unsigned(info.moodidx) % 10);
    panel.update();
}

void InfoEdit::sendUpdate() {
    panel.mood = mood.currentIndex() % 10;
    panel.update();
    Message m;
    m.name = "ancillary_data";
    m.attrs.set_qstring("name", name.text());
    m.attrs.set_qstring("location", location.text());
    m.attrs.set_qstring("topic", topic.text());
    m.attrs.set_qstring("notes", notes.toPlainText());
    // Gender and mood go out both as their value text and as their combo index.
    m.attrs.set_qstring("gender", gender.currentData().toString());
    m.attrs.set_uint("genderidx", unsigned(gender.currentIndex()));
    m.attrs.set_qstring("mood", mood.currentData().toString());
    m.attrs.set_uint("moodidx", unsigned(mood.currentIndex()));
    m.attrs.set_uint("line_id", unsigned(shownLine));
    connection->send(m);
}
