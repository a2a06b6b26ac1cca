// A module's control page, built from its control definitions: one row per defined control,
// ten rows a page, laid out in dialog units.
#pragma once
#include <array>
#include <vector>

#include "config/child_page.h"
#include "config/control_rows.h"
#include "config/dialog_units.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace mandra {

// One control's widgets together with the slot they edit. There are nine widgets for the ten parts
// of kRowPlaces, because a single spin box stands for both the Sense box and its arrows.
struct ControlRow {
    // Zero-based over the whole module, not over the page: slot 13 sits on the second page as its
    // fourth row, (13 % 10) * 15 + 20 = 65 dialog units down.
    int slot = 0;
    QLabel* label = nullptr;
    QSlider* value_slider = nullptr;
    QLineEdit* value_box = nullptr;
    QSlider* low_slider = nullptr;
    QLineEdit* low_box = nullptr;
    QSlider* high_slider = nullptr;
    QLineEdit* high_box = nullptr;
    QSpinBox* sense = nullptr;
    QComboBox* source = nullptr;
    // SourceItemIndex returns positions in this list, so its order has to match the items of the
    // source box.
    std::vector<SourceItem> sources;
};

class ControlPage : public ChildPage {
public:
    ControlPage(EditDisplaysPage& owner, QWidget* parent, Module& module);

    Module& module() { return module_; }
    int current_page() const { return page_; }
    const std::vector<ControlRow>& rows() const { return rows_; }
    ControlRow* row_of_slot(int slot);
    QLabel* pager_label() const { return pager_label_; }
    QToolButton* pager_left() const { return pager_left_; }
    QToolButton* pager_right() const { return pager_right_; }
    QGroupBox* group() const { return group_; }
    QPushButton* reset_button() const { return reset_; }
    QPushButton* test_module_button() const { return test_module_; }
    QPushButton* test_all_button() const { return test_all_; }
    QLineEdit* file_name_box() const { return file_name_; }
    QLineEdit* formats_box() const { return formats_; }

    void LayOutRows();
    // The page's steps, as its controls call them.
    void step_page(int step);
    void slider_moved(ControlRow& row, QSlider* slider);
    void leave_box(ControlRow& row, QLineEdit* box);
    void sense_changed(ControlRow& row, int value);
    void source_chosen(ControlRow& row, int index);
    void reset();
    void test_module();
    void test_all();
    void browse();

private:
    void build_row(int slot, const Control& c);
    void show_row(const ControlRow& row, bool on_page);
    void take_sliders();
    void take_file_name(bool* changed);

    // Held by reference, so the page must be closed before the module goes away; delete_module and
    // load_and_rebuild in EditDisplaysPage close it first.
    Module& module_;
    DialogBaseUnits units_;
    // A reference or pointer to an element goes stale as soon as the vector grows.
    std::vector<ControlRow> rows_;
    // Zero-based; PagerText adds one for display.
    int page_ = 0;
    // Starts at the value HighestDefinedSlot gives for a module without defined controls, for
    // which PageCount still answers one page and PagerShown false.
    int highest_ = -1;
    bool laying_out_ = false;
    QGroupBox* group_ = nullptr;
    QLabel* source_heading_ = nullptr;
    QLabel* pager_label_ = nullptr;
    QToolButton* pager_left_ = nullptr;
    QToolButton* pager_right_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* test_module_ = nullptr;
    QPushButton* test_all_ = nullptr;
    // The bitmap control page's additions.
    QLineEdit* formats_ = nullptr;
    QLineEdit* file_name_ = nullptr;
    QPushButton* browse_ = nullptr;
};

// "*.rle *.dib" followed by ", *.%s" for the extension of every graphics import filter.
std::string SupportedImageFormatsText();

}  // namespace mandra
