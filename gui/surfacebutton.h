// SurfaceButton is the base of the GUI's round, self-drawn buttons, which stand on the
// graphics scene like the lit buttons of a hardware control surface. It reports a left
// press and its release as signals and tells its subclass to draw the pressed look.
// Buttons are members of their line row or of the top bar; the scene only shows them.
#pragma once

#include <QGraphicsItem>
#include <QObject>

class QFont;

class SurfaceButton : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit SurfaceButton(QGraphicsItem* parent = nullptr);

    bool pressed = false;

signals:
    void buttonPressed();
    void buttonReleased();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // The buttons' lettering: "Gothic", bold, antialiased.
    static QFont labelFont(int size);
};
