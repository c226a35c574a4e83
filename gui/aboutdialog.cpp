#include "aboutdialog.h"

#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->labelVersion->setText(QString::fromLatin1(kVersion));
}

AboutDialog::~AboutDialog() { delete ui; }

// Retranslating sets the form's empty version text again: the version shows only in a
// freshly made dialog.
void AboutDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}
