// IPConfigDialog edits the unit's network settings (rc.network: a static address with
// netmask, gateway and DNS server, or DHCP) and the password remote XML clients must give
// (CONFIG_GUI_PASSWORD in rc.app). Whoever opens it makes it without a parent, runs exec()
// and deletes it; exec() returns Accepted only when both files were written, and only then
// may the opener restart the network and the application. The dialog starts nothing itself.
//
// Typed values are checked before the dialog closes (a field that would break the file keeps
// it open with a message naming the field). A file that exists but could not be read is
// never written over: its other keys would be lost.
#pragma once

#include "config.h"

#include <QDialog>
#include <QMap>

namespace Ui {
class IPConfigDialog;
}

class IPConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit IPConfigDialog(QWidget* parent = nullptr, const QString& settingsDir = QStringLiteral("/var/cfg"));
    ~IPConfigDialog() override;

    Ui::IPConfigDialog* ui;
    Config config;
    QMap<QString, QString> appSettings;
    QMap<QString, QString> networkSettings;

public slots:
    void accept() override;
    void save();
    void dhcpChanged();

protected:
    void changeEvent(QEvent* e) override;

private:
    void setStaticEnabled(bool enabled);
    void loadNetworkFields(bool dhcp);
    QString fieldProblem() const;

    QString m_appPath, m_networkPath;
    QString m_unreadable;  // why a file that exists could not be read; empty when both could
};
