// The Edit Displays page: a saved display as a tree (the display, its palette, its modules), the
// page of the selected node beside it, "Clear", "&Save", "Save &As..." and "Interactive...".
#pragma once
#include <string>
#include <vector>

#include "config/child_page.h"
#include "config/sheet_page.h"

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mandra {

constexpr char kOverwriteSettingsCaption[] = "Replace Existing Settings?";
// "Are you sure you want to overwrite the existing settings for %s?"
std::string OverwriteSettingsText(const std::string& name);
constexpr int kMaxPlugInMenuItems = 30;

// The plug-in files the "&Add Module" menu offers (file names in the order the folder lists them).
std::vector<std::string> ListPlugInFilesForMenu();

class EditDisplaysPage : public SheetPage {
public:
    explicit EditDisplaysPage(ConfigSheet& sheet);
    ~EditDisplaysPage() override;

    void set_active() override;
    void kill_active() override;
    bool query_ok() override;
    void sheet_ending(bool ok) override;

    ConfigSheet& dialog() { return sheet(); }
    QComboBox* display_list() const { return list_; }
    QTreeWidget* tree() const { return tree_; }
    QCheckBox* clear_box() const { return clear_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* save_as_button() const { return save_as_; }
    QPushButton* interactive_button() const { return interactive_; }
    ChildPage* child_page() const { return child_; }

    void RebuildTree();
    void ShowChildPage(NodeKind kind, Module* module);
    void CloseChildPage();
    // The context menu (also the overview pages' "Menu..."); the caller shows or drives it.
    QMenu* BuildContextMenu(QWidget* parent);
    void ShowContextMenu();

    // The page's steps, as its controls call them.
    void choose_display(const QString& name);
    void clear_toggled(bool checked);
    void save();
    void save_as();
    void interactive();
    void delete_module(const std::string& name);
    void import_displays();
    void delete_current_display();
    void add_module(int32_t type);
    void add_plugin(const std::string& file_name);

    // The plug-in files the menu offers (ListPlugInFilesForMenu unless a test sets them).
    std::vector<std::string> plugin_files;

private:
    void tree_selection_changed();
    void add_module_node(Module* m);
    QTreeWidgetItem* modules_node() const;
    void load_and_rebuild(const std::string& name);
    bool eventFilter(QObject* watched, QEvent* e) override;

    QComboBox* list_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QCheckBox* clear_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* save_as_ = nullptr;
    QPushButton* interactive_ = nullptr;
    QWidget* frame_ = nullptr;
    ChildPage* child_ = nullptr;
    std::string name_when_left_;
    bool rebuilding_ = false;
    bool tree_stale_ = true;  // the loaded display was replaced since the tree was built
};

}  // namespace mandra
