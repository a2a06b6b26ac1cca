// Dialog units: the layout unit of the dialog templates, a quarter of the dialog font's average
// character width across and an eighth of its height down, so a page laid out in them grows
// with the font and the screen's resolution.
#pragma once
#include <QFont>
#include <QRect>

namespace mandra {

struct DialogBaseUnits {
    int x = 6;   // average character width in pixels
    int y = 13;  // character height in pixels
};

// The average width of the 52 letters, rounded, and the font's height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

int DluToPixelsX(const DialogBaseUnits& units, int dlu);
int DluToPixelsY(const DialogBaseUnits& units, int dlu);
QRect DluRect(const DialogBaseUnits& units, int x, int y, int width, int height);

}  // namespace mandra
