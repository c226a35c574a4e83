/*
 * Builds the top strip's scene items and menus and keeps the association, `associationIndex` and
 * `associated`, in step with the server. Three paths change it: a menu toggle reaches
 * assocSurfaceChanged, a stored set_config reaches ipcRecvSetConfig, and a surface going offline
 * in ipcRecvSurfaceStatus unchecks its entry. Each path ends in sendAssociation, which sends the
 * handset id and set_config and tells Lines, and in updateButtons. Button presses become single
 * Messages built from the last system_status and line selection. None of them changes local state;
 * that waits for the server's next report.
 */
#include "top.h"

#include "gothicfont.h"
#include "lineattributes.h"
#include "lines.h"
#include "base/interface_address.h"

#include <QAction>
#include <QActionGroup>
#include <QGraphicsScene>
#include <QMenu>
#include <QMenuBar>

Top::Top(NubraGui* window_, QGraphicsScene* scene_, QPalette* palette_, IPCObject* connection_, Lines* lines_)
    : window(window_), scene(scene_), connection(connection_), palette(palette_), lines(lines_) {
    // Registered by name so that Surface can travel through Qt's meta-type system, for example in
    // queued signals.
    qRegisterMetaType<Surface>("Surface");
    // Hardware entries 0 to 3 start offline and of unknown type until a surface_status arrives;
    // entries 4 and 5 are the always-online studio and screener roles.
    for (int i = 0; i < 4; ++i) surfaces[i] = Surface{false, Surface::Unknown, i};
    surfaces[4] = Surface{true, Surface::Studio, 4};
    surfaces[5] = Surface{true, Surface::Screener, 5};

    panel.moveBy(5, 5);
    scene->addItem(&panel);

    next.text = QStringLiteral("NEXT");
    next.setPos(15, 10);
    busy.text = QStringLiteral("BUSY");
    busy.setPos(70, 10);
    prio.text = QStringLiteral("PRIO");
    prio.size = 38;
    prio.setPos(125, 14);
    aa.text = QStringLiteral("AA");
    aa.width = 30;
    aa.height = 30;
    aa.setPos(175, 18);
    // A z value of 1 keeps the buttons drawn above the panel they overlap.
    for (SurfaceButton* b : {static_cast<SurfaceButton*>(&next), static_cast<SurfaceButton*>(&busy),
                             static_cast<SurfaceButton*>(&prio), static_cast<SurfaceButton*>(&aa)}) {
        b->setZValue(1);
        scene->addItem(b);
    }

    surfaceGroup = new QActionGroup(this);
    // Exclusive, so checking one entry unchecks the previous one, and both emit toggled.
    surfaceGroup->setExclusive(true);
    menuBar = new QMenuBar;
    menuBar->setNativeMenuBar(false);
    QMenu* surfaceMenu = menuBar->addMenu(QStringLiteral("Surfaces"));
    for (int i = 0; i < kEntries; ++i) {
        // Numbered from 1, as the surface documents relabel them.
        const QString text = i < 4 ? QString("%1: Unknown").arg(i + 1) : i == 4 ? "NONE: Studio" : "NONE: Screener";
        QAction* a = new QAction(text);
        a->setCheckable(true);
        // Hardware entries stay disabled until a surface_status reports them online.
        a->setEnabled(i >= 4);
        // Entry 4 starts checked to match the initial associationIndex of 4 and `associated` of
        // true.
        a->setChecked(i == 4);
        surfaceGroup->addAction(a);
        surfaceMenu->addAction(a);
        surfaceActions[i] = a;
    }
    surfaceMenu->setPalette(*palette);
    QMenu* configMenu = menuBar->addMenu(QStringLiteral("Configure"));
    ipSettings = configMenu->addAction(QStringLiteral("IP Settings"));
    lineSettings = configMenu->addAction(QStringLiteral("Line Settings"));
    configMenu->setPalette(*palette);
    aboutAction = menuBar->addAction(QStringLiteral("About"));
    menuBar->move(700, 20);
    menuBar->setPalette(*palette);
    menuBar->setFont(gothicFont(12, false));
    scene->addWidget(menuBar);

    connect(&addressTimer, &QTimer::timeout, this, &Top::updateIP);
    addressTimer.start(30000);
    // Called once here so the address shows before the first 30-second timeout.
    updateIP();

    connect(connection, &IPCObject::recvSystemStatus, this, &Top::ipcRecvSystemStatus);
    connect(connection, &IPCObject::recvSurfaceStatus, this, &Top::ipcRecvSurfaceStatus);
    connect(connection, &IPCObject::recvSetConfig, this, &Top::ipcRecvSetConfig);
    connect(connection, &IPCObject::changedState, this, &Top::ipcChangedState);
    connect(&next, &SurfaceButton::buttonPressed, this, &Top::nextToAir);
    connect(&busy, &SurfaceButton::buttonPressed, this, &Top::toggleBusy);
    connect(&prio, &SurfaceButton::buttonPressed, this, &Top::toPriority);
    connect(&aa, &SurfaceButton::buttonPressed, this, &Top::toggleAA);
    // Every action whose check changes runs assocSurfaceChanged, so switching from entry 4 to 5
    // sends the association twice.
    for (QAction* a : surfaceActions) connect(a, &QAction::toggled, this, &Top::assocSurfaceChanged);
    connect(this, &Top::associationChanged, lines, &Lines::changeAssociation);
    connect(lines, &Lines::lineSelected, this, &Top::setLineNum);
}

// The menu bar goes first: its proxy on the scene lets go of it.
Top::~Top() {
    delete menuBar;
    // The actions were created without a parent, so nothing else deletes them.
    for (QAction* a : surfaceActions) delete a;
}

void Top::ipcChangedState(IPCObject::IPC_STATE state) {
    // The association is sent again at every login, so the server learns it after each reconnect.
    if (state == IPCObject::IPC_LOGGED_IN) sendAssociation();
}

void Top::sendAssociation() {
    // Only hardware entries 0 to 3 carry a handset id; the two roles and kNoAssociation clear it.
    if (associationIndex < 4)
        connection->setHandsetId(unsigned(associationIndex));
    else
        connection->clearHandsetId();
    Message config;
    config.name = "set_config";
    // The raw index is sent, so after a surface drops out this is surface 6; a server that echoes
    // it back lands in ipcRecvSetConfig, which maps it to entry 4.
    config.attrs.set_uint("surface", unsigned(associationIndex));
    connection->send(config);
    // kNoAssociation (6) lies outside `surfaces`, so Lines gets no surface at all.
    if (associationIndex < kEntries)
        emit associationChanged(associated, &surfaces[associationIndex]);
    else
        emit associationChanged(false, nullptr);
}

void Top::updateButtons() {
    const Surface offline;
    // With kNoAssociation a default Surface stands in; the tests then expect only AA to be
    // visible.
    const Surface& entry = associationIndex < kEntries ? surfaces[associationIndex] : offline;
    const bool role = entry.type == Surface::Studio || entry.type == Surface::Screener;
    next.setVisible(entry.online && entry.type == Surface::Studio);
    busy.setVisible(entry.online && role);
    prio.setVisible(entry.online && role);
    // AA stays visible in every state.
    aa.setVisible(true);
}

void Top::assocSurfaceChanged() {
    associated = false;
    // When no action is checked, after ipcRecvSurfaceStatus unchecks one, associationIndex keeps
    // its old value and only `associated` drops to false.
    for (int i = 0; i < kEntries; ++i) {
        if (surfaceActions[i]->isChecked()) {
            associationIndex = i;
            associated = true;
        }
    }
    sendAssociation();
    updateButtons();
}

void Top::ipcRecvSetConfig(const Message& m) {
    // Values above 5 fall back to entry 4: stored 9 selects 4, and a replayed 6 selects the studio
    // role. A value that cannot be read ends up on entry 0 in the tests.
    unsigned surface = m.attrs.get_uint("surface", 0);
    if (surface > 5) surface = 4;
    // The index is set before setChecked, so any assocSurfaceChanged run from toggled already sees
    // it. If the entry was already checked no toggle fires, which is why sendAssociation is still
    // called here.
    associationIndex = int(surface);
    surfaceActions[surface]->setChecked(true);
    sendAssociation();
    updateButtons();
}

void Top::ipcRecvSurfaceStatus(const Message& m) {
    const std::string idText = m.attrs.get_string("id", std::string());
    // "none" is checked as text first, because reading it as a number would not mark it as
    // invalid.
    if (idText == "none") return;
    const unsigned id = m.attrs.get_uint("id", 0);
    if (id >= unsigned(kEntries)) return;

    Surface& entry = surfaces[id];
    QAction* action = surfaceActions[id];
    entry.online = m.attrs.get_bool("online", false);
    // Unchecking fires toggled while the index still names this surface, so the association sent
    // then carries it. For surface 1 that is handset 1 and config 1; only afterwards does the
    // index become kNoAssociation.
    if (!entry.online && associationIndex == int(id)) {
        action->setChecked(false);
        associationIndex = kNoAssociation;
    }
    action->setEnabled(entry.online);

    const std::string type = m.attrs.get_string("type", std::string());
    const QString number = QString::number(id + 1);
    if (type == "studio") {
        entry.type = Surface::Studio;
        action->setText(number + ": Studio");
    } else if (type == "screener") {
        entry.type = Surface::Screener;
        action->setText(number + ": Screener");
    } else {
        entry.type = Surface::Unknown;
        action->setText(number + (entry.online ? ": Unknown" : ": Offline"));
    }
    updateButtons();
}

void Top::ipcRecvSystemStatus(const Message& m) {
    // Missing attributes count as false, so a bare system_status greys AA and labels the button
    // BUSY.
    aaEnabled = m.attrs.get_bool("aa_enabled", false);
    aa.setColor(0, aaEnabled ? ColorButton::Red : ColorButton::Grey, 0);
    busiedOut = m.attrs.get_bool("busied_out", false);
    busy.text = busiedOut ? QStringLiteral("UN-\nBUSY") : QStringLiteral("BUSY");
    // `text` is set directly, so the button needs an explicit repaint.
    busy.update();
}

void Top::setLineNum(uint lineId, LineAttributes&) {
    selectedLine = lineId;
    // PRIO sends nothing until some line has been selected once.
    lineSelected = true;
}

void Top::toggleAA() {
    Message m;
    m.name = "change_global_state";
    m.attrs.set_string("state", "aa");
    // The request inverts the last reported state; the colour changes only when the server's
    // system_status answers.
    m.attrs.set_bool("enabled", !aaEnabled);
    connection->send(m);
}

void Top::toggleBusy() {
    Message m;
    m.name = "change_line_state";
    m.attrs.set_string("line_id", "unlocked");
    // The command depends on the last reported busied_out: unbusy after true, busy otherwise.
    m.attrs.set_string("command", busiedOut ? "unbusy" : "busy");
    connection->send(m);
}

void Top::toPriority() {
    if (!lineSelected) return;
    Message m;
    m.name = "change_line_flags";
    // The line id is the one Lines reported, so selecting line(3) sends line_id 3.
    m.attrs.set_uint("line_id", selectedLine);
    m.attrs.set_string("flag", "priority");
    m.attrs.set_bool("state", true);
    connection->send(m);
}

void Top::nextToAir() {
    // NEXT sends only while an entry is checked and is of Studio type, either a hardware studio or
    // the studio role of entry 4.
    if (!associated || associationIndex >= kEntries || surfaces[associationIndex].type != Surface::Studio) return;
    Message m;
    m.name = "change_line_state";
    m.attrs.set_string("line_id", "priority");
    m.attrs.set_string("command", "air");
    connection->send(m);
}

void Top::updateIP() {
    // An empty string clears the address when eth0 has none.
    panel.addressText = interfaceAddress(QStringLiteral("eth0"));
    panel.update();
}

// The XML server tells its clients the same address in network_info.
QString Top::interfaceAddress(const QString& name) {
    return QString::fromStdString(base::interface_address(name.toStdString()));
}
