/*
 * Keeps all kMaxLines rows, built once at construction, and passes connection messages on to them.
 * Line status and caller information go to the row named by line_id. Each timer tick adds a second
 * to every shown row. System status decides how many rows are shown and whether they are double
 * height. A repeating timer emits blink with a counter that rises each time, and every row
 * receives it. A row's selected signal comes back to panelSelected, which moves the highlight and
 * announces that row's attributes. changeAssociation hands a surface to every row.
 */
#include "lines.h"

#include "gui/ipcobject.h"
#include "line.h"

#include <algorithm>

Lines::Lines(QGraphicsScene* scene, IPCObject* connection) : m_scene(scene), m_connection(connection) {
    connect(&m_blinkTimer, &QTimer::timeout, this, &Lines::timer);
    // Fires every 225 ms; each tick raises the counter by one, so the rows can work out their
    // blink phase from a single shared count.
    m_blinkTimer.start(225);
    // All twelve rows exist from the start, hidden or not, so a change of the line count only
    // shows, hides and lays out rows and never creates or destroys them.
    for (unsigned n = 0; n < kMaxLines; ++n) {
        m_lines[n] = std::make_unique<Line>(scene, connection, int(n));
        connect(this, &Lines::blink, m_lines[n].get(), &Line::blink);
        connect(m_lines[n].get(), &Line::selected, this, &Lines::panelSelected);
    }
    connect(connection, &IPCObject::recvLineStatus, this, &Lines::ipcRecvLineStatus);
    connect(connection, &IPCObject::recvAncillaryData, this, &Lines::ipcRecvAncillaryData);
    connect(connection, &IPCObject::recvTimerTick, this, &Lines::ipcRecvTimerTick);
    connect(connection, &IPCObject::recvSystemStatus, this, &Lines::ipcRecvSystemStatus);
}

Lines::~Lines() = default;

void Lines::timer() { emit blink(m_blinkCounter++); }

void Lines::ipcRecvLineStatus(const Message& m) {
    const unsigned id = m.attrs.get_uint("line_id", 0);
    // A missing line_id reads as 0 and goes to the first row; ids at or past the shown count are
    // dropped.
    if (id >= m_numLines) return;
    m_lines[id]->updateStatus(m.attrs.get_qstring("status", QString()), m.attrs.get_bool("locked", false),
                              m.attrs.get_bool("priority", false), m.attrs.get_uint("time", 0),
                              m.attrs.get_bool("utility", false), m.attrs.get_int("location", 0));
}

void Lines::ipcRecvAncillaryData(const Message& m) {
    const unsigned id = m.attrs.get_uint("line_id", 0);
    if (id >= m_numLines) return;
    LineAttributes info;
    info.mood = m.attrs.get_qstring("mood", QString());
    info.gender = m.attrs.get_qstring("gender", QString());
    info.notes = m.attrs.get_qstring("notes", QString());
    info.topic = m.attrs.get_qstring("topic", QString());
    info.location = m.attrs.get_qstring("location", QString());
    info.name = m.attrs.get_qstring("name", QString());
    info.moodidx = static_cast<int>(m.attrs.get_uint("moodidx", 0));
    info.genderidx = static_cast<int>(m.attrs.get_uint("genderidx", 0));
    Line& line = *m_lines[id];
    line.setAncillary(info);
    // Sends the row's attributes as setAncillary left them, not the local info.
    emit ancillaryChanged(id, line.attributes, m.attrs.get_bool("local", false));
}

void Lines::ipcRecvTimerTick(const Message&) {
    // Only shown rows count time; a hidden row's time stays as it was.
    for (unsigned n = 0; n < m_numLines; ++n) {
        ++m_lines[n]->time;
        m_lines[n]->updateTime();
    }
}

void Lines::ipcRecvSystemStatus(const Message& m) {
    // Clamped to the row array, so a count of 20 gives 12; a missing count gives 0 and hides every
    // row.
    m_numLines = std::min(m.attrs.get_uint("num_lines", 0), kMaxLines);
    // Only exactly six lines get double-height rows: 6 gives rowUnits 2, while 4 or 8 give 1.
    const bool six = m_numLines == 6;
    for (unsigned n = 0; n < kMaxLines; ++n) {
        Line& line = *m_lines[n];
        // Hidden rows are not laid out again and keep their previous height settings until they
        // are shown again.
        if (n >= m_numLines) {
            line.setShown(false);
            continue;
        }
        line.doubleHeight = six;
        line.rowUnits = six ? 2 : 1;
        line.panel.setDoubleHeight(six);
        line.layout();
        line.setShown(true);
    }
}

void Lines::panelSelected(uint index) {
    if (index >= kMaxLines) return;
    // The old row is cleared first, so if the same index is chosen again it ends up selected;
    // m_selected starts at row 0.
    LinePanel& previous = m_lines[m_selected]->panel;
    previous.rowSelected = false;
    previous.update();
    m_selected = index;
    Line& line = *m_lines[index];
    line.panel.rowSelected = true;
    line.panel.update();
    emit lineSelected(index, line.attributes);
}

void Lines::changeAssociation(bool assoc, Surface* surf) {
    // Reaches hidden rows too, so a row that is shown later already holds the current association.
    for (auto& line : m_lines) line->setAssociation(assoc, surf);
}
