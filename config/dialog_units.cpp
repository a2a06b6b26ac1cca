/*
 * Measures a font to get the dialog base units and converts positions and rectangles from dialog
 * units to whole pixels with them.
 */
#include "config/dialog_units.h"

#include <QFontMetrics>

namespace mandra {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    // Rounds the average to the nearest pixel in integer steps: 390 pixels for 52 letters gives
    // (15 + 1) / 2 = 8.
    units.x = (letters / 26 + 1) / 2;
    units.y = metrics.height();
    if (units.x < 1) units.x = 1;
    if (units.y < 1) units.y = 1;
    return units;
}

int DluToPixelsX(const DialogBaseUnits& units, int dlu) { return (dlu * units.x + 2) / 4; }

int DluToPixelsY(const DialogBaseUnits& units, int dlu) { return (dlu * units.y + 4) / 8; }

QRect DluRect(const DialogBaseUnits& units, int x, int y, int width, int height) {
    const int left = DluToPixelsX(units, x);
    const int top = DluToPixelsY(units, y);
    // Sizes come from converted edges, so adjoining rectangles meet: with x = 6, position 10 and
    // width 56 give left 15, right 99 and width 84.
    return QRect(left, top, DluToPixelsX(units, x + width) - left, DluToPixelsY(units, y + height) - top);
}

}  // namespace mandra
