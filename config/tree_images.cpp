/*
 * Paints the tree's icons with QPainter on transparent pixmaps, so no image files have to be
 * loaded. TreeImage picks the drawing for a node kind and paints it anew at each call; nothing is
 * cached, and a QGuiApplication must exist, as for any QPixmap.
 */
#include "config/tree_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace mandra {

namespace {

constexpr int kSide = 16;

QPixmap Blank() {
    QPixmap p(kSide, kSide);
    // A new QPixmap has undefined content, so it is cleared before anything is drawn.
    p.fill(Qt::transparent);
    return p;
}

QPixmap DisplayImage() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setPen(QColor(40, 40, 40));
    g.setBrush(QColor(20, 20, 60));
    g.drawRect(1, 2, 13, 9);
    g.fillRect(3, 4, 10, 6, QColor(255, 120, 0));
    g.fillRect(6, 12, 4, 2, QColor(90, 90, 90));
    g.fillRect(4, 14, 8, 1, QColor(90, 90, 90));
    return p;
}

QPixmap PaletteImage() {
    QPixmap p = Blank();
    QPainter g(&p);
    const QColor colours[4] = {QColor(220, 0, 0), QColor(0, 170, 0), QColor(0, 60, 230), QColor(240, 200, 0)};
    // i % 2 is the column and i / 2 the row: i = 3 lands at (8, 8).
    for (int i = 0; i < 4; ++i) g.fillRect(1 + (i % 2) * 7, 1 + (i / 2) * 7, 6, 6, colours[i]);
    return p;
}

QPixmap StandardImage() {
    QPixmap p = Blank();
    QPainter g(&p);
    // The hue runs from 0 to 13 * 25 = 325, below the limit of 359 that fromHsv accepts.
    for (int x = 1; x < 15; ++x) g.fillRect(x, 3, 1, 10, QColor::fromHsv((x - 1) * 25, 255, 230));
    g.setPen(QColor(40, 40, 40));
    g.setBrush(Qt::NoBrush);
    g.drawRect(0, 2, 15, 11);
    return p;
}

QPixmap CustomImage() {
    QPixmap p = Blank();
    QPainter g(&p);
    for (int y = 0; y < 3; ++y) {
        // The largest hue is (2 * 3 + 2) * 40 = 320.
        for (int x = 0; x < 3; ++x) g.fillRect(1 + x * 5, 1 + y * 5, 4, 4, QColor::fromHsv((x * 3 + y) * 40, 200, 220));
    }
    return p;
}

QPixmap ModulesImage() {
    QPixmap p = Blank();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(150, 0, 170), 2);
    g.setPen(pen);
    QPainterPath curve;
    curve.moveTo(1, 13);
    curve.cubicTo(4, -2, 11, 18, 15, 3);
    g.drawPath(curve);
    return p;
}

}  // namespace

QIcon TreeImage(NodeKind kind) {
    switch (kind) {
        case NodeKind::Display: return QIcon(DisplayImage());
        case NodeKind::Palette: return QIcon(PaletteImage());
        case NodeKind::Standard: return QIcon(StandardImage());
        case NodeKind::Custom: return QIcon(CustomImage());
        case NodeKind::Modules:
        case NodeKind::Module: return QIcon(ModulesImage());
    }
    // Reached only by a value outside the listed kinds, which gets an empty icon.
    return QIcon();
}

}  // namespace mandra
