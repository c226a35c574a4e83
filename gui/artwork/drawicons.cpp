// Draws the GUI's 25 pictures (the maker and product logos, the ten mood faces in two
// sizes and the dialogs' gear) as PNG files into the directory named on the command line.
// The build runs it and compiles the files into the program under ":/icons/", so the
// artwork is code that can be read and changed here. It needs a font, hence a
// QGuiApplication (the build runs it on the offscreen platform).
#include <QtMath>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(51, 51, 85);
const QColor kAccent(0, 102, 255);
const QColor kFace(255, 214, 64);
const QColor kFaceRim(170, 120, 0);

using Drawing = std::function<void(QPainter&)>;

// Paints `draw` on a transparent image of w x h pixels. The drawing works in a square of
// 100 x 100 units (scaled to the image's width), so one routine serves both picture sizes.
QImage picture(int w, int h, const Drawing& draw) {
    // ARGB32 keeps the alpha channel, and the fill is needed because a new QImage's pixels are not
    // set.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Both axes use the width's scale, so a taller image gets extra units at the bottom. The 52 x
    // 58 crazy face has 100 x 111.5 units, enough for its face, which runs from 14 to 108.
    p.scale(w / 100.0, w / 100.0);
    draw(p);
    return image;
}

// ---- Logos ---------------------------------------------------------------------------

// The logos are drawn at their own pixel sizes: text needs no square.
QImage logo(int w, int h, const std::function<void(QPainter&, int, int)>& draw) {
    // Unlike picture, no scaling: the drawing gets the pixel width and height and sizes itself
    // from them.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, w, h);
    return image;
}

// The pixel size never goes below 6. At the sizes used it never reaches that floor: the smallest,
// 0.7 x 19, gives 13 pixels. A 110 percent letter spacing spreads the capitals.
QFont logoFont(int pixels, bool bold) {
    QFont f("URW Gothic");
    f.setPixelSize(qMax(pixels, 6));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setLetterSpacing(QFont::PercentageSpacing, 110);
    return f;
}

// The maker: a blue chevron mark and the name in capitals.
void drawMaker(QPainter& p, int w, int h) {
    // The mark is 0.9h wide, and the text starts 0.15 of that further on: at h = 56 the mark is
    // 50.4 pixels and the name starts near x = 58. The path runs down the outer V and back up the
    // inner one, leaving a chevron.
    const qreal m = h * 0.9;
    QPainterPath mark;
    mark.moveTo(0, h * 0.1);
    mark.lineTo(m * 0.5, h * 0.95);
    mark.lineTo(m, h * 0.1);
    mark.lineTo(m * 0.75, h * 0.1);
    mark.lineTo(m * 0.5, h * 0.55);
    mark.lineTo(m * 0.25, h * 0.1);
    mark.closeSubpath();
    p.fillPath(mark, kAccent);
    p.setPen(kInk);
    p.setFont(logoFont(int(h * 0.7), true));
    p.drawText(QRectF(m * 1.15, 0, w - m * 1.15, h), Qt::AlignLeft | Qt::AlignVCenter, "VELMARK");
}

// The product: a round "handset" badge with three sound arcs, then the name.
void drawProduct(QPainter& p, int w, int h) {
    // The badge is 0.9h across, inset 0.05h, and the pen is at least one pixel wide: 1.25 at h =
    // 20.
    const qreal d = h * 0.9;
    const QRectF badge(h * 0.05, h * 0.05, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(badge);
    p.setPen(QPen(QColor(255, 255, 255), qMax(1.0, h / 16.0), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = d * 0.12 * i;
        const QPointF c(badge.left() + d * 0.3, badge.center().y());
        // Arcs of radius 0.12d, 0.24d and 0.36d share one centre 0.3d into the badge. Qt angles
        // are in sixteenths of a degree, so the start is -45 degrees with a span of 90, an arc
        // opening to the right.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    p.setPen(kAccent);
    p.setFont(logoFont(int(h * 0.8), true));
    p.drawText(QRectF(d * 1.2, 0, w - d * 1.2, h), Qt::AlignLeft | Qt::AlignVCenter, "nubra");
}

// ---- Mood faces ----------------------------------------------------------------------

enum Mood { Neutral, Happy, Sad, Crying, Angry, Rude, Shocked, Embarassed, Eyeroll, Crazy };

// Round caps and joins keep short strokes such as brows and hair from ending square; the default
// colour is the faces' line colour.
QPen stroke(qreal width, const QColor& c = QColor(40, 30, 0)) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Eyes sit at x 35 and 65. pupilDy moves only the pupils, and since y grows downwards a negative
// value looks up, as in the eyeroll face.
void eyes(QPainter& p, qreal y, qreal r, qreal pupilDy = 0) {
    p.setPen(Qt::NoPen);
    for (qreal x : {35.0, 65.0}) {
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QPointF(x, y), r, r * 1.2);
        p.setBrush(QColor(40, 30, 0));
        p.drawEllipse(QPointF(x, y + pupilDy), r * 0.55, r * 0.6);
    }
}

// A mouth from (30, y) to (70, y) bending by `bend` (positive: a smile).
void mouth(QPainter& p, qreal y, qreal bend) {
    // The control point is at y + bend, and a quadratic curve's midpoint lies halfway to it: the
    // happy mouth at y 62 with bend 24 dips to 74 in the middle.
    QPainterPath path(QPointF(30, y));
    path.quadTo(QPointF(50, y + bend), QPointF(70, y));
    p.setPen(stroke(5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void face(QPainter& p, const QColor& fill, qreal top = 2) {
    // The circle is 94 units wide, from x 3 to 97; with the default top of 2 it ends at y 96,
    // inside the 100-unit square.
    p.setPen(stroke(3, kFaceRim));
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, top, 94, 94));
}

void drawMood(QPainter& p, Mood mood) {
    switch (mood) {
    case Neutral:
        face(p, kFace);
        eyes(p, 38, 7);
        p.setPen(stroke(5));
        p.drawLine(QPointF(32, 70), QPointF(68, 70));
        break;
    case Happy:
        face(p, kFace);
        eyes(p, 38, 7);
        mouth(p, 62, 24);
        break;
    case Sad:
        face(p, kFace);
        eyes(p, 40, 7, 3);
        mouth(p, 76, -18);
        break;
    case Crying:
        face(p, kFace);
        eyes(p, 38, 7, 3);
        mouth(p, 78, -18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 150, 255));
        for (qreal x : {30.0, 70.0}) {
            // The curve leaves and returns to the same point under each eye, with both control
            // points 16 units lower, giving a drop hanging from y 46.
            QPainterPath tear(QPointF(x, 46));
            tear.cubicTo(QPointF(x - 8, 62), QPointF(x + 8, 62), QPointF(x, 46));
            p.drawPath(tear);
        }
        break;
    case Angry:
        face(p, QColor(255, 120, 60));
        eyes(p, 42, 6);
        p.setPen(stroke(6));
        p.drawLine(QPointF(22, 26), QPointF(44, 34));
        p.drawLine(QPointF(78, 26), QPointF(56, 34));
        mouth(p, 76, -14);
        break;
    case Rude:
        face(p, kFace);
        eyes(p, 38, 7);
        p.setPen(stroke(5));
        p.drawLine(QPointF(30, 64), QPointF(70, 64));
        p.setPen(stroke(2, QColor(150, 20, 40)));
        p.setBrush(QColor(230, 60, 90));
        // A start of 180 degrees and a span of 180, counter-clockwise in Qt, cover the lower half
        // of the ellipse: a tongue below the centre line at y 67.
        p.drawChord(QRectF(40, 52, 22, 30), 180 * 16, 180 * 16);
        break;
    case Shocked:
        face(p, kFace);
        eyes(p, 36, 9);
        p.setPen(stroke(4));
        p.setBrush(QColor(90, 20, 20));
        p.drawEllipse(QPointF(50, 72), 9, 12);
        break;
    case Embarassed:
        face(p, kFace);
        eyes(p, 38, 6, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 120, 140, 200));
        p.drawEllipse(QPointF(24, 58), 10, 6);
        p.drawEllipse(QPointF(76, 58), 10, 6);
        {
            QPainterPath wave(QPointF(36, 72));
            wave.cubicTo(QPointF(43, 64), QPointF(50, 80), QPointF(57, 72));
            wave.quadTo(QPointF(61, 68), QPointF(64, 72));
            p.setPen(stroke(4));
            p.setBrush(Qt::NoBrush);
            p.drawPath(wave);
        }
        break;
    case Eyeroll:
        face(p, kFace);
        eyes(p, 40, 8, -5);
        p.setPen(stroke(5));
        p.drawLine(QPointF(36, 72), QPointF(64, 70));
        break;
    case Crazy: {
        // Taller than the others: hair stands up above the face.
        p.setPen(stroke(3, QColor(120, 40, 160)));
        // Seven strands at x 20 to 80 rise from y 22 to y 2 with tips leaning alternately left and
        // right. They are drawn first, so the face, whose top is at 14, covers their roots.
        for (int i = 0; i < 7; ++i) {
            const qreal x = 20 + i * 10;
            p.drawLine(QPointF(x, 22), QPointF(x + (i % 2 ? 6 : -6), 2));
        }
        face(p, QColor(170, 230, 90), 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QPointF(34, 48), 12, 12);
        p.drawEllipse(QPointF(66, 50), 6, 6);
        p.setBrush(QColor(40, 30, 0));
        p.drawEllipse(QPointF(38, 44), 4, 4);
        p.drawEllipse(QPointF(64, 52), 3, 3);
        QPainterPath zig(QPointF(28, 82));
        // Six segments 7.5 units wide, from x 28 to 73, alternate between y 76 and 86.
        for (int i = 1; i <= 6; ++i) zig.lineTo(28 + i * 7.5, i % 2 ? 76 : 86);
        p.setPen(stroke(4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(zig);
        break;
    }
    }
}

// ---- Gear ----------------------------------------------------------------------------

void drawGear(QPainter& p) {
    QPainterPath gear;
    const int teeth = 8;
    // There are 16 arcs of pi/8, even ones at radius 48 (teeth) and odd ones at 36 (gaps); joining
    // each segment's end to the next one's start gives the radial flanks.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        const qreal r = (i % 2) ? 36 : 48;
        const QPointF p0(50 + r * qCos(a0), 50 + r * qSin(a0)), p1(50 + r * qCos(a1), 50 + r * qSin(a1));
        if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(50, 50), 14, 14);
    // With the odd-even rule, the inner circle is cut out of the gear rather than filled over.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(stroke(3, kInk));
    p.setBrush(QColor(136, 136, 170));
    p.drawPath(gear);
}

struct MoodFile {
    const char* name;
    Mood mood;
    // The small size is written with the suffix "_26".
    int w, h, sw, sh;  // large and small sizes
};

// Only crazy is taller than wide, 52 x 58 and 26 x 29, leaving room for its hair under the
// width-based scale of picture.
const MoodFile kMoods[] = {
    {"neutral", Neutral, 52, 52, 26, 26},       {"happy", Happy, 52, 52, 26, 26},
    {"sad", Sad, 52, 52, 26, 26},               {"crying", Crying, 52, 52, 26, 26},
    {"angry", Angry, 52, 52, 26, 26},           {"rude", Rude, 52, 52, 26, 26},
    {"shocked", Shocked, 53, 53, 26, 26},       {"embarassed", Embarassed, 52, 52, 26, 26},
    {"eyeroll", Eyeroll, 52, 52, 26, 26},       {"crazy", Crazy, 52, 58, 26, 29},
};

bool save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = dir + "/" + name;
    // On failure the path goes to standard error and false is returned, so main can exit with 1.
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The application is made before the argument check, since drawing text needs one.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-directory\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The result of mkpath is not checked; a directory that can't be made shows up as save
    // failures.
    QDir().mkpath(dir);

    // The && chain stops at the first failed write, so the remaining logos are not drawn at all.
    bool ok = save(logo(300, 56, drawMaker), dir, "velmark_logo_300.png") &&
              save(logo(300, 61, drawProduct), dir, "nubra_logo_300.png") &&
              save(logo(100, 19, drawMaker), dir, "velmark_logo_100.png") &&
              save(logo(100, 20, drawProduct), dir, "nubra_logo_100.png") &&
              save(picture(24, 24, drawGear), dir, "gear.png");
    for (const MoodFile& m : kMoods) {
        const auto draw = [&m](QPainter& p) { drawMood(p, m.mood); };
        const QString base = QString("emoticon_%1").arg(QLatin1String(m.name));
        // Once ok is false, short-circuiting skips drawing every remaining face; the exit code is
        // then 1.
        ok = ok && save(picture(m.w, m.h, draw), dir, base + ".png") &&
             save(picture(m.sw, m.sh, draw), dir, base + "_26.png");
    }
    return ok ? 0 : 1;
}
