// ColorButton is the oval lit button of a line row (ANSWER, HOLD, AIR) and the top bar's AA.
// It shows one of five colour sets, steady or blinking against a second set; the line
// model's 225 ms tick, passed to blink(), drives every blink so that all buttons blink in
// step. Owned by its row or the top bar.
#pragma once

#include "surfacebutton.h"

#include <QColor>
#include <QString>

class ColorButton : public SurfaceButton {
    Q_OBJECT

public:
    enum Mode { Steady = 0, SlowBlink = 1, FastBlink = 2 };
    enum Colour { Grey = 0, Blue = 1, Red = 2, Green = 3, Yellow = 4 };

    // A rotated button is turned by -45 degrees and moved by (-(width / 8), height + height / 6).
    explicit ColorButton(bool rotated = false, QGraphicsItem* parent = nullptr);

    // Shows `colour` at once; modes 1 and 2 then alternate with `blinkColour` from the next tick.
    void setColor(int mode, int colour, int blinkColour);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString text;
    int width = 54;
    int height = 27;
    int mode = Steady;
    int colour = Grey;
    int blinkColour = Grey;
    bool blinking = false;
    int period = 0;  // in blink ticks
    int current = Grey;  // the set shown now

public slots:
    void blink(int b);

private:
    // Outline, body, face and the face's rim of each set.
    static const QColor kSets[5][4];
    static int checkedSet(int index);
};
