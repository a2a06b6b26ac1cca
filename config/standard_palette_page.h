// The standard palette page: the ten palette controls of a colour channel as control rows, the
// channel buttons, the colour effect of the channel, "Reset Palette Controls", "Test" and "Help".
#pragma once
#include <QColor>
#include <array>
#include <vector>

#include "config/child_page.h"
#include "config/control_rows.h"
#include "config/dialog_units.h"
#include "core/palette_settings.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace mandra {

// The channel the page shows and edits: one of the three, or all of them (showing red).
enum class PaletteChannelChoice { Red = 0, Green = 1, Blue = 2, All = 3 };
// Kept while the process runs; All at the start.
PaletteChannelChoice& PaletteChannelSelection();
// The channels an edit goes to: the chosen one, or all three with All or with Ctrl held.
std::vector<int> EditedChannels(PaletteChannelChoice choice, bool ctrl_held);
// The channel whose values are shown: red for All.
int ShownChannel(PaletteChannelChoice choice);
// The text colour of the number boxes and source lists: dark red, green or blue, black for All.
QColor ChannelTextColour(PaletteChannelChoice choice);

constexpr char kCtrlHint[] = "Hold the CTRL key down to change red, green, and blue.";

struct PaletteRow {
    int k = 0;
    QLabel* label = nullptr;
    QSlider* value_slider = nullptr;
    QLineEdit* value_box = nullptr;
    QSlider* low_slider = nullptr;
    QLineEdit* low_box = nullptr;
    QSlider* high_slider = nullptr;
    QLineEdit* high_box = nullptr;
    QSpinBox* sense = nullptr;
    QComboBox* source = nullptr;
    std::vector<SourceItem> sources;
};

class StandardPalettePage : public ChildPage {
public:
    StandardPalettePage(EditDisplaysPage& owner, QWidget* parent);

    PaletteSettings& settings();
    const std::array<PaletteRow, kPaletteControls>& rows() const { return rows_; }
    QPushButton* channel_button(PaletteChannelChoice c) const { return channel_buttons_[static_cast<int>(c)]; }
    QRadioButton* effect_button(int effect) const { return effect_buttons_[static_cast<size_t>(effect)]; }
    QPushButton* reset_button() const { return reset_; }
    QPushButton* test_button() const { return test_; }
    QPushButton* help_button() const { return help_; }

    // The page's steps, as its controls call them.
    void ShowChannel();
    void choose_channel(PaletteChannelChoice c);
    void choose_effect(int effect);
    void source_chosen(PaletteRow& row, int index);
    void slider_moved(PaletteRow& row, QSlider* slider);
    void leave_box(PaletteRow& row, QLineEdit* box);
    void sense_changed(PaletteRow& row, int value);
    void reset();

private:
    void build_row(int k);
    void show_row(const PaletteRow& row);
    void colour_row(const PaletteRow& row, const QColor& text);
    std::vector<int> edited() const;

    DialogBaseUnits units_;
    std::array<PaletteRow, kPaletteControls> rows_{};
    std::array<QPushButton*, 4> channel_buttons_{};
    std::array<QRadioButton*, 7> effect_buttons_{};
    QButtonGroup* effects_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* help_ = nullptr;
    bool laying_out_ = false;
};

}  // namespace mandra
