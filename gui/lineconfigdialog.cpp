/*
 * Loads the line modes, clustering flag, cluster id and ring-safe flag from the app file into
 * twelve mode boxes and three controls, and writes them back into the same map on save, so keys it
 * does not show survive. The clustering check box decides whether each mode box offers two cluster
 * modes after the three base ones, and clusteringChanged keeps all twelve boxes in step. save runs
 * on accepted() and writes nothing when the file existed but could not be read.
 */
#include "lineconfigdialog.h"

#include "settingserror.h"
#include "ui_lineconfigdialog.h"

namespace {
const QString kClustering = QStringLiteral("CONFIG_CLUSTERING");
const QString kClusterId = QStringLiteral("CONFIG_CLUSTER_ID");
const QString kRingSafe = QStringLiteral("CONFIG_RING_SAFE");
constexpr int kBaseModes = 3;

// Keys count from 1: index 0 gives CONFIG_LINE1, index 11 CONFIG_LINE12.
QString lineKey(int index) { return QStringLiteral("CONFIG_LINE%1").arg(index + 1); }

// Base 10; 0 when empty or not a number.
int number(const QString& text) { return text.toInt(nullptr, 10); }
}  // namespace

LineConfigDialog::LineConfigDialog(QWidget* parent, const QString& settingsDir)
    : QDialog(parent), ui(new Ui::LineConfigDialog), m_appPath(Config::appFile(settingsDir)) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Index i of both arrays is line i + 1; showExtendedLines and the read and save loops rely on
    // that order.
    m_combos = {ui->comboLine1, ui->comboLine2, ui->comboLine3, ui->comboLine4,  ui->comboLine5,  ui->comboLine6,
                ui->comboLine7, ui->comboLine8, ui->comboLine9, ui->comboLine10, ui->comboLine11, ui->comboLine12};
    m_labels = {ui->labelLine1, ui->labelLine2, ui->labelLine3, ui->labelLine4,  ui->labelLine5,  ui->labelLine6,
                ui->labelLine7, ui->labelLine8, ui->labelLine9, ui->labelLine10, ui->labelLine11, ui->labelLine12};

    if (config.readFile(m_appPath, appSettings)) {
        ui->checkClustering->setChecked(appSettings[kClustering] == QLatin1String("1"));
        clusteringChanged();  // the cluster modes must exist before the boxes are set
        // A mode is stored as the box's item index, so 3 and 4 select the cluster modes.
        for (int i = 0; i < kLines; ++i) m_combos[i]->setCurrentIndex(number(appSettings[lineKey(i)]));
        ui->spinClusterID->setValue(number(appSettings[kClusterId]));
        ui->checkRingSafe->setChecked(appSettings[kRingSafe] == QLatin1String("1"));
    } else if (!config.missing()) {
        m_unreadable = config.errorString();
    }

    connect(this, &QDialog::accepted, this, &LineConfigDialog::save);
    // The toggled connection comes after setChecked above, which is why clusteringChanged is
    // called by hand there.
    connect(ui->checkClustering, &QCheckBox::toggled, this, &LineConfigDialog::clusteringChanged);
}

LineConfigDialog::~LineConfigDialog() { delete ui; }

void LineConfigDialog::showExtendedLines(bool show) {
    for (int i = 6; i < kLines; ++i) {
        m_labels[i]->setVisible(show);
        m_combos[i]->setVisible(show);
    }
    // A tiny requested size leaves the layout's minimum to decide, so the dialog shrinks once rows
    // are hidden.
    resize(10, 10);
}

void LineConfigDialog::clusteringChanged() {
    const bool clustering = ui->checkClustering->isChecked();
    ui->spinClusterID->setEnabled(clustering);
    // The first box stands for all twelve: cluster modes are added only while it has just the base
    // modes, so repeated toggles never add them twice.
    if (clustering && m_combos[0]->count() == kBaseModes) {
        for (QComboBox* c : m_combos) c->addItem(QStringLiteral("Cluster"));
        for (QComboBox* c : m_combos) c->addItem(QStringLiteral("Cluster w/Busy All"));
    }
    // Unchecking removes index 3 from every box until the first box is back to three items, two
    // passes when both cluster modes are present.
    while (!clustering && m_combos[0]->count() > kBaseModes)
        for (QComboBox* c : m_combos) c->removeItem(kBaseModes);
}

// Runs on accepted(), after the dialog has closed.
void LineConfigDialog::save() {
    QString failure = m_unreadable.isEmpty() ? QString() : unreadableMessage(m_unreadable);
    if (failure.isEmpty()) {
        // Every line key and the three flags are rewritten from the controls; other keys read in
        // the constructor go back unchanged.
        for (int i = 0; i < kLines; ++i) appSettings[lineKey(i)] = QString::number(m_combos[i]->currentIndex());
        appSettings[kClustering] = ui->checkClustering->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        appSettings[kClusterId] = QString::number(ui->spinClusterID->value());
        appSettings[kRingSafe] = ui->checkRingSafe->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        if (!config.writeFile(m_appPath, appSettings)) failure = config.errorString();
    }
    if (!failure.isEmpty()) saveFailed(this, failure);
}

// Retranslating refills every mode box with the three base modes, as the form has them.
void LineConfigDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::LanguageChange) return;
    // Clearing first keeps the base modes from being doubled; the cluster modes are not added back
    // here.
    for (QComboBox* c : m_combos) c->clear();
    ui->retranslateUi(this);
}
