/*
 * Maps each status string the unit reports to a row look through the kLooks table, then lights the
 * ANSWER, HOLD and AIR buttons and sets the panel texts and colour state. updateStatus is the
 * entry point: it stores the reported fields, picks the table row and hands rule-driven buttons to
 * updateHandsetButton, updateHoldButton or updateAirButton, which read the stored status,
 * priority, lock and location. Caller texts come from attributes through updateInfo, and only in
 * the four local states whose table text is null. Button presses become requests on the connection
 * and a selected(lineId) signal.
 */
#include "line.h"

#include "gui/ipcobject.h"
#include "surface.h"

#include <QGraphicsScene>

#include <initializer_list>
#include <utility>

namespace {

// The three values are passed as they stand to ColorButton::setColor by light().
struct Light {
    int mode, colour, blink;
};
const Light kOff{0, 0, 0};

// What each reported state shows. A null text means the caller's own texts; rules say
// which button follows the hold or air rule instead of a fixed light.
enum Rule { Fixed, HoldRule, AirRule, HandsetRule };
struct StatusLook {
    const char* status;
    Rule rule;
    Light answer, air;
    const char* text;
    int panelState;
    bool clearsCaller;
};

// Searched in order by exact string. The answer light is used unless the rule is HandsetRule and
// the air light unless it is AirRule; hold is off unless the rule is HoldRule. A panelState of -1
// leaves the panel state as it is.
const StatusLook kLooks[] = {
    {"on hook (idle)", Fixed, kOff, kOff, "Idle", LinePanel::Idle, true},
    {"disabled (loop thru)", Fixed, kOff, kOff, "Line In Use", LinePanel::Unavailable, true},
    {"disabled (busied out)", Fixed, kOff, kOff, "Line Busied Out", LinePanel::Unavailable, true},
    {"ringing", Fixed, {1, 3, 0}, kOff, "Ringing", LinePanel::Busy, true},
    {"on hold", HoldRule, kOff, kOff, nullptr, LinePanel::Held, false},
    {"on screened hold", HoldRule, kOff, kOff, nullptr, LinePanel::Held, false},
    {"remote (on hold)", HoldRule, kOff, kOff, "On Hold (Remote)", LinePanel::Held, true},
    {"remote (on screened hold)", HoldRule, kOff, kOff, "On Screened Hold (Remote)", LinePanel::Held, true},
    {"on auto attendant", Fixed, {2, 3, 0}, kOff, "Auto Attendant", LinePanel::Busy, true},
    {"remote (on auto attendant)", Fixed, {2, 3, 0}, kOff, "Auto Attendant (Remote)", LinePanel::Busy, true},
    {"on handset", HandsetRule, kOff, kOff, nullptr, LinePanel::Busy, false},
    {"remote (on handset)", Fixed, {0, 4, 0}, kOff, "On Handset (Remote)", LinePanel::Busy, true},
    {"on air", AirRule, kOff, kOff, nullptr, -1, false},
    {"remote (on air)", Fixed, kOff, {0, 2, 0}, "On Air (Remote)", LinePanel::OnAirHybrid1, false},
    {"remote (busied out)", Fixed, kOff, kOff, "Busied Out (Remote)", LinePanel::Unavailable, true},
    {"not installed", Fixed, kOff, kOff, "Not Installed", LinePanel::Unavailable, true},
};

// Case-sensitive match; nullptr for any status not in the table, which updateStatus shows as
// unknown.
const StatusLook* lookOf(const QString& status) {
    for (const StatusLook& look : kLooks)
        if (status == QLatin1String(look.status)) return &look;
    return nullptr;
}

void light(ColorButton& b, const Light& l) { b.setColor(l.mode, l.colour, l.blink); }

QString twoDigits(unsigned n) { return QString("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

Line::Line(QGraphicsScene* scene_, IPCObject* connection_, int id)
    : scene(scene_), connection(connection_), lineId(id) {
    layout();
    // The panel numbers rows from 1 while lineId counts from 0.
    panel.setLineNumber(id + 1);
    scene->addItem(&panel);
    answer.text = QStringLiteral("ANSWER");
    hold.text = QStringLiteral("HOLD");
    air.text = QStringLiteral("AIR");
    // Each press runs the button's own action first, then selects the row.
    const std::pair<SurfaceButton*, void (Line::*)()> actions[] = {
        {&answer, &Line::answerPressed}, {&hold, &Line::holdPressed}, {&air, &Line::airPressed},
        {&drop, &Line::dropPressed}};
    for (const auto& [b, action] : actions) {
        // At z 1 the buttons draw and take presses above the panel, which stays at the default z
        // of 0.
        b->setZValue(1);
        scene->addItem(b);
        connect(b, &SurfaceButton::buttonPressed, this, action);
        // Qt runs slots in connection order, so the action runs before panelSelected; DROP's only
        // selection comes from this connection, since dropPressed emits nothing.
        connect(b, &SurfaceButton::buttonPressed, this, &Line::panelSelected);
    }
    connect(&panel, &LinePanel::selected, this, &Line::panelSelected);
}

void Line::layout() {
    const qreal y = 65 + 58 * lineId * rowUnits;
    const qreal yb = y + (doubleHeight ? 90 : 36);
    panel.setPos(5, y);
    answer.setPos(5, yb);
    hold.setPos(75, yb);
    air.setPos(575, yb);
    drop.setPos(630, y + (doubleHeight ? 80 : 25));
}

void Line::setShown(bool shown) {
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{&answer, &hold, &air, &drop, &panel})
        item->setVisible(shown);
}

void Line::updateStatus(const QString& status_, bool locked_, bool priority_, unsigned time_, bool utility_,
                        int location_) {
    status = status_;
    locked = locked_;
    priority = priority_;
    time = time_;
    utility = utility_;
    location = location_;
    panel.utility = utility;
    panel.update();

    const StatusLook* look = lookOf(status);
    if (look == nullptr) {
        // An unknown status turns off the three lights and greys the row; DROP and the stored
        // caller data are left alone.
        for (ColorButton* b : {&answer, &hold, &air}) light(*b, kOff);
        panel.setTexts(QString("Unknown Status (%1)").arg(status), QString(), QString(), QString());
        panel.setState(LinePanel::Unavailable);
        return;
    }
    if (look->rule == HandsetRule)
        updateHandsetButton();
    else
        light(answer, look->answer);
    if (look->rule == HoldRule)
        updateHoldButton();
    else
        light(hold, kOff);
    if (look->rule == AirRule)
        updateAirButton();
    else
        light(air, look->air);

    // A null text marks one of the local caller states, whose texts come from the stored
    // attributes; a fixed text clears the sub, gender and time texts.
    if (look->text == nullptr)
        updateInfo();
    else
        panel.setTexts(QLatin1String(look->text), QString(), QString(), QString());
    // On air has -1 because updateAirButton has already set the state for location 0 or 1; any
    // other location keeps the previous state.
    if (look->panelState >= 0) panel.setState(look->panelState);
    if (look->clearsCaller) clearAncillary();
}

// Green when the call is on the handset of the surface this GUI is associated with.
void Line::updateHandsetButton() {
    // Example: associated with surface id 1, location 1 gives colour 3 and location 0 gives colour
    // 4.
    const bool ours = associated && surface != nullptr && surface->id == location;
    light(answer, ours ? Light{0, 3, 0} : Light{0, 4, 0});
}

void Line::setAssociation(bool associated_, Surface* surface_) {
    associated = associated_;
    surface = surface_;
    // Only a line on a handset depends on the association, so other states keep their lights.
    const StatusLook* look = lookOf(status);
    if (look != nullptr && look->rule == HandsetRule) updateHandsetButton();
}

bool Line::atStudio() const { return associated && surface != nullptr && surface->type == Surface::Studio; }

void Line::updateHoldButton() {
    // Priority gives both hold kinds the same light; without it screened and unscreened hold
    // differ only in mode.
    if (status == "on hold" || status == "remote (on hold)")
        light(hold, priority ? Light{2, 3, 4} : Light{0, 4, 0});
    else if (status == "on screened hold" || status == "remote (on screened hold)")
        light(hold, priority ? Light{2, 3, 4} : Light{2, 4, 0});
}

void Line::updateAirButton() {
    // A locked line gets mode 0, otherwise 2; the colour tells location 0 from location 1, and any
    // other location changes neither light nor state.
    const int mode = locked ? 0 : 2;
    if (location == 0) {
        light(air, {mode, 2, 0});
        panel.setState(LinePanel::OnAirHybrid1);
    } else if (location == 1) {
        light(air, {mode, 1, 0});
        panel.setState(LinePanel::OnAirHybrid2);
    }
}

bool Line::showsCaller() const {
    // These four are exactly the table rows with a null text, so updateInfo called from
    // updateStatus always passes; setAncillary in any other state only stores the attributes.
    return status == "on hold" || status == "on screened hold" || status == "on handset" || status == "on air";
}

// Each text is filled in one pass, so a "%2" typed into a name stays as typed.
QString Line::mainText(const LineAttributes& info) {
    return info.location.isEmpty() ? info.name : QString("%1 (%2)").arg(info.name, info.location);
}

QString Line::subText(const LineAttributes& info) {
    return info.notes.isEmpty() ? info.topic : QString("%1 (%2)").arg(info.topic, info.notes);
}

void Line::updateInfo() {
    if (!showsCaller()) return;
    panel.setCallerTexts(mainText(attributes), subText(attributes));
    // Index 1 shows M, 2 shows F and any other value a question mark.
    panel.setGenderText(attributes.genderidx == 1 ? "M" : attributes.genderidx == 2 ? "F" : "?");
    // Another client may send any index; taken as unsigned it always names a picture.
    panel.mood = static_cast<int>(static_cast<unsigned>(attributes.moodidx) % 10);
    // mood is set directly rather than through a setter, so the caller area is repainted here.
    panel.update(panel.callerArea());
    updateTime();
}

QString Line::timeText(unsigned t) {
    // Example: 90061 seconds is 25 hours, shown as 01 after a 1d prefix, then 1501 minutes mod 60
    // = 01 and 1 second, giving 1d 01:01:01.
    const unsigned hours = t / 3600, minutes = (t / 60) % 60, seconds = t % 60;
    const QString clock = twoDigits(hours % 24) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds);
    return t >= 86400 ? QString("%1d ").arg(t / 86400) + clock : clock;
}

void Line::updateTime() {
    // Outside the four local caller states the panel keeps the time text it had.
    if (showsCaller()) panel.setTimeText(timeText(time));
}

void Line::setAncillary(const LineAttributes& info) {
    attributes = info;
    updateInfo();
}

void Line::clearAncillary() {
    Message m;
    m.name = "ancillary_data";
    // The request sends empty caller data for this line to the unit; the local attributes are not
    // touched here.
    for (const char* key : {"name", "location", "notes", "topic"}) m.attrs.set_string(key, "");
    m.attrs.set_string("gender", "unknown");
    m.attrs.set_string("mood", "neutral");
    m.attrs.set_uint("line_id", lineId);
    connection->send(m);
}

void Line::blink(int b) {
    // Only the three lit buttons take the blink phase.
    answer.blink(b);
    hold.blink(b);
    air.blink(b);
}

void Line::answerPressed() {
    // Without an association no answer request is sent, but the row is still selected.
    if (associated) connection->answerLine(lineId);
    emit selected(lineId);
}

void Line::holdPressed() {
    connection->holdLine(lineId);
    emit selected(lineId);
}

void Line::airPressed() {
    // Only a studio surface changes the air state: AIR on a line already on air toggles its lock,
    // otherwise it puts the line on air.
    if (atStudio()) {
        if (status == "on air")
            connection->setLineLocked(lineId, !locked);
        else
            connection->airLine(lineId);
    }
    emit selected(lineId);
}

void Line::dropPressed() { connection->dropLine(lineId); }

void Line::panelSelected() { emit selected(lineId); }
