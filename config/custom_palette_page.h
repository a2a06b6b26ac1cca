// The custom palette page: the 236 custom colours as a 16 x 15 swatch grid, the red, green and
// blue sliders with their masks, and the editing buttons of the custom palette editor.
#pragma once
#include <QRect>
#include <QRgb>
#include <QWidget>
#include <array>

#include "config/child_page.h"
#include "config/dialog_units.h"
#include "palette/custom_palette.h"

class QCheckBox;
class QPushButton;
class QSlider;

namespace mandra {

constexpr int kSwatchColumns = 16;
constexpr int kSwatchRows = 15;
constexpr char kDefaultPaletteFile[] = "Scratch.PAL";

// The cell of entry i in a grid control of the given client size: the client area inset by 2
// pixels at the top and left and 3 at the right and bottom, 16 columns by 15 rows, the corners
// truncated to whole pixels.
QRect SwatchCellRect(QSize client, int entry);
// The entry under a point; a point on no cell counts as entry 235.
int SwatchEntryAt(QSize client, QPoint p);

// The editor state, set up the first time the page opens and kept while the process runs.
CustomPaletteEditor& CustomEditorState(CustomColours& colours);

class CustomPalettePage;

// The grid control: paints the page's palette, and turns presses and drags into selections.
class SwatchGrid : public QWidget {
public:
    SwatchGrid(CustomPalettePage& page, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CustomPalettePage& page_;
};

class CustomPalettePage : public ChildPage {
public:
    CustomPalettePage(EditDisplaysPage& owner, QWidget* parent);

    CustomPaletteEditor& editor() { return *editor_; }
    const std::array<QRgb, kAnimatedIndexCount>& page_palette() const { return palette_; }
    SwatchGrid* grid() const { return grid_; }
    QSlider* slider(int channel) const { return sliders_[static_cast<size_t>(channel)]; }
    QCheckBox* mask_box(int channel) const { return masks_[static_cast<size_t>(channel)]; }
    // A button by its caption, mnemonic included ("&Gradient"); null when there is none.
    QPushButton* button(const char* caption) const;
    bool dragging() const { return dragging_; }
    // The time the last grid repaint took, in microseconds.
    int64_t last_paint_us = 0;

    void activated() override;

    // The page's steps, as its controls call them.
    void ApplyPalette();
    void Refresh();
    void press_entry(int entry);
    void drag_to(int entry);
    void release();
    void slider_moved();
    void slider_released();
    void mask_toggled(int channel);
    void run(const char* caption);

private:
    void add_button(const char* caption, int x, int y, int width);
    void set_sliders();

    DialogBaseUnits units_;
    CustomPaletteEditor* editor_ = nullptr;
    std::array<QRgb, kAnimatedIndexCount> palette_{};
    SwatchGrid* grid_ = nullptr;
    std::array<QSlider*, 3> sliders_{};
    std::array<QCheckBox*, 3> masks_{};
    std::vector<std::pair<const char*, QPushButton*>> buttons_;
    bool dragging_ = false;
    int anchor_ = 0;
    int under_ = 0;
    bool setting_sliders_ = false;
};

}  // namespace mandra
