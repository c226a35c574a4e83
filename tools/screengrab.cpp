// screengrab: saves the X display's screen as a PNG, once it shows what is expected.
//
//   screengrab OUT.png [X,Y=RRGGBB ...]
//
// Each X,Y=RRGGBB names a pixel and the colour it must have (hex, as in #RRGGBB); the
// screen is grabbed again every 100 ms until all of them match, so the picture is taken
// when the programs on the display have drawn it, whatever the machine's speed. After 60 s
// without a match it saves what it has, says which pixel differs, and ends with status 1.
#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

struct Expected {
    QPoint at;
    QColor colour;
};

bool parse(const QString& text, Expected& e) {
    const QStringList sides = text.split('=');
    const QStringList xy = sides.value(0).split(',');
    if (sides.size() != 2 || xy.size() != 2) return false;
    bool okX = false, okY = false;
    e.at = QPoint(xy[0].toInt(&okX), xy[1].toInt(&okY));
    e.colour = QColor('#' + sides[1]);
    return okX && okY && e.colour.isValid();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: screengrab OUT.png [X,Y=RRGGBB ...]\n");
        return 2;
    }
    std::vector<Expected> expected;
    for (int i = 2; i < args.size(); ++i) {
        Expected e;
        if (!parse(args[i], e)) {
            std::fprintf(stderr, "screengrab: not X,Y=RRGGBB: %s\n", qPrintable(args[i]));
            return 2;
        }
        expected.push_back(e);
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const Expected* wrong = nullptr;
        for (const Expected& e : expected)
            if (image.pixelColor(e.at).rgb() != e.colour.rgb()) wrong = &e;
        if (wrong == nullptr || clock.elapsed() > 60000) {
            if (!image.save(args[1], "PNG")) {
                std::fprintf(stderr, "screengrab: cannot write %s\n", qPrintable(args[1]));
                return 1;
            }
            if (wrong == nullptr) return 0;
            std::fprintf(stderr, "screengrab: %d,%d is %s, not %s\n", wrong->at.x(), wrong->at.y(),
                         qPrintable(image.pixelColor(wrong->at).name()), qPrintable(wrong->colour.name()));
            return 1;
        }
        QThread::msleep(100);
    }
}
