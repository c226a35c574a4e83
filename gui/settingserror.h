// How the settings dialogs tell the user that settings were not stored: a warning box over
// the dialog, in the user's words. Shared by the two settings dialogs.
#pragma once

#include <QString>

class QDialog;
class QWidget;

void showSettingsError(QWidget* dialog, const QString& text);

// A save that runs on accepted(), after the dialog has closed, failed: the result turns to
// Rejected, so that exec() tells the opener not to restart anything, and the box says why.
void saveFailed(QDialog* dialog, const QString& text);

// The text for a settings file that exists but could not be read (`error` names it).
QString unreadableMessage(const QString& error);
