// InfoEdit is the caller-information editor of the main screen: name, location, topic,
// notes, gender and mood of the selected line, over the InfoPanel. Every edit goes out at
// once as an ancillary_data document; the line model hands back the documents of other
// clients for the line shown. The main window owns it; its panel and widgets stand on the
// main scene, so InfoEdit must go before that scene.
#pragma once

#include "infopanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QTextEdit>

class IPCObject;
class Lines;
class QGraphicsScene;
struct LineAttributes;

class InfoEdit : public QObject {
    Q_OBJECT

public:
    InfoEdit(QGraphicsScene* scene, IPCObject* connection, Lines* lines);

    QGraphicsScene* scene;
    IPCObject* connection;
    Lines* lines;
    int shownLine = -1;
    QLineEdit name, location, topic;
    QTextEdit notes;
    QComboBox gender;
    QComboBox mood;
    InfoPanel panel;

public slots:
    void ancillaryUpdate(uint line, LineAttributes& info, bool local);
    void setLineNum(uint line, LineAttributes& info);
    void sendUpdate();

private:
    void setEditorsEnabled(bool enabled);
    static void choose(QComboBox& combo, const QString& data);
};
