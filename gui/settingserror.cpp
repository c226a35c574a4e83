/*
 * Shows settings failures in a modal warning box that sits over the dialog and takes its palette.
 * saveFailed marks the dialog rejected before showing the box.
 */
#include "settingserror.h"

#include <QDialog>
#include <QMessageBox>

void showSettingsError(QWidget* dialog, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Settings not saved"), text, QMessageBox::Ok, dialog);
    box.setPalette(dialog->palette());
    box.exec();
}

void saveFailed(QDialog* dialog, const QString& text) {
    dialog->setResult(QDialog::Rejected);
    showSettingsError(dialog, text);
}

// The error text comes first, followed by the assurance that nothing was written.
QString unreadableMessage(const QString& error) {
    return QStringLiteral("%1. The file is not written over, so that none of its settings are lost; "
                          "nothing was changed.")
        .arg(error);
}
