/*
 * Loads each panel's logos and the ten mood pictures in both sizes from resources, and provides
 * the drawing that all cards share. A mood index selects the name at that position in kMoodNames,
 * so the table's order defines the indices. For example, index 1 gives
 * ":/icons/emoticon_happy.png", and its small form ":/icons/emoticon_happy_26.png".
 */
#include "surfacepanel.h"

#include "gothicfont.h"
#include <QPainter>

namespace {

const char* const kMoodNames[SurfacePanel::kMoods] = {"neutral", "happy", "sad", "crying", "angry",
                                                      "rude", "shocked", "embarassed", "eyeroll", "crazy"};

}  // namespace

SurfacePanel::SurfacePanel(QGraphicsItem* parent)
    : QObject(nullptr),
      QGraphicsItem(parent),
      makerLogo(":/icons/velmark_logo_300.png"),
      productLogo(":/icons/nubra_logo_300.png"),
      makerLogoSmall(":/icons/velmark_logo_100.png"),
      productLogoSmall(":/icons/nubra_logo_100.png") {
    for (int i = 0; i < kMoods; ++i) {
        moodIcons[i] = QPixmap(moodIconPath(i, false));
        moodIconsSmall[i] = QPixmap(moodIconPath(i, true));
    }
}

QString SurfacePanel::moodIconPath(int mood, bool small) {
    // Does no range check, unlike drawMood, so callers must pass 0..9.
    return QString(":/icons/emoticon_%1%2.png").arg(QLatin1String(kMoodNames[mood]), small ? "_26" : "");
}

void SurfacePanel::drawCard(QPainter& p, const QRectF& rect) {
    p.setBrush(QColor(204, 204, 238));
    p.setPen(QPen(QColor(170, 170, 204), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Qt::AbsoluteSize makes the radii 10 pixels, whatever the card's size.
    p.drawRoundedRect(rect, 10, 10, Qt::AbsoluteSize);
}

QFont SurfacePanel::gothic(int size, bool bold, bool antialiased) { return gothicFont(size, bold, antialiased); }

void SurfacePanel::drawMood(QPainter& p, const QPointF& at, int mood, bool small) const {
    if (mood < 0 || mood >= kMoods) return;
    const QPixmap& picture = small ? moodIconsSmall[mood] : moodIcons[mood];
    if (!picture.isNull()) p.drawPixmap(at, picture);
}
