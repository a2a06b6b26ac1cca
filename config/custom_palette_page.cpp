/*
 * Shows the custom colours as a grid and turns mouse, slider, mask and button actions into
 * operations on a shared CustomPaletteEditor. Those operations work on the display's own colours;
 * ApplyPalette copies the result into palette_, and SwatchGrid paints from that copy, so an edit
 * without ApplyPalette stays invisible. Grid events go through press_entry, drag_to and release,
 * while buttons go through run, which picks the operation by caption. Refresh then brings the
 * masks, sliders and enabled buttons in line with the selection and completes a pending copy or
 * merge.
 */
#include "config/custom_palette_page.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <cmath>
#include <cstring>
#include <memory>

#include "config/compact_button.h"
#include "config/config_sheet.h"
#include "config/edit_displays_page.h"

namespace mandra {

namespace {

// Places in dialog units.
constexpr int kGridX = 4, kGridY = 4, kGridWidth = 232, kGridHeight = 150;
constexpr int kSliderX = 244, kSliderPitch = 24, kSliderY = 14, kSliderWidth = 18, kSliderHeight = 102;
constexpr int kMaskY = 127, kMaskPitch = 10;
constexpr int kButtonRowY = 160, kButtonPitchY = 17, kButtonHeight = 14, kButtonWidth = 42, kButtonPitchX = 44;
constexpr int kInsetLeft = 2, kInsetTop = 2, kInsetRight = 3, kInsetBottom = 3;
// Where the sliders stand when there is no single colour to show, because nothing or more than one
// entry is selected.
constexpr int kSpanSliderValue = 128;

const char* const kSliderCaptions[3] = {"R", "G", "B"};

// The buttons in their rows; the operations that set changes made.
const char* const kFirstRow[] = {"R&andom", "&Gradient", "&Smooth", "S&hift", "R&ough", "&Negative", "&Reverse"};
// The captions of both rows are also the keys that run and button compare, mnemonics included, so
// a changed text here has to be changed there as well.
const char* const kSecondRow[] = {"&Undo", "S&tencil", "Un-Stenci&l", "&Copy To", "&Merge To", "&Import", "&Export"};

QRgb ToQRgb(const Rgb& c) { return qRgb(c.r, c.g, c.b); }

}  // namespace

// Each edge is computed from the grid's origin rather than from a rounded cell size, so
// neighbouring cells meet without gaps and rounding does not add up. In a client of 325 by 155
// pixels a cell is 20 by 10, and entry 17 (column 1, row 1) covers x 22 to 41 and y 12 to 21.
QRect SwatchCellRect(QSize client, int entry) {
    const double width = client.width() - kInsetLeft - kInsetRight;
    const double height = client.height() - kInsetTop - kInsetBottom;
    const double cell_width = width * 0.0625;
    const double cell_height = height / kSwatchRows;
    const int column = entry % kSwatchColumns;
    const int row = entry / kSwatchColumns;
    const int left = kInsetLeft + static_cast<int>(column * cell_width);
    const int top = kInsetTop + static_cast<int>(row * cell_height);
    const int right = kInsetLeft + static_cast<int>((column + 1) * cell_width);
    const int bottom = kInsetTop + static_cast<int>((row + 1) * cell_height);
    // QRect built from two points includes both corners, hence the minus one on the exclusive
    // right and bottom edges.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

int SwatchEntryAt(QSize client, QPoint p) {
    const double width = client.width() - kInsetLeft - kInsetRight;
    const double height = client.height() - kInsetTop - kInsetBottom;
    // A client no larger than its insets would lead to a division by zero or a negative cell size
    // below.
    if (width <= 0 || height <= 0) return kAnimatedIndexCount - 1;
    const double x = p.x() - kInsetLeft;
    const double y = p.y() - kInsetTop;
    if (x < 0 || y < 0 || x >= width || y >= height) return kAnimatedIndexCount - 1;
    const int column = static_cast<int>(x / (width * 0.0625));
    const int row = static_cast<int>(y / (height / kSwatchRows));
    const int entry = row * kSwatchColumns + column;
    // 16 by 15 makes 240 cells for 236 entries, so the last four cells, 236 to 239, also answer
    // 235.
    if (column >= kSwatchColumns || row >= kSwatchRows || entry >= kAnimatedIndexCount) return kAnimatedIndexCount - 1;
    return entry;
}

CustomPaletteEditor& CustomEditorState(CustomColours& colours) {
    static std::unique_ptr<CustomPaletteEditor> state;
    if (!state) state = std::make_unique<CustomPaletteEditor>(colours);
    // Set again on every call, since the colours passed in may be another object than the one the
    // state was created with; the rest of the editor state carries over.
    state->palette = &colours;
    return *state;
}

SwatchGrid::SwatchGrid(CustomPalettePage& page, QWidget* parent) : QWidget(parent), page_(page) {
    // Tells Qt not to clear the background before painting, which obliges paintEvent to cover the
    // whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SwatchGrid::paintEvent(QPaintEvent*) {
    QElapsedTimer timer;
    timer.start();
    QPainter p(this);
    // Covers the insets and the four cells without an entry, which nothing else paints.
    p.fillRect(rect(), palette().color(QPalette::Window));
    const CustomPaletteEditor& e = page_.editor();
    const auto& colours = page_.page_palette();
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        const QRect cell = SwatchCellRect(size(), i);
        const QRect frame = cell.adjusted(1, 1, -1, -1);
        p.setPen(e.selected[static_cast<size_t>(i)] ? Qt::white : Qt::black);
        p.setBrush(Qt::NoBrush);
        // With a one-pixel pen, drawRect reaches one pixel beyond the rectangle at the right and
        // bottom; shrinking it keeps the outline inside the frame.
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.fillRect(frame.adjusted(1, 1, -1, -1), QColor::fromRgb(colours[static_cast<size_t>(i)]));
        if (e.stencil[static_cast<size_t>(i)]) {
            // A stencilled entry gets a white block a third of the cell wide and high, in the
            // middle: 6 by 3 pixels in a cell of 20 by 10.
            const int w = cell.width() / 3, h = cell.height() / 3;
            p.fillRect(QRect(cell.left() + w, cell.top() + h, w, h), Qt::white);
        }
    }
    page_.last_paint_us = timer.nsecsElapsed() / 1000;
}

void SwatchGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    page_.press_entry(SwatchEntryAt(size(), e->position().toPoint()));
}

void SwatchGrid::mouseMoveEvent(QMouseEvent* e) {
    if (!page_.dragging()) return;
    // While the mouse is grabbed, moves arrive from outside the grid too. SwatchEntryAt would turn
    // them into entry 235 and stretch the selection to the end, so they are dropped and the last
    // span stays.
    if (!rect().contains(e->position().toPoint())) return;
    page_.drag_to(SwatchEntryAt(size(), e->position().toPoint()));
}

void SwatchGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    page_.release();
}

CustomPalettePage::CustomPalettePage(EditDisplaysPage& owner, QWidget* parent)
    : ChildPage(owner, parent), units_(BaseUnitsOf(font())) {
    hide();
    Rgb* custom = owner.dialog().engine().display().palette.custom;
    // The editor is given the display's own colour array, not a copy, so its edits reach the
    // display at once.
    editor_ = &CustomEditorState(*reinterpret_cast<CustomColours*>(custom));
    // Runs before grid_ exists, which is why ApplyPalette checks it for null.
    ApplyPalette();

    grid_ = new SwatchGrid(*this, this);
    grid_->setGeometry(DluRect(units_, kGridX, kGridY, kGridWidth, kGridHeight));
    for (int c = 0; c < 3; ++c) {
        const int x = kSliderX + c * kSliderPitch;
        auto* caption = new QLabel(QString::fromUtf8(kSliderCaptions[c]), this);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        caption->setGeometry(DluRect(units_, x, kGridY, kSliderWidth, 9));
        auto* s = new QSlider(Qt::Vertical, this);
        s->setRange(0, 255);
        s->setInvertedAppearance(false);
        s->setPageStep(16);
        s->setGeometry(DluRect(units_, x, kSliderY, kSliderWidth, kSliderHeight));
        sliders_[static_cast<size_t>(c)] = s;
        // Also emitted when set_sliders moves the slider from code; setting_sliders_ filters those
        // calls out.
        connect(s, &QSlider::valueChanged, this, [this] { slider_moved(); });
        connect(s, &QSlider::sliderReleased, this, [this] { slider_released(); });
    }
    auto* mask = new QLabel(QStringLiteral("Mask:"), this);
    mask->setGeometry(DluRect(units_, kSliderX - 4, kMaskY - 9, 40, 9));
    for (int c = 0; c < 3; ++c) {
        auto* box = new QCheckBox(QString::fromUtf8(kChannelNames[c]), this);
        box->setGeometry(DluRect(units_, kSliderX, kMaskY + c * kMaskPitch, 66, 10));
        masks_[static_cast<size_t>(c)] = box;
        // Uses clicked, which setChecked does not emit. With toggled, the setChecked in Refresh
        // would call mask_toggled again and flip the mask back.
        connect(box, &QCheckBox::clicked, this, [this, c] { mask_toggled(c); });
    }
    int i = 0;
    for (const char* caption : kFirstRow) add_button(caption, kGridX + kButtonPitchX * i++, kButtonRowY, kButtonWidth);
    i = 0;
    for (const char* caption : kSecondRow) {
        add_button(caption, kGridX + kButtonPitchX * i++, kButtonRowY + kButtonPitchY, kButtonWidth);
    }
    const int third = kButtonRowY + 2 * kButtonPitchY;
    add_button("Test Palette Settings", kGridX, third, 100);
    add_button("Help", 263, third, 50);
    // Has to wait until the grid, sliders, masks and both button rows exist, because Refresh uses
    // them without null checks.
    Refresh();
    show();
}

// The caption pointer itself is kept in buttons_ and in the click handler, not a copy of the text,
// so it must stay valid as long as the page; string literals do.
void CustomPalettePage::add_button(const char* caption, int x, int y, int width) {
    QPushButton* b = new CompactButton(QString::fromUtf8(caption), this);
    b->setGeometry(DluRect(units_, x, y, width, kButtonHeight));
    buttons_.emplace_back(caption, b);
    connect(b, &QPushButton::clicked, this, [this, caption] { run(caption); });
}

QPushButton* CustomPalettePage::button(const char* caption) const {
    for (const auto& [text, b] : buttons_) {
        if (std::strcmp(text, caption) == 0) return b;
    }
    return nullptr;
}

void CustomPalettePage::activated() {
    ApplyPalette();
    grid_->update();
}

// Takes a fresh copy of the editor's colours and repaints at once. It leaves the sliders and masks
// alone; those belong to Refresh.
void CustomPalettePage::ApplyPalette() {
    for (int i = 0; i < kAnimatedIndexCount; ++i) palette_[static_cast<size_t>(i)] = ToQRgb((*editor_->palette)[i]);
    if (grid_ != nullptr) grid_->repaint();
}

// Shows the colour of a lone selected entry and the middle position otherwise: entry 5 holding
// (10, 20, 30) sets the sliders to 10, 20 and 30, while a span from 5 to 8 sets all three to 128.
void CustomPalettePage::set_sliders() {
    int32_t first = 0, last = 0;
    const bool any = SelectedBounds(*editor_, first, last);
    const Rgb one = any ? (*editor_->palette)[first] : Rgb{kSpanSliderValue, kSpanSliderValue, kSpanSliderValue};
    const int values[3] = {any && first == last ? one.r : kSpanSliderValue, any && first == last ? one.g : kSpanSliderValue,
                           any && first == last ? one.b : kSpanSliderValue};
    // Without this flag each setValue would come back through slider_moved, recolour the selection
    // and mark the display as changed.
    setting_sliders_ = true;
    for (int c = 0; c < 3; ++c) sliders_[static_cast<size_t>(c)]->setValue(values[c]);
    setting_sliders_ = false;
}

void CustomPalettePage::Refresh() {
    int32_t first = 0, last = 0;
    const bool any = SelectedBounds(*editor_, first, last);
    const bool span = any && first != last;
    // Reversing or blending needs two different ends, so both buttons are off for an empty or
    // single selection.
    button("&Reverse")->setEnabled(span);
    button("&Gradient")->setEnabled(span);
    for (int c = 0; c < 3; ++c) {
        masks_[static_cast<size_t>(c)]->setChecked(editor_->masked[static_cast<size_t>(c)] != 0);
        // A masked channel cannot be edited, so its slider is disabled.
        sliders_[static_cast<size_t>(c)]->setEnabled(editor_->masked[static_cast<size_t>(c)] == 0);
    }
    // A copy or merge begun in run waits here for the next Refresh, for instance the one release
    // makes after the user has dragged over a target. Clearing pending keeps it from being carried
    // out again, and ApplyPalette brings the new colours into the painted copy before the repaint
    // below.
    if (editor_->pending.kind != PendingKind::None) {
        FinishPendingCopy(*editor_);
        editor_->pending = PendingCopy{};
        ApplyPalette();
    }
    grid_->repaint();
    set_sliders();
}

// Starts a drag: the pressed entry becomes the fixed end of the span that drag_to extends.
void CustomPalettePage::press_entry(int entry) {
    anchor_ = entry;
    under_ = entry;
    SelectEntry(*editor_, entry);
    dragging_ = true;
    // Keeps move and release events coming when the pointer leaves the grid, so that a drag can
    // end outside it; release gives the mouse back.
    grid_->grabMouse();
    grid_->repaint();
}

void CustomPalettePage::drag_to(int entry) {
    // Moves within the same cell are ignored, which saves a repaint for each small movement.
    if (!dragging_ || entry == under_) return;
    under_ = entry;
    // The span is rebuilt from the anchor each time, so pressing 10, dragging to 14 and back to 12
    // passes 10 and 12. Dragging backwards passes a second entry smaller than the first.
    SelectSpan(*editor_, anchor_, entry);
    grid_->repaint();
}

void CustomPalettePage::release() {
    if (!dragging_) return;
    dragging_ = false;
    grid_->releaseMouse();
    // Left until the drag is over, so the sliders do not jump during it and a pending copy sees
    // the finished selection.
    Refresh();
}

void CustomPalettePage::slider_moved() {
    if (setting_sliders_) return;
    SliderMoved(*editor_, sliders_[0]->value(), sliders_[1]->value(), sliders_[2]->value());
    // A step by the keyboard or the mouse wheel is a whole drag of its own.
    bool down = false;
    for (QSlider* s : sliders_) down = down || s->isSliderDown();
    // Qt emits sliderReleased only after the handle was held down, so for other steps the release
    // has to be reported from here.
    if (!down) SliderReleased(*editor_);
    ApplyPalette();
    owner().dialog().SetChangesMade(true);
}

void CustomPalettePage::slider_released() { SliderReleased(*editor_); }

void CustomPalettePage::mask_toggled(int channel) {
    // The editor's flag is the real state; Refresh sets the check box and the slider from it.
    uint8_t& m = editor_->masked[static_cast<size_t>(channel)];
    m = m ? 0 : 1;
    Refresh();
}

void CustomPalettePage::run(const char* caption) {
    const std::string c = caption;
    ConfigSheet& sheet = owner().dialog();
    EngineContext& ctx = sheet.engine().context();
    // Decides only whether the flag is raised at the end; false leaves an earlier change marked as
    // it was.
    bool changes = true;
    if (c == "R&andom") RandomColours(*editor_, ctx);
    else if (c == "&Gradient") Gradient(*editor_);
    else if (c == "&Smooth") Smooth(*editor_);
    else if (c == "S&hift") Shift(*editor_);
    else if (c == "R&ough") Rough(*editor_, ctx);
    else if (c == "&Negative") Negative(*editor_);
    else if (c == "&Reverse") Reverse(*editor_);
    else if (c == "&Undo" || c == "S&tencil" || c == "Un-Stenci&l") {
        if (c == "&Undo") Undo(*editor_);
        else if (c == "S&tencil") SetStencil(*editor_);
        else ClearStencil(*editor_);
        changes = false;
    } else if (c == "&Copy To" || c == "&Merge To") {
        if (c == "&Copy To") BeginCopyTo(*editor_);
        else BeginMergeTo(*editor_);
        sheet.SetChangesMade(true);
        // Returns before Refresh, which would complete the pending copy at once, before a target
        // could be selected.
        return;
    } else if (c == "&Import") {
        const std::string path = sheet.services().prompts->choose_palette_import(this);
        // An empty path means nothing was chosen, and the palette stays untouched.
        if (path.empty()) return;
        if (!ImportPaletteFile(*editor_, path)) sheet.services().processes->beep();
        changes = false;
    } else if (c == "&Export") {
        const std::string path = sheet.services().prompts->choose_palette_export(this, kDefaultPaletteFile);
        if (!path.empty() && !ExportPaletteFile(*editor_->palette, path)) sheet.services().processes->beep();
        return;
    } else if (c == "Test Palette Settings") {
        sheet.LaunchFullScreenTest();
        return;
    } else if (c == "Help") {
        sheet.ShowHelp(HelpTopic::CustomPalette);
        return;
    }
    // Must precede Refresh, which repaints from palette_ and copies the colours itself only when a
    // copy was pending.
    ApplyPalette();
    Refresh();
    if (changes) sheet.SetChangesMade(true);
}

}  // namespace mandra
