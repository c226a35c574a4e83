// NubraGui is the GUI's main window and owns everything of the GUI: the connection to the
// XML client interface, the main screen (line rows, top bar, chat, caller-information
// editor) and the offline screen (status card, reconnection countdown), each a frameless
// 1024x768 view of its own scene. It shows the offline screen until the connection is
// ready, retries every 12.75 s, opens the settings dialogs from the top bar's menu and,
// after one was accepted and saved, restarts the application (and the network) through the
// init scripts. main() makes one and deletes it when the event loop ends.
//
// The GUI logs in with CONFIG_GUI_PASSWORD of the settings directory's rc.app, the same
// password the XML server on this unit asks of remote clients; empty when the file or the
// key is missing. It is read at start-up and again after every restart.
#pragma once

#include "gui/ipcobject.h"
#include "offlinepanel.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QObject>
#include <QPalette>
#include <QProgressBar>
#include <QString>
#include <QTimer>

class Chat;
class InfoEdit;
class Lines;
class Top;

class NubraGui : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kPort = 8080;
    static constexpr int kCountdown = 50;  // ticks of 250 ms before a new attempt

    explicit NubraGui(const QString& server, const QString& settingsDir = QStringLiteral("/var/cfg"),
                      const QString& initDir = QStringLiteral("/usr/etc/init.d"));
    ~NubraGui() override;

    // The server named by the last "-server=<host>" argument, else 127.0.0.1.
    static QString serverFromArguments(const QStringList& arguments);
    // The colour scheme of both screens, the menus and the dialogs.
    static QPalette makePalette();
    // The shell command that restarts what the flags say, from the scripts in `initDir`.
    static QString restartCommand(const QString& initDir, bool network, bool application);

    // After an accepted settings dialog: network and application, or the application alone.
    void restart(bool network, bool application);

    IPCObject connection;
    QString server;
    QGraphicsScene mainScene;
    QGraphicsView mainView;
    QGraphicsScene offlineScene;
    QGraphicsView offlineView;
    OfflinePanel offlinePanel;
    QProgressBar progressBar;
    QTimer connectTimer;
    QTimer restartTimer;
    QPalette palette;
    Lines* lines;
    Chat* chat;
    InfoEdit* infoEdit;
    Top* top;
    bool restartNetwork = false;
    bool restartApplication = false;
    QString pendingRestart;  // empty when no restart is pending

public slots:
    void ipcChangedState(IPCObject::IPC_STATE state);
    void ipcError(const QString& text);
    void connectTimerTick();
    void restartTimerFired();
    void configureIP();
    void configureLines();
    void about();

private:
    void startConnect();
    void setupView(QGraphicsView& view, QGraphicsScene& scene);
    void setOnline(bool online);
    void setMessage(const QString& text);
    void loadPassword();

    QString m_settingsDir, m_initDir, m_password;
};
