// Top is the strip across the top of the main screen: the system buttons NEXT, BUSY, PRIO
// and AA, the menu bar ("Surfaces", "Configure", "About") and the unit's eth0 address.
// Through "Surfaces" the GUI is associated with a hardware control surface or with none in
// the studio or screener role; Top sends the association at every login and on every
// change, and tells the line rows. The main window owns it; its panel, buttons and menu
// bar stand on the main scene, so Top must go before that scene. The main window connects
// the "IP Settings", "Line Settings" and "About" actions to its dialogs.
#pragma once

#include "colorbutton.h"
#include "gui/ipcobject.h"
#include "miscbutton.h"
#include "surface.h"
#include "toppanel.h"

#include <QObject>
#include <QTimer>

#include <array>

class Lines;
class Message;
class NubraGui;
class QAction;
class QActionGroup;
class QGraphicsScene;
class QMenuBar;
class QPalette;
struct LineAttributes;

class Top : public QObject {
    Q_OBJECT

public:
    static constexpr int kEntries = 6;        // surfaces 0..3, no surface as studio, as screener
    static constexpr int kNoAssociation = 6;  // the index of no entry at all

    Top(NubraGui* window, QGraphicsScene* scene, QPalette* palette, IPCObject* connection, Lines* lines);
    ~Top() override;

    // The address of an IPv4 interface in dotted form, or empty.
    static QString interfaceAddress(const QString& name);

    NubraGui* window;
    QGraphicsScene* scene;
    IPCObject* connection;
    QPalette* palette;
    Lines* lines;
    std::array<Surface, kEntries> surfaces;
    TopPanel panel;
    int associationIndex = 4;
    bool associated = true;
    bool lineSelected = false;
    unsigned selectedLine = 0;
    bool aaEnabled = false;
    bool busiedOut = false;
    MiscButton next, busy, prio;
    ColorButton aa;
    QActionGroup* surfaceGroup;
    std::array<QAction*, kEntries> surfaceActions;
    QAction* ipSettings;
    QAction* lineSettings;
    QAction* aboutAction;
    QMenuBar* menuBar;
    QTimer addressTimer;

signals:
    void associationChanged(bool associated, Surface* surface);

public slots:
    void setLineNum(uint lineId, LineAttributes& info);

private slots:
    void ipcRecvSystemStatus(const Message& m);
    void ipcRecvSurfaceStatus(const Message& m);
    void ipcRecvSetConfig(const Message& m);
    void ipcChangedState(IPCObject::IPC_STATE state);
    void nextToAir();
    void toggleBusy();
    void toPriority();
    void toggleAA();
    void updateIP();
    void assocSurfaceChanged();

private:
    void sendAssociation();
    void updateButtons();
};
