// Line is one telephone-line row of the main screen: the line's state as the unit last
// reported it, its caller information, its panel and its ANSWER, HOLD, AIR and DROP
// buttons. It turns a reported state into the row's texts, colours and button lights, and
// button presses into requests on the connection. Lines creates and owns the twelve rows;
// a row's panel and buttons stand on the scene, so a row must go before its scene.
#pragma once

#include "colorbutton.h"
#include "dropbutton.h"
#include "lineattributes.h"
#include "linepanel.h"

#include <QObject>
#include <QString>

class IPCObject;
class QGraphicsScene;
struct Surface;

class Line : public QObject {
    Q_OBJECT

public:
    Line(QGraphicsScene* scene, IPCObject* connection, int lineId);

    void updateStatus(const QString& status, bool locked, bool priority, unsigned time, bool utility, int location);
    void setAncillary(const LineAttributes& info);
    void updateTime();
    void layout();
    void setShown(bool shown);
    // The GUI's association changed: a call on a handset is recoloured for the new one.
    void setAssociation(bool associated, Surface* surface);

    // The timer text: 00:00:59, 01:02:05, 1d 01:01:01.
    static QString timeText(unsigned seconds);
    // The caller's two texts: "name (location)" and "topic (notes)", or the first alone.
    static QString mainText(const LineAttributes& info);
    static QString subText(const LineAttributes& info);

    QString status;
    bool locked = false;
    bool priority = false;
    unsigned time = 0;
    bool utility = false;
    int location = 0;
    LineAttributes attributes;
    QGraphicsScene* scene;
    IPCObject* connection;
    bool doubleHeight = false;
    int rowUnits = 1;
    int lineId;
    LinePanel panel;
    ColorButton answer{true};
    ColorButton hold{true};
    ColorButton air{true};
    DropButton drop;
    bool associated = false;
    Surface* surface = nullptr;

signals:
    void selected(uint lineId);

public slots:
    void blink(int b);
    void answerPressed();
    void holdPressed();
    void airPressed();
    void dropPressed();
    void panelSelected();

private:
    bool showsCaller() const;
    void updateHandsetButton();
    bool atStudio() const;
    void updateInfo();
    void updateHoldButton();
    void updateAirButton();
    void clearAncillary();
};
