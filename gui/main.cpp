// nubragui: the unit's GUI. One option, -server=<host> (default 127.0.0.1), the XML
// client interface to connect to on port 8080.
#include "gothicfont.h"
#include "mainwindow.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installGothicFont();
    auto gui = std::make_unique<NubraGui>(NubraGui::serverFromArguments(app.arguments()));
    const int result = app.exec();
    gui.reset();
    return result;
}
