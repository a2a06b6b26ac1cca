/*
 * Shows the controls of one module as rows of sliders, number boxes, a sense box and a source
 * list, and writes edits straight into that module. Each row is built once; LayOutRows then
 * refills the rows from the module and shows those of the current page, with laying_out_ set so
 * that its own changes are not taken for the user's. The slider, box, sense and source handlers
 * carry edits the other way and report them to the dialog. The test buttons have the dialog save
 * either the whole display or one holding just this module, and start the full-screen test.
 */
#include "config/control_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cstdlib>
#include <cstring>

#include "config/config_sheet.h"
#include "config/edit_displays_page.h"
#include "platform/import_filters.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Places in dialog units outside the rows.
constexpr int kGroupX = 4, kGroupY = 0, kGroupWidth = 314, kGroupHeight = 170;
constexpr int kHeadingY = 10;
constexpr int kSmallestLabelPoints = 6;
// The label ends at 170 + 64 = 234, two units before the arrows, which take 236 to 260 side by
// side.
constexpr int kPagerLabelX = 170, kPagerLabelWidth = 64, kPagerArrowsX = 236, kPagerArrowWidth = 12;
constexpr int kButtonHeight = 14;
constexpr int kButtonRowY = 174;
constexpr int kButtonWidth = 110;
// The row above ends at 174 + 14 = 188, which leaves a gap of four units.
constexpr int kTestAllY = 192;
constexpr int kBitmapFormatsY = 212;
constexpr int kBitmapFileY = 228;

// A control's name that is wider than its place is drawn smaller until it fits, so that no
// name is cut (the full name is also the tool tip).
void FitLabel(QLabel* label) {
    QFont f = label->font();
    // The label must have its final geometry by now, as its width is the limit.
    const int width = label->width();
    // Shrinks by half a point at a time and stops once the size is 6 or less, even if the name is
    // still too wide. A font sized in pixels reports -1 points and is left as it is.
    while (QFontMetrics(f).horizontalAdvance(label->text()) > width && f.pointSizeF() > kSmallestLabelPoints) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
    }
    label->setFont(f);
    label->setToolTip(label->text());
}

// setText does not raise editingFinished, so unlike a slider a box can be set without blocking its
// signals.
void SetBox(QLineEdit* box, int32_t v) { box->setText(QString::number(v)); }

// Moves the slider without calling slider_moved, and puts back whatever blocking was in force
// before.
void SetSlider(QSlider* slider, int32_t v) {
    const bool was = slider->blockSignals(true);
    slider->setValue(v);
    slider->blockSignals(was);
}

QSlider* NewSlider(QWidget* parent, const Control& c) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    // A control may give its limits in falling order, while a slider needs the smaller one first:
    // limits 100 and -100 become the range -100 to 100.
    const int32_t lo = c.limit_lo < c.limit_hi ? c.limit_lo : c.limit_hi;
    const int32_t hi = c.limit_lo < c.limit_hi ? c.limit_hi : c.limit_lo;
    s->setRange(lo, hi);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(TickInterval(lo, hi));
    s->setPageStep(TickInterval(lo, hi));
    return s;
}

}  // namespace

std::string SupportedImageFormatsText() {
    std::string text = "*.rle *.dib";
    ImportFilterEntry filter;
    // Runs until the first index that has no filter. An entry with the extension "bmp" turns the
    // text into "*.rle *.dib, *.bmp".
    for (uint32_t i = 0; EnumImportFilters(UserStore(), i, &filter); ++i) text += ", *." + filter.extensions;
    return text;
}

ControlPage::ControlPage(EditDisplaysPage& owner, QWidget* parent, Module& module)
    : ChildPage(owner, parent), module_(module), units_(BaseUnitsOf(font())) {
    // Stays hidden until all children exist, since children added to a visible widget would each
    // need a show() of their own.
    hide();
    group_ = new QGroupBox(Q(ControlGroupCaption(module_)), this);
    group_->setGeometry(DluRect(units_, kGroupX, kGroupY, kGroupWidth, kGroupHeight));
    // The group box is a sibling of the rows, not their parent, so it has to lie beneath them.
    group_->lower();
    source_heading_ = new QLabel(QStringLiteral("Source"), this);
    source_heading_->setGeometry(DluRect(units_, kRowPlaces[kRowSource].x, kHeadingY, kRowPlaces[kRowSource].width, 9));
    pager_label_ = new QLabel(this);
    pager_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pager_label_->setGeometry(DluRect(units_, kPagerLabelX, kHeadingY, kPagerLabelWidth, 9));
    pager_left_ = new QToolButton(this);
    pager_left_->setArrowType(Qt::LeftArrow);
    pager_left_->setGeometry(DluRect(units_, kPagerArrowsX, kHeadingY - 1, kPagerArrowWidth, 11));
    pager_right_ = new QToolButton(this);
    pager_right_->setArrowType(Qt::RightArrow);
    pager_right_->setGeometry(DluRect(units_, kPagerArrowsX + kPagerArrowWidth, kHeadingY - 1, kPagerArrowWidth, 11));
    connect(pager_left_, &QToolButton::clicked, this, [this] { step_page(-1); });
    connect(pager_right_, &QToolButton::clicked, this, [this] { step_page(1); });

    highest_ = HighestDefinedSlot(module_);
    for (int slot = 0; slot < kControlSlots; ++slot) {
        // Undefined slots get no row, so an index into rows_ is not a slot number: with slots 0
        // and 2 defined, slot 2 is rows_[1]. Use row.slot to reach the control.
        if (module_.controls[slot].defined) build_row(slot, module_.controls[slot]);
    }

    reset_ = new QPushButton(Q(ResetButtonCaption(module_)), this);
    reset_->setGeometry(DluRect(units_, 10, kButtonRowY, kButtonWidth, kButtonHeight));
    test_module_ = new QPushButton(Q(TestButtonCaption(module_)), this);
    test_module_->setGeometry(DluRect(units_, 124, kButtonRowY, kButtonWidth, kButtonHeight));
    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setGeometry(DluRect(units_, 268, kButtonRowY, 46, kButtonHeight));
    test_all_ = new QPushButton(QStringLiteral("Test All Settings"), this);
    test_all_->setGeometry(DluRect(units_, 124, kTestAllY, kButtonWidth, kButtonHeight));
    connect(reset_, &QPushButton::clicked, this, [this] { reset(); });
    connect(test_module_, &QPushButton::clicked, this, [this] { test_module(); });
    connect(test_all_, &QPushButton::clicked, this, [this] { test_all(); });
    // The constructor's parameter hides the owner() method, hence the explicit this.
    connect(help_, &QPushButton::clicked, this, [this] { this->owner().dialog().ShowHelp(HelpTopic::Modules); });

    // Only bitmap modules have the file box; take_file_name and LayOutRows test file_name_ for
    // null to tell.
    if (module_.type == kTypeBitmap) {
        auto* formats_label = new QLabel(QStringLiteral("Supported image file formats:"), this);
        formats_label->setGeometry(DluRect(units_, 6, kBitmapFormatsY + 1, 110, 10));
        formats_ = new QLineEdit(Q(SupportedImageFormatsText()), this);
        formats_->setReadOnly(true);
        formats_->setCursorPosition(0);
        formats_->setToolTip(formats_->text());
        formats_->setGeometry(DluRect(units_, 118, kBitmapFormatsY, 196, 12));
        auto* file_label = new QLabel(QStringLiteral("Filename (or mask):"), this);
        file_label->setGeometry(DluRect(units_, 6, kBitmapFileY + 1, 110, 10));
        file_name_ = new QLineEdit(this);
        file_name_->setGeometry(DluRect(units_, 118, kBitmapFileY, 144, 12));
        file_label->setBuddy(file_name_);
        browse_ = new QPushButton(QStringLiteral("Browse"), this);
        browse_->setGeometry(DluRect(units_, 266, kBitmapFileY - 1, 48, kButtonHeight));
        connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
        // editingFinished also comes when the box is left unaltered, so the display is marked
        // changed only if the name differs from the stored one.
        connect(file_name_, &QLineEdit::editingFinished, this, [this] {
            bool changed = false;
            take_file_name(&changed);
            if (changed) this->owner().dialog().SetChangesMade(true);
        });
    }
    LayOutRows();
    show();
}

void ControlPage::build_row(int slot, const Control& c) {
    ControlRow row;
    row.slot = slot;
    const int y = RowTopDlu(slot);
    auto place = [&](QWidget* w, RowPart part, int dy = 0, int height = kRowHeightDlu) {
        w->setGeometry(DluRect(units_, kRowPlaces[part].x, y + dy, kRowPlaces[part].width, height));
    };
    row.label = new QLabel(QString::fromUtf8(c.name, static_cast<int>(strnlen(c.name, sizeof c.name))), this);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(row.label, kRowLabel, 2, 10);
    FitLabel(row.label);
    row.value_slider = NewSlider(this, c);
    place(row.value_slider, kRowValueSlider);
    row.value_box = new QLineEdit(this);
    place(row.value_box, kRowValueBox);
    row.low_slider = NewSlider(this, c);
    place(row.low_slider, kRowLowSlider);
    row.low_box = new QLineEdit(this);
    place(row.low_box, kRowLowBox);
    row.high_slider = NewSlider(this, c);
    place(row.high_slider, kRowHighSlider);
    row.high_box = new QLineEdit(this);
    place(row.high_box, kRowHighBox);
    row.sense = new QSpinBox(this);
    row.sense->setRange(kSenseLo, kSenseHi);
    // A spin box draws its own arrows, so it covers the places of both the box and the arrows.
    row.sense->setGeometry(DluRect(units_, kRowPlaces[kRowSenseBox].x, y,
                                   kRowPlaces[kRowSenseBox].width + kRowPlaces[kRowSenseArrows].width, kRowHeightDlu));
    row.source = new QComboBox(this);
    // Kept in the same order as the list's entries, so that a chosen index leads straight to its
    // source value.
    row.sources = SourceItemsFor(c);
    for (const SourceItem& item : row.sources) row.source->addItem(QString::fromUtf8(item.text), item.value);
    row.source->setMaxVisibleItems(8);
    row.source->view()->setMinimumWidth(row.source->view()->sizeHintForColumn(0) + 24);
    place(row.source, kRowSource);
    rows_.push_back(row);

    // The handlers keep an index, not a reference, because adding later rows can move the elements
    // of rows_.
    const size_t index = rows_.size() - 1;
    auto at = [this, index]() -> ControlRow& { return rows_[index]; };
    for (QSlider* s : {row.value_slider, row.low_slider, row.high_slider}) {
        connect(s, &QSlider::valueChanged, this, [this, at, s] { slider_moved(at(), s); });
    }
    for (QLineEdit* b : {row.value_box, row.low_box, row.high_box}) {
        connect(b, &QLineEdit::editingFinished, this, [this, at, b] { leave_box(at(), b); });
    }
    connect(row.sense, &QSpinBox::valueChanged, this, [this, at](int v) { sense_changed(at(), v); });
    // activated comes only from the user's choice, so LayOutRows can set the index without a
    // signal to block.
    connect(row.source, &QComboBox::activated, this, [this, at](int i) { source_chosen(at(), i); });
}

ControlRow* ControlPage::row_of_slot(int slot) {
    for (ControlRow& r : rows_) {
        if (r.slot == slot) return &r;
    }
    return nullptr;
}

void ControlPage::show_row(const ControlRow& row, bool on_page) {
    // The source decides which of the value, range and sense widgets make sense; the label and the
    // source list show whenever the row is on the page.
    const RowVisibility v = VisibilityFor(module_.controls[row.slot].source);
    row.label->setVisible(on_page);
    row.source->setVisible(on_page);
    row.value_slider->setVisible(on_page && v.value);
    row.value_box->setVisible(on_page && v.value);
    row.low_slider->setVisible(on_page && v.range);
    row.low_box->setVisible(on_page && v.range);
    row.high_slider->setVisible(on_page && v.range);
    row.high_box->setVisible(on_page && v.range);
    row.sense->setVisible(on_page && v.sense);
}

void ControlPage::LayOutRows() {
    laying_out_ = true;
    // Rows of other pages are refilled as well, because take_sliders later reads the sliders of
    // every row back into the module.
    for (ControlRow& row : rows_) {
        const Control& c = module_.controls[row.slot];
        // The whole-number quotient is the row's page: if a page held 8 rows, slot 9 would be on
        // page 1, the second.
        show_row(row, row.slot / kRowsPerPage == page_);
        SetSlider(row.low_slider, c.range_lo);
        SetBox(row.low_box, c.range_lo);
        SetSlider(row.high_slider, c.range_hi);
        SetBox(row.high_box, c.range_hi);
        SetSlider(row.value_slider, c.value);
        SetBox(row.value_box, c.value);
        row.sense->blockSignals(true);
        row.sense->setValue(c.sense);
        row.sense->blockSignals(false);
        row.source->setCurrentIndex(SourceItemIndex(row.sources, c.source));
    }
    const bool pager = PagerShown(highest_);
    pager_label_->setVisible(pager);
    pager_left_->setVisible(pager);
    pager_right_->setVisible(pager);
    if (pager) pager_label_->setText(Q(PagerText(page_, highest_)));
    if (file_name_ != nullptr && page_ == 0) {
        file_name_->setText(QString::fromUtf8(module_.path, static_cast<int>(strnlen(module_.path, sizeof module_.path))));
    }
    laying_out_ = false;
}

void ControlPage::step_page(int step) {
    page_ = StepPage(page_, step, highest_);
    LayOutRows();
}

// Copies all rows, not just the one that moved, so every slider must already agree with its
// control; LayOutRows and leave_box see to that.
void ControlPage::take_sliders() {
    for (ControlRow& row : rows_) {
        Control& c = module_.controls[row.slot];
        c.value = row.value_slider->value();
        c.range_lo = row.low_slider->value();
        c.range_hi = row.high_slider->value();
    }
}

void ControlPage::slider_moved(ControlRow& row, QSlider* slider) {
    if (laying_out_) return;
    QLineEdit* box = slider == row.value_slider ? row.value_box : slider == row.low_slider ? row.low_box : row.high_box;
    SetBox(box, slider->value());
    take_sliders();
    owner().dialog().SetChangesMade(true);
}

// Sets *changed when the name differs but never clears it, so the caller must give it a starting
// value.
void ControlPage::take_file_name(bool* changed) {
    if (file_name_ == nullptr) return;
    const std::string text = file_name_->text().toStdString();
    if (text == std::string(module_.path, strnlen(module_.path, sizeof module_.path))) return;
    std::memset(module_.path, 0, sizeof module_.path);
    // One byte less than the array is copied over zeroed memory, so the path always ends in a
    // zero; a longer name is cut.
    std::strncpy(module_.path, text.c_str(), sizeof module_.path - 1);
    *changed = true;
}

void ControlPage::leave_box(ControlRow& row, QLineEdit* box) {
    if (laying_out_) return;
    Control& c = module_.controls[row.slot];
    int32_t* field = box == row.value_box ? &c.value : box == row.low_box ? &c.range_lo : &c.range_hi;
    QSlider* slider = box == row.value_box ? row.value_slider : box == row.low_box ? row.low_slider : row.high_slider;
    // The outcome holds the number to keep, which may not be what was typed, so the slider and the
    // box are both set from it.
    const BoxOutcome out = LeaveNumberBox(box->text().toStdString(), *field, c.limit_lo, c.limit_hi);
    *field = out.stored;
    SetSlider(slider, out.stored);
    SetBox(box, out.stored);
    // SetChangesMade overwrites the flag. Passing out.changed alone would forget earlier edits
    // whenever a box is left unaltered.
    bool changed = owner().dialog().state().changes_made || out.changed;
    take_file_name(&changed);
    owner().dialog().SetChangesMade(changed);
}

void ControlPage::sense_changed(ControlRow& row, int value) {
    if (laying_out_) return;
    Control& c = module_.controls[row.slot];
    c.sense = StepSense(value, 0);
    owner().dialog().SetChangesMade(true);
}

void ControlPage::source_chosen(ControlRow& row, int index) {
    // An index of -1 means no entry, and must not reach the vector.
    if (index < 0 || index >= static_cast<int>(row.sources.size())) return;
    module_.controls[row.slot].source = row.sources[static_cast<size_t>(index)].value;
    // Only the choice of visible widgets depends on the source; their numbers are already up to
    // date, so no new layout is needed.
    show_row(row, row.slot / kRowsPerPage == page_);
    owner().dialog().SetChangesMade(true);
}

void ControlPage::reset() {
    // The module rewrites its own controls, and the layout after it shows the result. A module
    // without this function just has its rows refilled.
    if (module_.ops.controls_definition != nullptr) module_.ops.controls_definition(&module_);
    LayOutRows();
    owner().dialog().SetChangesMade(true);
}

void ControlPage::test_module() {
    // A module of the Random type is tested with the whole display, not by itself.
    if (module_.type == kTypeRandom) {
        test_all();
        return;
    }
    Display& d = owner().dialog().engine().display();
    auto* copy = static_cast<Module*>(std::malloc(sizeof(Module)));
    if (copy == nullptr) return;
    std::memcpy(copy, &module_, sizeof(Module));
    // The copied record still points at its neighbour in the list; cutting that link leaves the
    // test display with this module alone.
    copy->next = nullptr;
    // As the only one of its type the copy is instance 0, and its name is made anew to match.
    copy->instance = 0;
    ModuleName(copy->name, copy->type, 0);
    // The real lists are set aside only for the launch, which saves the display before it returns.
    // They must be back before the copy is freed, or the display would point at released memory.
    const ModuleLists kept = d.lists;
    d.lists = ModuleLists{};
    d.lists.head[copy->type] = copy;
    d.lists.active[copy->type] = 1;
    owner().dialog().LaunchFullScreenTest();
    d.lists = kept;
    // The copy shares the module's state and library: only the record itself is released.
    std::free(copy);
}

void ControlPage::test_all() { owner().dialog().LaunchFullScreenTest(); }

void ControlPage::browse() {
    std::string path(module_.path, strnlen(module_.path, sizeof module_.path));
    const std::string before = path;
    // The chooser works on a local copy of the path, so cancelling leaves the module and the box
    // as they were.
    if (!owner().dialog().services().prompts->choose_image_file(this, &path)) return;
    file_name_->setText(QString::fromStdString(path));
    bool changed = false;
    // Setting the text from code raises no editingFinished, so the new name is taken over by hand.
    take_file_name(&changed);
    if (changed || path != before) owner().dialog().SetChangesMade(true);
}

}  // namespace mandra
