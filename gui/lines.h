// Lines is the line model of the main screen: the twelve rows, fed by the line documents
// that arrive on the connection. It lays the rows out for the unit's number of lines (six
// lines get double-height rows), runs the 225 ms blink clock of every line button, keeps
// the selected row and tells the top bar and the caller-information editor about the
// selection and about caller information that changed. The main window owns it; it owns
// the rows and must go before the scene they stand on.
#pragma once

#include "lineattributes.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

class IPCObject;
class Line;
class Message;
class QGraphicsScene;
struct Surface;

class Lines : public QObject {
    Q_OBJECT

public:
    static constexpr unsigned kMaxLines = 12;

    Lines(QGraphicsScene* scene, IPCObject* connection);
    ~Lines() override;

    unsigned numLines() const { return m_numLines; }
    Line& line(unsigned id) { return *m_lines[id]; }
    unsigned selectedLine() const { return m_selected; }

signals:
    void blink(int counter);
    void lineSelected(uint lineId, LineAttributes& info);
    void ancillaryChanged(uint lineId, LineAttributes& info, bool local);

public slots:
    void changeAssociation(bool assoc, Surface* surf);

private slots:
    void timer();
    void panelSelected(uint index);
    void ipcRecvLineStatus(const Message& m);
    void ipcRecvAncillaryData(const Message& m);
    void ipcRecvTimerTick(const Message& m);
    void ipcRecvSystemStatus(const Message& m);

private:
    QGraphicsScene* m_scene;
    IPCObject* m_connection;
    unsigned m_numLines = kMaxLines;
    std::array<std::unique_ptr<Line>, kMaxLines> m_lines;
    QTimer m_blinkTimer;
    int m_blinkCounter = 0;
    unsigned m_selected = 0;
};
