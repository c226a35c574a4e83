// The set-up that the tests of the screen's parts share: a 1024x768 scene, a real IPCObject,
// the line model on them where the part needs it, and a FakeServer that the connection logs
// in to. A test class derives from it (after QObject), makes the part under test between
// setUpScreen() and logIn(), so that the part sees the login, and deletes that part before
// tearDownScreen(), which deletes the rest with the scene last.
#pragma once

#include "lines.h"
#include "tests/fakeserver.h"

#include <QGraphicsScene>
#include <QStringList>

#include <type_traits>

class ScreenFixture {
protected:
    void setUpScreen(bool withLines) {
        scene = new QGraphicsScene(0, 0, 1024, 768);
        connection = new IPCObject;
        if (withLines) lines = new Lines(scene, connection);
    }
    bool logIn() {
        server = new FakeServer;
        return server->logIn(*connection);
    }
    void tearDownScreen() {
        delete lines;
        delete server;
        delete connection;
        delete scene;
        lines = nullptr;
        server = nullptr;
        connection = nullptr;
        scene = nullptr;
    }

    bool deliver(const QStringList& docs) { return server->deliver(*connection, docs); }
    // One document; a template, so that a braced list always means the list above.
    template <class Text, class = std::enable_if_t<std::is_same_v<Text, QString>>>
    bool deliver(const Text& doc) {
        return server->deliver(*connection, doc);
    }
    // What the GUI sent since the last call.
    QStringList sent() { return server->take(*connection); }

    QGraphicsScene* scene = nullptr;
    IPCObject* connection = nullptr;
    Lines* lines = nullptr;
    FakeServer* server = nullptr;
};
