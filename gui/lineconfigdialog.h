// LineConfigDialog edits the application settings of the telephone lines in rc.app: the
// mode of each of the 12 lines, clustering with its cluster id, and ring safe. Whoever opens
// it makes it without a parent, runs exec() and deletes it; exec() returns Accepted only
// when the file was written, and only then may the opener restart the application. Keys the
// dialog does not edit are written back as read; a file that exists but could not be read
// is never written over.
#pragma once

#include "config.h"

#include <QDialog>
#include <QMap>

#include <array>

class QComboBox;
class QLabel;

namespace Ui {
class LineConfigDialog;
}

class LineConfigDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kLines = 12;

    explicit LineConfigDialog(QWidget* parent = nullptr, const QString& settingsDir = QStringLiteral("/var/cfg"));
    ~LineConfigDialog() override;

    // Shows the rows of lines 7 to 12 or hides them, and shrinks the dialog to fit.
    void showExtendedLines(bool show);

    Ui::LineConfigDialog* ui;
    Config config;
    QMap<QString, QString> appSettings;

public slots:
    void save();
    void clusteringChanged();

protected:
    void changeEvent(QEvent* e) override;

private:
    std::array<QComboBox*, kLines> m_combos;
    std::array<QLabel*, kLines> m_labels;
    QString m_appPath;
    QString m_unreadable;
};
