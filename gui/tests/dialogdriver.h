// Helpers of the settings-dialog tests: settings directories from text, and a driver that
// runs a dialog's exec() while a script presses its widgets, answering any message box that
// pops up and keeping its text. Waits are on the widgets themselves; the deadline only
// bounds a hang.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// One settings directory; an entry of "<dir>" makes a directory in the file's place, which
// exists but cannot be read, and one of "<absent>" makes nothing (get() says so back).
struct SettingsDir {
    QTemporaryDir dir;

    void put(const QString& name, const QByteArray& bytes) {
        if (bytes == "<absent>") return;
        if (bytes == "<dir>") {
            QDir(dir.path()).mkpath(name);
            return;
        }
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
    QByteArray get(const QString& name) const {
        QFile f(dir.filePath(name));
        if (!f.exists()) return "<absent>";
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>");
    }
    QString path() const { return dir.path(); }
};

class DialogDriver {
public:
    DialogDriver() { QObject::connect(&m_boxes, &QTimer::timeout, [this] { answerMessageBox(); }); }

    // Runs `dialog.exec()`, calling `script` once it is shown; returns exec()'s result.
    int exec(QDialog& dialog, const std::function<void()>& script) {
        answerMessageBoxes();
        QTimer::singleShot(0, &dialog, script);  // exec() has shown the dialog by then
        return dialog.exec();
    }
    // The same, pressing `which` after `edit` (if any) has run.
    int run(QDialog& dialog, QDialogButtonBox::StandardButton which, const std::function<void()>& edit = {}) {
        return exec(dialog, [&] {
            if (edit) edit();
            press(dialog, which);
        });
    }

    // From now on, answers every message box that pops up, also for a dialog that the
    // code under test runs itself.
    void answerMessageBoxes() { m_boxes.start(5); }

    static void press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(which)->click();
    }

    QStringList messages;  // texts of the message boxes answered, in order

private:
    QTimer m_boxes;

    void answerMessageBox() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            messages << box->text();
            box->accept();
        }
    }
};

// A widget of a dialog's form, by its object name.
template <class W>
W& widget(const QObject& dialog, const char* name) {
    W* w = dialog.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no widget %s", name);
    return *w;
}
