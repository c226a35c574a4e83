/*
 * Builds the two screens, each a scene behind a fixed, frameless view, sets up the screen parts on
 * the main scene and starts connecting. The connection state picks the visible view. Until the
 * connection is ready, a 250 ms timer fills the progress bar and starts a new attempt once the bar
 * is full; ready stops the timer and shows the main screen. An accepted settings dialog calls
 * restart. Restart drops the connection, shows a restart text, runs the init scripts through the
 * shell half a second later, reads the password again and reconnects. While a restart is pending,
 * pendingRestart keeps connection errors from replacing its text.
 */
#include "mainwindow.h"

#include "aboutdialog.h"
#include "chat.h"
#include "config.h"
#include "infoedit.h"
#include "ipconfigdialog.h"
#include "lineconfigdialog.h"
#include "lines.h"
#include "top.h"

#include <QAction>
#include <QGraphicsProxyWidget>

#include <cstdlib>

NubraGui::NubraGui(const QString& server_, const QString& settingsDir, const QString& initDir)
    : server(server_), m_settingsDir(settingsDir), m_initDir(initDir) {
    // The scene rectangles match the fixed view size, so scene coordinates are screen pixels and
    // nothing scrolls.
    mainScene.setSceneRect(0, 0, 1024, 768);
    offlineScene.setSceneRect(0, 0, 1024, 768);
    mainView.setScene(&mainScene);
    offlineView.setScene(&offlineScene);
    setupView(offlineView, offlineScene);
    setupView(mainView, mainScene);

    // Kept as a member because the dialogs opened later from the menu are given the same palette.
    palette = makePalette();
    mainScene.setPalette(palette);
    offlineScene.setPalette(palette);

    offlineScene.addItem(&offlinePanel);
    progressBar.resize(490, 25);
    progressBar.move(267, 440);
    progressBar.setTextVisible(false);
    // The range ends at kCountdown, so a full bar is the moment connectTimerTick starts a new
    // attempt.
    progressBar.setRange(0, kCountdown);
    // A Z value of 1 draws the bar above the offline card, which has the default 0.
    offlineScene.addWidget(&progressBar)->setZValue(1);

    // Lines is made first because InfoEdit and Top are both given it; the destructor deletes these
    // four by hand before the scenes they stand on go away.
    lines = new Lines(&mainScene, &connection);
    chat = new Chat(&mainScene, &connection);
    infoEdit = new InfoEdit(&mainScene, &connection, lines);
    top = new Top(this, &mainScene, &palette, &connection, lines);
    connect(top->ipSettings, &QAction::triggered, this, &NubraGui::configureIP);
    connect(top->lineSettings, &QAction::triggered, this, &NubraGui::configureLines);
    connect(top->aboutAction, &QAction::triggered, this, &NubraGui::about);

    // Only the offline view is shown at start; the main view appears when the state becomes ready.
    offlineView.show();

    connect(&connection, &IPCObject::changedState, this, &NubraGui::ipcChangedState);
    connect(&connection, &IPCObject::error, this, &NubraGui::ipcError);
    connect(&connectTimer, &QTimer::timeout, this, &NubraGui::connectTimerTick);
    restartTimer.setSingleShot(true);
    connect(&restartTimer, &QTimer::timeout, this, &NubraGui::restartTimerFired);
    // The password must be loaded before the first connectTo, which takes it.
    loadPassword();
    startConnect();
}

// The screen parts stand on the main scene, so they go first.
NubraGui::~NubraGui() {
    delete lines;
    delete chat;
    delete infoEdit;
    delete top;
}

QString NubraGui::serverFromArguments(const QStringList& arguments) {
    QString result = QStringLiteral("127.0.0.1");
    // Every argument is checked, so the last match wins. The name is compared without regard to
    // case, and the value is kept as typed. An argument that splits into more than two parts on
    // '=' is ignored, so "-server=a=b" leaves the previous value.
    for (const QString& argument : arguments) {
        const QStringList parts = argument.split(QLatin1Char('='));
        if (parts.size() == 2 && parts[0].toLower() == QLatin1String("-server")) result = parts[1];
    }
    return result;
}

QPalette NubraGui::makePalette() {
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        int r, g, b;
    };
    // Each entry sets a solid brush for one colour group and role; roles and groups not listed
    // keep the QPalette defaults.
    static const Entry kEntries[] = {
        {QPalette::Active, QPalette::Window, 204, 204, 238},     {QPalette::Inactive, QPalette::Window, 204, 204, 238},
        {QPalette::Disabled, QPalette::Window, 187, 187, 221},   {QPalette::Active, QPalette::Button, 221, 221, 255},
        {QPalette::Disabled, QPalette::Button, 187, 187, 221},   {QPalette::Active, QPalette::ButtonText, 0, 0, 0},
        {QPalette::Disabled, QPalette::ButtonText, 51, 51, 85},  {QPalette::Active, QPalette::Light, 238, 238, 255},
        {QPalette::Active, QPalette::Midlight, 224, 224, 255},   {QPalette::Active, QPalette::Dark, 204, 204, 238},
        {QPalette::Active, QPalette::Mid, 208, 208, 240},        {QPalette::Active, QPalette::Shadow, 51, 51, 85},
        {QPalette::Disabled, QPalette::Light, 221, 221, 238},    {QPalette::Disabled, QPalette::Midlight, 208, 208, 224},
        {QPalette::Disabled, QPalette::Dark, 187, 187, 221},     {QPalette::Disabled, QPalette::Mid, 192, 192, 224},
        {QPalette::Disabled, QPalette::Shadow, 51, 51, 85},      {QPalette::Active, QPalette::Base, 255, 255, 255},
        {QPalette::Disabled, QPalette::Base, 221, 221, 255},     {QPalette::Active, QPalette::Highlight, 0, 102, 255},
        {QPalette::Disabled, QPalette::Highlight, 0, 51, 204},
    };
    QPalette p;
    for (const Entry& e : kEntries) p.setBrush(e.group, e.role, QBrush(QColor(e.r, e.g, e.b), Qt::SolidPattern));
    return p;
}

void NubraGui::setupView(QGraphicsView& view, QGraphicsScene& scene) {
    scene.setBackgroundBrush(QBrush(QColor(85, 85, 119), Qt::SolidPattern));
    view.setRenderHint(QPainter::Antialiasing);
    view.setWindowTitle(QStringLiteral("Velmark Nubra"));
    view.setFixedSize(1024, 768);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Removes the title hint and adds the frameless flag, so neither view has window decoration.
    view.setWindowFlags((view.windowFlags() & ~Qt::WindowTitleHint) | Qt::FramelessWindowHint);
}

void NubraGui::loadPassword() {
    Config config;
    QMap<QString, QString> settings;
    config.readFile(Config::appFile(m_settingsDir), settings);
    // A key that is absent from the map yields an empty QString, so the login is tried with an
    // empty password.
    m_password = settings.value(QLatin1String(Config::kPasswordKey));
}

void NubraGui::startConnect() {
    // Each attempt empties the bar and restarts the countdown before asking the connection to
    // connect.
    progressBar.setValue(0);
    connectTimer.start(250);
    connection.connectTo(server, kPort, m_password);
}

void NubraGui::connectTimerTick() {
    // The bar climbs from 0 to 50 in 50 ticks, and the 51st tick reconnects, so attempts are 51 ×
    // 250 ms = 12.75 s apart.
    if (progressBar.value() == kCountdown)
        startConnect();
    else
        progressBar.setValue(progressBar.value() + 1);
}

void NubraGui::ipcChangedState(IPCObject::IPC_STATE state) {
    static const char* const kTexts[] = {"Disconnected.", "Connecting...", "Logging in...", "Logged in.", "Ready."};
    // States outside the five-entry text table are ignored entirely, so they also leave the
    // visible screen and the timer untouched.
    if (state < IPCObject::IPC_DISCONNECTED || state > IPCObject::IPC_READY) return;
    offlinePanel.statusText = QString::fromLatin1(kTexts[state]);
    offlinePanel.update();
    // On disconnect the countdown restarts, but the bar keeps its value, so the next attempt comes
    // when the bar reaches kCountdown from where it stands.
    if (state == IPCObject::IPC_DISCONNECTED) connectTimer.start(250);
    // Only ready stops the countdown; it keeps running while connecting and logging in.
    if (state == IPCObject::IPC_READY) connectTimer.stop();
    setOnline(state == IPCObject::IPC_READY);
}

void NubraGui::setOnline(bool online) {
    mainView.setVisible(online);
    offlineView.setVisible(!online);
    mainView.viewport()->update();
    offlineView.viewport()->update();
    // Once online the restart is over, so later errors are shown again as "Error: …".
    if (online) pendingRestart.clear();
}

void NubraGui::setMessage(const QString& text) {
    offlinePanel.messageText = text;
    offlinePanel.update();
}

// While the services restart, their refusals are expected: the restart text stays.
void NubraGui::ipcError(const QString& text) {
    setMessage(pendingRestart.isEmpty() ? QStringLiteral("Error: %1").arg(text) : pendingRestart);
}

void NubraGui::restart(bool network, bool application) {
    // For example, (true, true) gives "Restarting network and application...", and (false, true)
    // gives "Restarting application...".
    pendingRestart = QStringLiteral("Restarting %1%2%3...")
                         .arg(network ? QStringLiteral("network") : QString(),
                              network && application ? QStringLiteral(" and ") : QString(),
                              application ? QStringLiteral("application") : QString());
    setMessage(pendingRestart);
    // The connection is dropped before the scripts run; the single-shot timer gives half a second
    // before the command.
    connection.disconnectFromServer();
    restartNetwork = network;
    restartApplication = application;
    restartTimer.start(500);
}

QString NubraGui::restartCommand(const QString& initDir, bool network, bool application) {
    QString command;
    // Both flags give "<dir>/app stop; <dir>/network stop; <dir>/network start; <dir>/app start
    // &", and the application alone gives "<dir>/app stop; <dir>/app start &".
    if (application) command += initDir + QStringLiteral("/app stop");
    if (network) command += QStringLiteral("; %1/network stop; %1/network start").arg(initDir);
    if (application) command += QStringLiteral("; %1/app start").arg(initDir);
    return command + QStringLiteral(" &");
}

// The shell runs the stops (and the network start) before returning; only the application's
// start goes to the background. Whatever happened, the countdown reconnects.
void NubraGui::restartTimerFired() {
    // The exit status is not used; startConnect below reconnects either way.
    const int status = std::system(restartCommand(m_initDir, restartNetwork, restartApplication).toLocal8Bit().constData());
    (void)status;
    // Read again, so a password in the settings just saved takes effect for the new login.
    loadPassword();
    startConnect();
}

void NubraGui::configureIP() {
    // The dialogs have no parent and are not children of the views, so each one is given the
    // palette explicitly.
    IPConfigDialog dialog(nullptr, m_settingsDir);
    dialog.setPalette(palette);
    // Only an accepted result restarts anything; saveFailed turns a failed save into Rejected.
    if (dialog.exec() == QDialog::Accepted) restart(true, true);
}

void NubraGui::configureLines() {
    LineConfigDialog dialog(nullptr, m_settingsDir);
    dialog.setPalette(palette);
    // The dialog offers the extended lines only when the system reports all twelve lines.
    dialog.showExtendedLines(lines->numLines() == Lines::kMaxLines);
    if (dialog.exec() == QDialog::Accepted) restart(false, true);
}

void NubraGui::about() {
    AboutDialog dialog;
    dialog.setPalette(palette);
    dialog.exec();
}
