/*
 * Lets the user choose DHCP or a static address, edit the four static network values and the GUI
 * password, and write them to two settings files. The constructor reads both files into the two
 * maps, and the radio buttons drive setStaticEnabled, which enables the four edits and fills them
 * from the network map or with N/A. accept() will not close while fieldProblem() finds a bad
 * value. save(), run on accepted(), writes both maps back unless the first read error, kept in
 * m_unreadable, is set.
 */
#include "ipconfigdialog.h"

#include "settingserror.h"
#include "ui_ipconfigdialog.h"

namespace {
const QString kAddress = QStringLiteral("NET_ADDRESS");
const QString kNetmask = QStringLiteral("NET_NETMASK");
const QString kGateway = QStringLiteral("NET_GATEWAY");
const QString kDns = QStringLiteral("NET_DNS_PRIMARY");
const QString kPassword = QLatin1String(Config::kPasswordKey);
const QString kDhcp = QStringLiteral("DHCP");
}  // namespace

IPConfigDialog::IPConfigDialog(QWidget* parent, const QString& settingsDir)
    : QDialog(parent),
      ui(new Ui::IPConfigDialog),
      m_appPath(Config::appFile(settingsDir)),
      m_networkPath(Config::networkFile(settingsDir)) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    if (config.readFile(m_networkPath, networkSettings)) {
        // DHCP is chosen when the stored address is DHCP in any letter case, e.g. "dhcp"; a
        // missing key reads as empty and so means a static address.
        const bool dhcp = networkSettings[kAddress].toUpper() == kDhcp;
        setStaticEnabled(!dhcp);
        ui->radioDHCP->setChecked(dhcp);
        ui->radioStatic->setChecked(!dhcp);
    } else if (!config.missing()) {
        m_unreadable = config.errorString();
    }
    // Only the first read error is kept, so a network-file failure is not replaced by the app
    // file's.
    if (config.readFile(m_appPath, appSettings))
        ui->linePassword->setText(appSettings[kPassword]);
    else if (!config.missing() && m_unreadable.isEmpty())
        m_unreadable = config.errorString();

    // Both connections come after the radio buttons are set, so the setChecked calls above do not
    // run dhcpChanged.
    connect(this, &QDialog::accepted, this, &IPConfigDialog::save);
    connect(ui->radioDHCP, &QRadioButton::toggled, this, &IPConfigDialog::dhcpChanged);
}

IPConfigDialog::~IPConfigDialog() { delete ui; }

void IPConfigDialog::loadNetworkFields(bool dhcp) {
    if (dhcp) {
        // In DHCP mode the edits show N/A while the stored static values stay in the map
        // untouched.
        for (QLineEdit* e : {ui->lineIPAddress, ui->lineNetmask, ui->lineGateway, ui->lineDNS})
            e->setText(QStringLiteral("N/A"));
        return;
    }
    const QString address = networkSettings[kAddress];
    // Only the exact DHCP marker is blanked when switching to static; the other three fields show
    // whatever the file last held.
    ui->lineIPAddress->setText(address == kDhcp ? QString() : address);
    ui->lineNetmask->setText(networkSettings[kNetmask]);
    ui->lineGateway->setText(networkSettings[kGateway]);
    ui->lineDNS->setText(networkSettings[kDns]);
}

void IPConfigDialog::setStaticEnabled(bool enabled) {
    for (QLineEdit* e : {ui->lineIPAddress, ui->lineNetmask, ui->lineGateway, ui->lineDNS}) e->setEnabled(enabled);
    loadNetworkFields(!enabled);
}

void IPConfigDialog::dhcpChanged() { setStaticEnabled(ui->radioStatic->isChecked()); }

QString IPConfigDialog::fieldProblem() const {
    struct Field {
        QString label;
        QString key;
        const QLineEdit* edit;
    };
    // The password is always checked and the four network fields only for a static address, in
    // this order; the first problem found is returned, so one message names one field.
    QList<Field> fields{{QStringLiteral("GUI Password"), kPassword, ui->linePassword}};
    if (!ui->radioDHCP->isChecked())
        fields += {{QStringLiteral("IP Address"), kAddress, ui->lineIPAddress},
                   {QStringLiteral("Netmask"), kNetmask, ui->lineNetmask},
                   {QStringLiteral("Gateway"), kGateway, ui->lineGateway},
                   {QStringLiteral("DNS Server"), kDns, ui->lineDNS}};
    for (const Field& f : fields) {
        const QString problem = Config::checkValue(f.label, f.key, f.edit->text());
        if (!problem.isEmpty()) return problem;
    }
    return QString();
}

// A value the file cannot hold keeps the dialog open, with the edits, to be corrected.
void IPConfigDialog::accept() {
    const QString problem = fieldProblem();
    if (!problem.isEmpty()) {
        showSettingsError(this, problem);
        return;
    }
    QDialog::accept();
}

// Runs on accepted(), after the dialog has closed.
void IPConfigDialog::save() {
    QString failure;
    if (!m_unreadable.isEmpty()) {
        failure = unreadableMessage(m_unreadable);
    } else if (const QString problem = fieldProblem(); !problem.isEmpty()) {
        failure = problem;
    } else {
        appSettings[kPassword] = ui->linePassword->text();
        if (ui->radioDHCP->isChecked()) {
            // Choosing DHCP replaces only the address; netmask, gateway and DNS keep their earlier
            // values in the file.
            networkSettings[kAddress] = kDhcp;
        } else {
            networkSettings[kAddress] = ui->lineIPAddress->text();
            networkSettings[kNetmask] = ui->lineNetmask->text();
            networkSettings[kGateway] = ui->lineGateway->text();
            networkSettings[kDns] = ui->lineDNS->text();
        }
        // The network file is written first; if that write fails the app file is not tried, and if
        // only the app file fails the network file has already changed.
        if (!config.writeFile(m_networkPath, networkSettings) || !config.writeFile(m_appPath, appSettings))
            failure = config.errorString();
    }
    if (!failure.isEmpty()) saveFailed(this, failure);
}

void IPConfigDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
