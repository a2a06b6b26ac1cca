/*
 * Shows one colour channel's palette controls as rows of widgets and writes edits straight into
 * the palette settings of the engine's display. Data runs two ways: ShowChannel copies settings
 * into the widgets, and the widgets' signals call the step methods, which write to the channels
 * edited() names and tell the dialog that something changed. While ShowChannel fills the widgets,
 * laying_out_ is true, so handlers set off by the filling return without writing. The channel
 * choice lives outside the page in PaletteChannelSelection(), so a page built later opens on the
 * channel chosen last.
 */
#include "config/standard_palette_page.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "config/compact_button.h"
#include "config/config_sheet.h"
#include "config/edit_displays_page.h"

namespace mandra {

namespace {

// Places in dialog units. The rows: y = 9 + 15 * row, height 12.
constexpr int kRowTop = 9, kRowPitch = 15, kRowHeight = 12;
constexpr int kLabelX = 4, kLabelWidth = 102;
constexpr int kValueSliderX = 109, kValueSliderWidth = 134, kValueBoxX = 244, kBoxWidth = 22;
// Low slider, low box, high slider and high box stand side by side: 109 + 42 = 151, + 22 = 173, +
// 42 = 215, + 22 = 237, just short of the sense box at 239. They cover the same columns as the
// value slider and box, so a row must not show both sets at once.
constexpr int kLowSliderX = 109, kRangeSliderWidth = 42, kLowBoxX = 151, kHighSliderX = 173, kHighBoxX = 215;
constexpr int kSenseX = 239, kSenseWidth = 27, kSourceX = 267, kSourceWidth = 46, kSourceDropHeight = 96;
constexpr int kChannelY = 161, kChannelWidth = 34;
constexpr int kEffectGroupY = 175, kEffectGroupHeight = 27;
// The radio buttons' widths, "Ramp" to "Custom".
constexpr int kEffectWidths[7] = {36, 34, 43, 42, 46, 45, 43};
constexpr int kButtonY = 207, kButtonHeight = 14;

// In the order of PaletteChannelChoice, because the constructor casts the index to that type. The
// ampersand marks the shortcut letter for Qt.
const char* const kChannelCaptions[4] = {"&Red", "&Green", "&Blue", "&All"};

// With ten rows the last one starts at 9 + 15 * 9 = 144 and ends at 156, above the channel buttons
// at 161.
int RowY(int k) { return kRowTop + kRowPitch * k; }

// Signals are blocked so that setting a value from code does not reach slider_moved, which would
// write it back to the settings. The earlier blocking state is put back rather than plain false,
// so a caller that had blocked the slider keeps it blocked.
void SetSlider(QSlider* s, int32_t v) {
    const bool was = s->blockSignals(true);
    s->setValue(v);
    s->blockSignals(was);
}

// Needs no signal blocking: setText does not emit editingFinished, the one box signal the page
// listens to.
void SetBox(QLineEdit* box, int32_t v) { box->setText(QString::number(v)); }

// The range is set before a value is, since QSlider clamps values to the range it has at that
// moment.
QSlider* NewSlider(QWidget* parent, const PaletteControlDef& d) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(d.limit_lo, d.limit_hi);
    s->setPageStep(TickInterval(d.limit_lo, d.limit_hi));
    return s;
}

// Reads the keyboard at the time of the call, so Ctrl counts for the edit being handled and is not
// remembered.
bool CtrlHeld() { return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0; }

}  // namespace

// Returns a reference to a static variable, so callers assign through it, and all instances of the
// page share the one choice.
PaletteChannelChoice& PaletteChannelSelection() {
    static PaletteChannelChoice choice = PaletteChannelChoice::All;
    return choice;
}

// The results index the first dimension of the settings' controls array and the effect array.
// Green alone gives {1}; Green with Ctrl gives {0, 1, 2}.
std::vector<int> EditedChannels(PaletteChannelChoice choice, bool ctrl_held) {
    if (choice == PaletteChannelChoice::All || ctrl_held) return {0, 1, 2};
    return {static_cast<int>(choice)};
}

// The result is also in EditedChannels for the same choice, with or without Ctrl. leave_box relies
// on this to find the number it shows afterwards.
int ShownChannel(PaletteChannelChoice choice) {
    return choice == PaletteChannelChoice::All ? 0 : static_cast<int>(choice);
}

QColor ChannelTextColour(PaletteChannelChoice choice) {
    switch (choice) {
        case PaletteChannelChoice::Red: return QColor(128, 0, 0);
        case PaletteChannelChoice::Green: return QColor(0, 128, 0);
        case PaletteChannelChoice::Blue: return QColor(0, 0, 128);
        case PaletteChannelChoice::All: break;
    }
    return QColor(0, 0, 0);
}

// The page stays hidden while it is built and is shown once ShowChannel has filled it. The rows,
// channel buttons and effect buttons must exist before that call, because it uses their pointers
// without checking them.
StandardPalettePage::StandardPalettePage(EditDisplaysPage& owner, QWidget* parent)
    : ChildPage(owner, parent), units_(BaseUnitsOf(font())) {
    hide();
    auto* heading = new QLabel(QStringLiteral("Source"), this);
    heading->setGeometry(DluRect(units_, kSourceX, 0, kSourceWidth, 9));
    for (int k = 0; k < kPaletteControls; ++k) build_row(k);

    for (int c = 0; c < 4; ++c) {
        QPushButton* b = new CompactButton(QString::fromUtf8(kChannelCaptions[c]), this);
        b->setCheckable(true);
        // Makes the checkable buttons under this parent act like radio buttons: checking one
        // unchecks the others.
        b->setAutoExclusive(true);
        b->setGeometry(DluRect(units_, kLabelX + c * (kChannelWidth + 2), kChannelY, kChannelWidth, kButtonHeight - 1));
        channel_buttons_[static_cast<size_t>(c)] = b;
        // Connected to clicked, not toggled, so the setChecked calls in the constructor and in
        // choose_channel do not start another channel change.
        connect(b, &QPushButton::clicked, this, [this, c] { choose_channel(static_cast<PaletteChannelChoice>(c)); });
    }
    auto* hint = new QLabel(QString::fromUtf8(kCtrlHint), this);
    hint->setWordWrap(true);
    // Starts behind the four buttons at 4 + 4 * 36 + 4 = 152 and runs to 313, the right edge of
    // the source lists (267 + 46).
    hint->setGeometry(DluRect(units_, kLabelX + 4 * (kChannelWidth + 2) + 4, kChannelY - 2, 313 - 152, 16));

    auto* group = new QGroupBox(QStringLiteral("Color Effect"), this);
    group->setGeometry(DluRect(units_, kLabelX, kEffectGroupY, 309, kEffectGroupHeight));
    effects_ = new QButtonGroup(this);
    // Counted from the group box's left edge, as the radio buttons are its children. The buttons
    // start at 6, 44, 80 and so on, and the last ends at 307, inside the box's width of 309.
    int x = 6;
    for (int e = 0; e < 7; ++e) {
        auto* r = new QRadioButton(QString::fromUtf8(kColourEffectNames[e]), group);
        r->setGeometry(DluRect(units_, x, 11, kEffectWidths[e], 10));
        x += kEffectWidths[e] + 2;
        // The id is the effect number, the same number that choose_effect stores and ShowChannel
        // uses as an index.
        effects_->addButton(r, e);
        effect_buttons_[static_cast<size_t>(e)] = r;
        connect(r, &QRadioButton::clicked, this, [this, e] { choose_effect(e); });
    }

    reset_ = new QPushButton(QStringLiteral("Reset Palette Controls"), this);
    reset_->setGeometry(DluRect(units_, kLabelX, kButtonY, 100, kButtonHeight));
    test_ = new QPushButton(QStringLiteral("Test"), this);
    test_->setGeometry(DluRect(units_, 200, kButtonY, 56, kButtonHeight));
    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setGeometry(DluRect(units_, 263, kButtonY, 50, kButtonHeight));
    connect(reset_, &QPushButton::clicked, this, [this] { reset(); });
    connect(test_, &QPushButton::clicked, this, [this] { this->owner().dialog().LaunchFullScreenTest(); });
    connect(help_, &QPushButton::clicked, this, [this] { this->owner().dialog().ShowHelp(HelpTopic::StandardPalette); });

    // Checking the button does not emit clicked, so the first filling has to be called for
    // explicitly.
    channel_buttons_[static_cast<size_t>(PaletteChannelSelection())]->setChecked(true);
    ShowChannel();
    show();
}

// Looked up anew at each use instead of being kept, so the page works on the display the engine
// holds at that moment. Writes through the reference change those settings at once; there is no
// separate apply step.
PaletteSettings& StandardPalettePage::settings() { return owner().dialog().engine().display().palette; }

// Creates the widgets for both ways a control can be shown, a single value or a low and high
// range, in overlapping places. show_row later decides which of them are visible.
void StandardPalettePage::build_row(int k) {
    const PaletteControlDef& d = kPaletteControlDefs[static_cast<size_t>(k)];
    PaletteRow& row = rows_[static_cast<size_t>(k)];
    row.k = k;
    const int y = RowY(k);
    row.label = new QLabel(QString::fromUtf8(d.shown_name), this);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.label->setGeometry(DluRect(units_, kLabelX, y + 1, kLabelWidth, 10));
    row.value_slider = NewSlider(this, d);
    row.value_slider->setGeometry(DluRect(units_, kValueSliderX, y, kValueSliderWidth, kRowHeight));
    row.value_box = new QLineEdit(this);
    row.value_box->setGeometry(DluRect(units_, kValueBoxX, y, kBoxWidth, kRowHeight));
    row.low_slider = NewSlider(this, d);
    row.low_slider->setGeometry(DluRect(units_, kLowSliderX, y, kRangeSliderWidth, kRowHeight));
    row.low_box = new QLineEdit(this);
    row.low_box->setGeometry(DluRect(units_, kLowBoxX, y, kBoxWidth, kRowHeight));
    row.high_slider = NewSlider(this, d);
    row.high_slider->setGeometry(DluRect(units_, kHighSliderX, y, kRangeSliderWidth, kRowHeight));
    row.high_box = new QLineEdit(this);
    row.high_box->setGeometry(DluRect(units_, kHighBoxX, y, kBoxWidth, kRowHeight));
    row.sense = new QSpinBox(this);
    row.sense->setRange(kSenseLo, kSenseHi);
    row.sense->setGeometry(DluRect(units_, kSenseX, y, kSenseWidth, kRowHeight));
    row.source = new QComboBox(this);
    // The list is built from the same stand-alone control for each row, with animatable set, and
    // not from the settings of the row's own control.
    Control every{};
    every.animatable = 1;
    row.sources = SourceItemsFor(every);
    // The items go in with the order of row.sources, so a list index is also an index into that
    // vector. source_chosen depends on this; sorting or inserting in only one of them would store
    // the wrong source.
    for (const SourceItem& item : row.sources) row.source->addItem(QString::fromUtf8(item.text), item.value);
    // 96 / 8 - 1 gives 11 visible items before the list scrolls.
    row.source->setMaxVisibleItems(kSourceDropHeight / 8 - 1);
    // The closed box is only 46 units wide, so the opened list gets its own minimum width from its
    // longest text plus 24 pixels.
    row.source->view()->setMinimumWidth(row.source->view()->sizeHintForColumn(0) + 24);
    row.source->setGeometry(DluRect(units_, kSourceX, y, kSourceWidth, kRowHeight));
    // The label and the source list are left out, as show_row never changes their visibility.
    for (QWidget* w : {static_cast<QWidget*>(row.value_slider), static_cast<QWidget*>(row.value_box),
                       static_cast<QWidget*>(row.low_slider), static_cast<QWidget*>(row.low_box),
                       static_cast<QWidget*>(row.high_slider), static_cast<QWidget*>(row.high_box),
                       static_cast<QWidget*>(row.sense)}) {
        w->hide();
    }
    // The handlers keep this pointer for the life of the page. It stays valid because rows_ is a
    // fixed array inside the page; a container that moves its elements would leave it dangling.
    PaletteRow* at = &row;
    for (QSlider* s : {row.value_slider, row.low_slider, row.high_slider}) {
        connect(s, &QSlider::valueChanged, this, [this, at, s] { slider_moved(*at, s); });
    }
    // editingFinished comes on Enter and on loss of focus, even when the number is the same, so
    // leave_box works out for itself whether anything changed.
    for (QLineEdit* b : {row.value_box, row.low_box, row.high_box}) {
        connect(b, &QLineEdit::editingFinished, this, [this, at, b] { leave_box(*at, b); });
    }
    // Unlike the sliders, this box is filled with its signals on, so sense_changed depends on
    // laying_out_ to tell filling from editing.
    connect(row.sense, &QSpinBox::valueChanged, this, [this, at](int v) { sense_changed(*at, v); });
    // activated is emitted for a user's choice only; setCurrentIndex in ShowChannel does not lead
    // back here.
    connect(row.source, &QComboBox::activated, this, [this, at](int i) { source_chosen(*at, i); });
}

std::vector<int> StandardPalettePage::edited() const { return EditedChannels(PaletteChannelSelection(), CtrlHeld()); }

// Sets three text roles because the widget's kind and the style decide which one draws the text.
// The base is fixed to white so the dark channel colours stay readable under a dark desktop theme.
void StandardPalettePage::colour_row(const PaletteRow& row, const QColor& text) {
    for (QWidget* w : {static_cast<QWidget*>(row.value_box), static_cast<QWidget*>(row.low_box),
                       static_cast<QWidget*>(row.high_box), static_cast<QWidget*>(row.sense),
                       static_cast<QWidget*>(row.source)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, Qt::white);
        w->setPalette(p);
    }
}

// Goes by the source of the shown channel alone. With All chosen that is red's source, even where
// green or blue has another.
void StandardPalettePage::show_row(const PaletteRow& row) {
    const Control& c = settings().controls[ShownChannel(PaletteChannelSelection())][row.k];
    const RowVisibility v = VisibilityFor(c.source);
    row.value_slider->setVisible(v.value);
    row.value_box->setVisible(v.value);
    row.low_slider->setVisible(v.range);
    row.low_box->setVisible(v.range);
    row.high_slider->setVisible(v.range);
    row.high_box->setVisible(v.range);
    row.sense->setVisible(v.sense);
}

void StandardPalettePage::ShowChannel() {
    // Without this flag, filling a sense box would call sense_changed, which writes to the edited
    // channels: with All chosen, merely showing red's sense would overwrite green's and blue's.
    laying_out_ = true;
    const PaletteChannelChoice choice = PaletteChannelSelection();
    const int ch = ShownChannel(choice);
    const QColor text = ChannelTextColour(choice);
    for (PaletteRow& row : rows_) {
        const Control& c = settings().controls[ch][row.k];
        show_row(row);
        colour_row(row, text);
        SetSlider(row.value_slider, c.value);
        SetBox(row.value_box, c.value);
        SetSlider(row.low_slider, c.range_lo);
        SetBox(row.low_box, c.range_lo);
        SetSlider(row.high_slider, c.range_hi);
        SetBox(row.high_box, c.range_hi);
        // Passes the stored number through the same StepSense call as sense_changed uses for an
        // edited one.
        row.sense->setValue(StepSense(c.sense, 0));
        row.source->setCurrentIndex(SourceItemIndex(row.sources, c.source));
    }
    const int32_t effect = settings().effect[ch];
    // The test keeps a stored effect outside 0 to 6 from indexing past the seven buttons.
    if (effect >= 0 && effect < 7) effect_buttons_[static_cast<size_t>(effect)]->setChecked(true);
    laying_out_ = false;
}

// The choice is stored first because ShowChannel reads it from there. Changing the channel alters
// no setting, so the dialog is not told of a change.
void StandardPalettePage::choose_channel(PaletteChannelChoice c) {
    PaletteChannelSelection() = c;
    channel_buttons_[static_cast<size_t>(c)]->setChecked(true);
    ShowChannel();
}

// The clicked button already shows the new effect, so the page is not filled again.
void StandardPalettePage::choose_effect(int effect) {
    for (int ch : edited()) settings().effect[ch] = effect;
    owner().dialog().SetChangesMade(true);
}

void StandardPalettePage::source_chosen(PaletteRow& row, int index) {
    if (index < 0 || index >= static_cast<int>(row.sources.size())) return;
    for (int ch : edited()) settings().controls[ch][row.k].source = row.sources[static_cast<size_t>(index)].value;
    // The new source can change which widgets the row needs, so the page is laid out again after
    // the source is stored.
    ShowChannel();
    owner().dialog().SetChangesMade(true);
}

// Copies all three sliders of the row to each edited channel, not just the one that moved. If red
// holds value 10 and range 0 to 50, and green 20 and 5 to 60, moving the value to 12 with All
// chosen gives green 12 and 0 to 50.
void StandardPalettePage::slider_moved(PaletteRow& row, QSlider* slider) {
    if (laying_out_) return;
    QLineEdit* box = slider == row.value_slider ? row.value_box : slider == row.low_slider ? row.low_box : row.high_box;
    SetBox(box, slider->value());
    for (int ch : edited()) {
        Control& c = settings().controls[ch][row.k];
        c.value = row.value_slider->value();
        c.range_lo = row.low_slider->value();
        c.range_hi = row.high_slider->value();
    }
    owner().dialog().SetChangesMade(true);
}

// Writes only the field that belongs to the box, in contrast to slider_moved. The typed text is
// weighed against each edited channel's own stored number and the control's limits, so the outcome
// can differ between channels.
void StandardPalettePage::leave_box(PaletteRow& row, QLineEdit* box) {
    if (laying_out_) return;
    const PaletteControlDef& d = kPaletteControlDefs[static_cast<size_t>(row.k)];
    QSlider* slider = box == row.value_box ? row.value_slider : box == row.low_box ? row.low_slider : row.high_slider;
    bool changed = false;
    int32_t shown = 0;
    for (int ch : edited()) {
        Control& c = settings().controls[ch][row.k];
        int32_t* field = box == row.value_box ? &c.value : box == row.low_box ? &c.range_lo : &c.range_hi;
        const BoxOutcome out = LeaveNumberBox(box->text().toStdString(), *field, d.limit_lo, d.limit_hi);
        *field = out.stored;
        // One changed channel is enough. Leaving a box without a change in any channel does not
        // mark the dialog as changed.
        changed = changed || out.changed;
        if (ch == ShownChannel(PaletteChannelSelection())) shown = out.stored;
    }
    // Slider and box both get the number that was really stored, replacing whatever text was
    // typed.
    laying_out_ = true;
    SetSlider(slider, shown);
    SetBox(box, shown);
    laying_out_ = false;
    if (changed) owner().dialog().SetChangesMade(true);
}

void StandardPalettePage::sense_changed(PaletteRow& row, int value) {
    if (laying_out_) return;
    const int32_t sense = StepSense(value, 0);
    for (int ch : edited()) settings().controls[ch][row.k].sense = sense;
    owner().dialog().SetChangesMade(true);
}

// Hands over the whole palette settings instead of going through edited(), so neither the chosen
// channel nor Ctrl is passed on. ShowChannel comes last, to show the values after the reset.
void StandardPalettePage::reset() {
    owner().dialog().SetChangesMade(true);
    ResetPaletteControls(settings());
    ShowChannel();
}

}  // namespace mandra
