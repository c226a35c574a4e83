// nubragui: the unit's GUI. One option, -server=<host> (default 127.0.0.1), the XML
// client interface to connect to on port 8080.
#include "gothicfont.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installGothicFont();
    // Made after the application and so gone before it.
    NubraGui gui(NubraGui::serverFromArguments(app.arguments()));
    return app.exec();
}
