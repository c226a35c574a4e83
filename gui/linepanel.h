// LinePanel draws one telephone-line row: the line number, the state colour of its
// caller-text area, the caller texts, gender letter, mood picture, timer and the "U" mark.
// It lights up while the pointer is over the caller-text area and reports a press there
// with selected(). Owned by its Line. The setters repaint only what they change, since the
// timer text of every busy row changes each second.
#pragma once

#include "surfacepanel.h"

#include <QString>

class LinePanel : public SurfacePanel {
    Q_OBJECT

public:
    // What the caller-text area shows; Line maps the line states onto these.
    enum State { Idle = 0, OnAirHybrid1 = 1, Held = 2, Busy = 3, OnAirHybrid2 = 4, Unavailable = 5 };

    explicit LinePanel(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setState(int state);
    void setLineNumber(int number);
    void setMainText(const QString& text);
    void setSubText(const QString& text);
    void setCallerTexts(const QString& main, const QString& sub);
    void setGenderText(const QString& text);
    void setTimeText(const QString& text);
    void setTexts(const QString& main, const QString& sub, const QString& gender, const QString& time);
    void setHovered(bool hovered);
    // doubleHeight and rowUnits together; the row's outline changes, so the scene is told.
    void setDoubleHeight(bool doubleHeight);

    // Whether a point of the panel lies in the caller-text area that selects the row.
    bool hitsCallerArea(const QPointF& point) const;
    QRectF callerArea() const;

    bool doubleHeight = false;
    int rowUnits = 1;
    int lineNumber = 0;
    QString mainText, subText, genderText, timeText;
    bool utility = true;
    int mood = 0;
    bool hovered = false;
    bool rowSelected = false;  // the selected row (a member cannot share the signal's name)
    int state = Idle;

signals:
    // A press inside the caller-text area.
    void selected();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QRectF mainRect() const;
    QRectF subRect() const;
    QRectF genderRect() const;
    QRectF timeRect() const;
};
