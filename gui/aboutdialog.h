// AboutDialog is the GUI's about box: product name, version and the legal notice. The top
// bar's "About" entry makes one without a parent and shows it modally; whoever makes it
// deletes it. The form's widgets belong to the dialog.
#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kVersion = "3.3";

    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    Ui::AboutDialog* ui;

protected:
    void changeEvent(QEvent* e) override;
};
