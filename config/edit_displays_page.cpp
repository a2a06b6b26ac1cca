/*
 * Lists the saved displays, shows the current one as a tree of palette and modules, and opens the
 * child page for the selected node in a frame. Tree rows carry a kind, plus a name and type for
 * modules, but no Module pointers, so each action looks its module up again. Because a control
 * page refers to its Module, steps that remove modules or load another display close the child
 * page before they do so and rebuild the tree afterwards. Edits raise the sheet's changes-made
 * flag; loading and saving lower it.
 */
#include "config/edit_displays_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <strings.h>

#include "config/config_sheet.h"
#include "config/control_page.h"
#include "config/dialog_units.h"
#include "config/tree_images.h"
#include "plugins/loader.h"
#include "store/load_common.h"

namespace mandra {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;
// The key FindModule searches by. A row whose module has gone therefore leads to a failed lookup
// rather than to a dangling pointer.
constexpr int kNameRole = Qt::UserRole + 2;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

QTreeWidgetItem* NewNode(NodeKind kind, const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kKindRole, static_cast<int>(kind));
    item->setIcon(0, TreeImage(kind));
    return item;
}

QTreeWidgetItem* ModuleNode(const Module& m) {
    QTreeWidgetItem* item = NewNode(NodeKind::Module, Q(Text(m.name, sizeof m.name)));
    item->setData(0, kTypeRole, m.type);
    item->setData(0, kNameRole, Q(Text(m.name, sizeof m.name)));
    return item;
}

NodeKind KindOf(const QTreeWidgetItem* item) { return static_cast<NodeKind>(item->data(0, kKindRole).toInt()); }

// Walks the types in order and returns the first match, so two modules of the same name cannot be
// told apart here.
Module* FindModule(Display& d, const std::string& name) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (Module* m = d.lists.head[t]; m != nullptr; m = m->next) {
            if (name == Text(m->name, sizeof m->name)) return m;
        }
    }
    return nullptr;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Drops the folder and only the last extension, so "/x/Blue.Sky.MDR" becomes "Blue.Sky".
std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Compares the text of the paths, ignoring case and trailing slashes; a lone "/" is kept. Links
// and ".." are not resolved.
bool SameFolder(std::string a, std::string b) {
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The child page area: wide and high enough for a control page in dialog units.
constexpr int kChildWidthDlu = 322;
constexpr int kChildHeightDlu = 246;

}  // namespace

std::string OverwriteSettingsText(const std::string& name) {
    return "Are you sure you want to overwrite the existing settings for " + name + "?";
}

std::vector<std::string> ListPlugInFilesForMenu() {
    std::vector<std::string> files;
    ListPlugInFiles([&files](int32_t, const std::string& name) { files.push_back(name); });
    return files;
}

// The plug-in files are listed once, when the page is created, and each context menu is built from
// that list.
EditDisplaysPage::EditDisplaysPage(ConfigSheet& sheet) : SheetPage(sheet), plugin_files(ListPlugInFilesForMenu()) {
    auto* label = new QLabel(QStringLiteral("Saved Displays"), this);
    list_ = new QComboBox(this);
    list_->setEditable(false);
    list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_->setMinimumContentsLength(14);
    label->setBuddy(list_);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the Delete key before the tree handles it.
    tree_->installEventFilter(this);
    clear_ = new QCheckBox(QStringLiteral("Clear"), this);
    save_ = new QPushButton(QStringLiteral("&Save"), this);
    save_as_ = new QPushButton(QStringLiteral("Save &As..."), this);
    interactive_ = new QPushButton(QStringLiteral("Interactive..."), this);
    frame_ = new QWidget(this);
    const DialogBaseUnits units = BaseUnitsOf(font());
    frame_->setFixedSize(DluToPixelsX(units, kChildWidthDlu), DluToPixelsY(units, kChildHeightDlu));

    auto* left = new QVBoxLayout;
    left->addWidget(label);
    left->addWidget(list_);
    left->addWidget(tree_, 1);
    left->addWidget(clear_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addWidget(save_as_);
    left->addLayout(buttons);
    left->addWidget(interactive_);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(frame_, 0, Qt::AlignTop);

    // The activated signal comes only from a choice by the user, so selecting a name from code, as
    // SelectInLists does, does not load a display again.
    connect(list_, &QComboBox::activated, this, [this](int index) { choose_display(list_->itemText(index)); });
    connect(clear_, &QCheckBox::clicked, this, [this](bool checked) { clear_toggled(checked); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(save_as_, &QPushButton::clicked, this, [this] { save_as(); });
    connect(interactive_, &QPushButton::clicked, this, [this] { interactive(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { tree_selection_changed(); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this] { ShowContextMenu(); });
    sheet.on_changes_made([this](bool flag) { save_->setEnabled(flag); });
    // The rows and the child page describe the display about to be replaced. The page is closed
    // straight away, while the tree is only marked and is rebuilt in set_active or by the next
    // RebuildTree.
    sheet.on_display_replacing([this] {
        CloseChildPage();
        tree_stale_ = true;
    });

    // Opening the page.
    sheet.register_display_list(list_);
    sheet.FillDisplayList(list_);
    sheet.SetChangesMade(false);
}

EditDisplaysPage::~EditDisplaysPage() { CloseChildPage(); }

void EditDisplaysPage::set_active() {
    // Compares with the name noted in kill_active, so a display chosen elsewhere in the meantime
    // is noticed; otherwise the tree and the open page are kept.
    if (list_->currentText().toStdString() != name_when_left_ || tree_stale_) {
        CloseChildPage();
        RebuildTree();
        // Selecting the root runs tree_selection_changed, which opens the page for the display
        // node. RebuildTree opens none by itself.
        tree_->setCurrentItem(tree_->topLevelItem(0));
    }
    save_->setEnabled(sheet().state().changes_made);
    if (child_) child_->activated();
}

void EditDisplaysPage::kill_active() {
    name_when_left_ = list_->currentText().toStdString();
    if (child_) child_->deactivated();
}

bool EditDisplaysPage::query_ok() { return sheet().ConfirmDiscard(this); }

void EditDisplaysPage::sheet_ending(bool) {
    CloseChildPage();
    sheet().state().interactive_preview_open = false;
}

// Builds the tree anew from the engine's display and leaves it without a child page of its own
// choosing; callers that want one select a row afterwards.
void EditDisplaysPage::RebuildTree() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tree_->setUpdatesEnabled(false);
    // Makes tree_selection_changed ignore the selection changes that clearing and filling the tree
    // can cause.
    rebuilding_ = true;
    tree_stale_ = false;
    tree_->clear();
    const std::string active = ReadActiveName();
    QTreeWidgetItem* root = NewNode(NodeKind::Display, Q(active));
    QTreeWidgetItem* palette = NewNode(NodeKind::Palette, QStringLiteral("Palette"));
    palette->addChild(NewNode(NodeKind::Standard, QStringLiteral("Standard")));
    palette->addChild(NewNode(NodeKind::Custom, QStringLiteral("Custom")));
    QTreeWidgetItem* modules = NewNode(NodeKind::Modules, QStringLiteral("Modules"));
    Display& d = sheet().engine().display();
    // Modules are listed type by type and in list order within a type, an order add_module_node
    // keeps when it inserts a single row.
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (const Module* m = d.lists.head[t]; m != nullptr; m = m->next) modules->addChild(ModuleNode(*m));
    }
    root->addChild(palette);
    root->addChild(modules);
    tree_->addTopLevelItem(root);
    tree_->expandAll();
    rebuilding_ = false;
    tree_->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    // setChecked does not emit clicked, so clear_toggled is not run and the display is not marked
    // as changed.
    clear_->setChecked(d.clear_first != 0);
    sheet().SelectInLists(active);
}

// Finds the node by its kind rather than by position, and returns null while the tree is empty.
QTreeWidgetItem* EditDisplaysPage::modules_node() const {
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    if (root == nullptr) return nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        if (KindOf(root->child(i)) == NodeKind::Modules) return root->child(i);
    }
    return nullptr;
}

void EditDisplaysPage::add_module_node(Module* m) {
    QTreeWidgetItem* modules = modules_node();
    if (modules == nullptr) return;
    int at = 0;
    while (at < modules->childCount() && modules->child(at)->data(0, kTypeRole).toInt() <= m->type) ++at;
    modules->insertChild(at, ModuleNode(*m));
    modules->setExpanded(true);
}

void EditDisplaysPage::CloseChildPage() {
    if (child_ == nullptr) return;
    ChildPage* old = child_;
    // Cleared before the page is hidden, so that code reached from hide already finds no child
    // page.
    child_ = nullptr;
    old->hide();
    // Destruction waits for the event loop, so a page can be closed from within one of its own
    // handlers.
    old->deleteLater();
}

void EditDisplaysPage::ShowChildPage(NodeKind kind, Module* module) {
    CloseChildPage();
    child_ = CreateChildPage(*this, frame_, kind, module);
    // Some selections may have no page; the old one is closed by then, and the frame stays empty.
    if (child_ == nullptr) return;
    child_->setGeometry(0, 0, frame_->width(), frame_->height());
    child_->show();
}

void EditDisplaysPage::tree_selection_changed() {
    // Without this check, rebuilding the tree would open pages for rows that are about to be
    // replaced.
    if (rebuilding_) return;
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) return;
    // Noted before the pages are swapped, since the new page may take the focus and interrupt
    // moving through the tree by keyboard.
    QWidget* focus = QApplication::focusWidget();
    const NodeKind kind = KindOf(item);
    Module* module = nullptr;
    if (kind == NodeKind::Module) {
        module = FindModule(sheet().engine().display(), item->data(0, kNameRole).toString().toStdString());
        // The row names a module the display no longer has; the page already open is left as it
        // is.
        if (module == nullptr) return;
    }
    ShowChildPage(kind, module);
    // If the focus was inside the old page, that widget is hidden now and is skipped. The pointer
    // is still usable because CloseChildPage only defers the deletion.
    if (focus != nullptr && focus->isVisible()) focus->setFocus();
}

// Delete removes the module of the current row and is consumed; on other rows the key goes on to
// the base class.
bool EditDisplaysPage::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tree_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        QTreeWidgetItem* item = tree_->currentItem();
        if (item != nullptr && KindOf(item) == NodeKind::Module) {
            delete_module(item->data(0, kNameRole).toString().toStdString());
            return true;
        }
    }
    return SheetPage::eventFilter(watched, e);
}

// The common path for replacing the display. The page is closed while its module still exists, the
// tree is rebuilt from the loaded display, and the root is selected last so that its page is built
// from the new data.
void EditDisplaysPage::load_and_rebuild(const std::string& name) {
    CloseChildPage();
    sheet().LoadChosenDisplay(name);
    RebuildTree();
    sheet().SetChangesMade(false);
    tree_->setCurrentItem(tree_->topLevelItem(0));
}

void EditDisplaysPage::choose_display(const QString& chosen) {
    if (!sheet().ConfirmDiscard(this)) {
        // The list already shows the new choice when this runs, so a refusal has to put the
        // current display's name back.
        sheet().SelectInLists(sheet().engine().current_name());
        return;
    }
    load_and_rebuild(chosen.toStdString());
    if (sheet().preview_follows_edits()) sheet().SchedulePreviewUpdate();
}

void EditDisplaysPage::clear_toggled(bool checked) {
    sheet().engine().display().clear_first = checked ? 1 : 0;
    sheet().SetChangesMade(true);
}

void EditDisplaysPage::save() {
    std::string name = list_->currentText().toStdString();
    if (name.empty()) name = kScratchDisplayName;
    // A name not yet listed is added without a question; a listed one is overwritten only after
    // the user agrees, and refusing leaves everything unchanged.
    if (!sheet().ListsHold(name)) {
        sheet().AddToLists(name);
        sheet().SelectInLists(name);
    } else if (!sheet().services().prompts->ask(
                   this, Prompt{OverwriteSettingsText(name), kOverwriteSettingsCaption, PromptIcon::Question})) {
        return;
    }
    // Kept because save may alter name; comparing the two shows whether the entry in the lists has
    // to be replaced.
    const std::string listed = name;
    sheet().engine().save(name);
    if (name != listed) {
        // The file was named without the characters a file name cannot hold.
        sheet().RemoveFromLists(listed);
        sheet().AddToLists(name);
        sheet().SelectInLists(name);
    }
    sheet().SetChangesMade(false);
}

void EditDisplaysPage::save_as() {
    ConfigEngine& engine = sheet().engine();
    // Takes the box's state into the display before it is written out.
    engine.display().clear_first = clear_->isChecked() ? 1 : 0;
    const std::string folder = SavedDisplaysFolder();
    const std::string chosen = sheet().services().prompts->choose_export_file(
        this, folder, list_->currentText().toStdString() + kDisplayExtension);
    if (chosen.empty()) return;
    DisplayIo io = engine.io();
    // A failed export returns before the lists and the changes-made flag are touched.
    if (!ExportDisplayTo(io, chosen)) return;
    std::string name = BaseNameOf(chosen);
    SanitizeDisplayName(name);
    // Only a file written to the saved displays folder belongs in the lists; an export to another
    // folder adds no entry, and a name already listed is not added twice.
    if (SameFolder(FolderOf(chosen), folder) && !sheet().ListsHold(name)) {
        sheet().AddToLists(name);
        sheet().SelectInLists(name);
    }
    sheet().SetChangesMade(false);
    RebuildTree();
}

void EditDisplaysPage::interactive() {
    // The interactive preview window opens and closes here once it exists.
}

void EditDisplaysPage::delete_module(const std::string& name) {
    Display& d = sheet().engine().display();
    Module* m = FindModule(d, name);
    if (m == nullptr) return;
    // Copied out first, because m must not be used once RemoveModule has taken the module away.
    const int32_t type = m->type;
    // Has to come before the removal, since the open page may hold a reference to this very
    // module.
    CloseChildPage();
    RemoveModule(d.lists, name.c_str());
    // When the last module of a type goes, the type is switched off as well.
    if (d.lists.head[type] == nullptr) d.lists.active[type] = 0;
    sheet().SetChangesMade(true);
    RebuildTree();
}

// Builds the menu from the display as it is now, so it has to be made anew each time it is shown.
// The caller disposes of it.
QMenu* EditDisplaysPage::BuildContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("&Import *.MDR File(s)..."), this, [this] { import_displays(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Delete current display"), this, [this] { delete_current_display(); });
    menu->addSeparator();
    QMenu* add = menu->addMenu(QStringLiteral("&Add Module"));
    const Display& d = sheet().engine().display();
    for (int32_t t = 0; t < kModuleTypeCount; ++t) {
        if (t == kTypePlugIn) {
            // With no plug-in files the submenu is left out altogether instead of being shown
            // empty.
            if (plugin_files.empty()) continue;
            QMenu* plugins = add->addMenu(QStringLiteral("Plug-Ins"));
            const size_t shown = std::min(plugin_files.size(), static_cast<size_t>(kMaxPlugInMenuItems));
            for (size_t i = 0; i < shown; ++i) {
                // Copied into the action, so the handler does not depend on plugin_files or the
                // loop index.
                const std::string file = plugin_files[i];
                plugins->addAction(Q(file), this, [this, file] { add_plugin(file); });
            }
            continue;
        }
        // These two types allow one module each, so their entries disappear while one exists.
        if ((t == kTypeSequencer || t == kTypeRandom) && d.lists.head[t] != nullptr) continue;
        add->addAction(QString::fromUtf8(kModuleTypeNames[t]), this, [this, t] { add_module(t); });
    }
    return menu;
}

void EditDisplaysPage::ShowContextMenu() {
    QMenu* menu = BuildContextMenu(this);
    // Blocks until the menu closes, and a chosen action runs within this call; the menu can be
    // released afterwards.
    menu->exec(QCursor::pos());
    menu->deleteLater();
}

void EditDisplaysPage::import_displays() {
    if (!sheet().ConfirmDiscard(this)) return;
    const std::vector<std::string> files = sheet().services().prompts->choose_import_files(this, SavedDisplaysFolder());
    if (files.empty()) return;
    if (files.size() > 1) QApplication::setOverrideCursor(Qt::WaitCursor);
    DialogPrompts& prompts = *sheet().services().prompts;
    const OverwriteQuestion ask = [this, &prompts](const std::string& name) {
        return prompts.ask(this, Prompt{OverwriteQuestionText(name), kOverwriteCaption, PromptIcon::Question});
    };
    std::string imported;
    // Announced before the first file is read, so the open page and the tree are not left relying
    // on the old display during the import.
    sheet().ReplacingDisplay();
    for (const std::string& path : files) {
        std::string name;
        DisplayIo io = sheet().engine().io();
        // A file that is not imported is passed over and the rest still get their turn.
        if (!ImportDisplayFile(io, path, ask, &name)) continue;
        sheet().AddToLists(name);
        // Overwritten by each success, so the last imported display is the one loaded: if the
        // first and third of three files succeed, the third is opened.
        imported = name;
    }
    if (files.size() > 1) QApplication::restoreOverrideCursor();
    if (imported.empty()) return;
    load_and_rebuild(imported);
}

void EditDisplaysPage::delete_current_display() {
    const std::string name = list_->currentText().toStdString();
    if (name.empty() || !sheet().ListsHold(name)) return;
    sheet().RemoveFromLists(name);
    DeleteDisplayFile(name.c_str());
    // Read again because removing the entry has changed what the list shows; the display now shown
    // is the next to load.
    const std::string now = list_->currentText().toStdString();
    if (!now.empty()) {
        load_and_rebuild(now);
        return;
    }
    // The list is empty, so there is nothing to load and only the page, the flag and the tree are
    // brought up to date.
    CloseChildPage();
    sheet().SetChangesMade(false);
    RebuildTree();
}

void EditDisplaysPage::add_module(int32_t type) {
    ConfigEngine& engine = sheet().engine();
    DisplayIo io = engine.io();
    const int32_t was_active = engine.display().lists.active[type];
    Module* m = AppendModule(engine.context(), io.env, engine.display().lists, type);
    if (m == nullptr) {
        // Puts the type's active flag back to its earlier value, whatever the failed attempt did
        // to it.
        engine.display().lists.active[type] = was_active;
        return;
    }
    engine.display().lists.active[type] = 1;
    // Adds one row instead of rebuilding, which keeps the current selection and the open page.
    add_module_node(m);
    sheet().SetChangesMade(true);
}

void EditDisplaysPage::add_plugin(const std::string& file_name) {
    ConfigEngine& engine = sheet().engine();
    DisplayIo io = engine.io();
    const int32_t was_active = engine.display().lists.active[kTypePlugIn];
    Module* m = AppendModule(engine.context(), io.env, engine.display().lists, kTypePlugIn);
    if (m == nullptr) {
        engine.display().lists.active[kTypePlugIn] = was_active;
        return;
    }
    add_module_node(m);
    // Must come before BindPlugin, which receives only the module and so can learn the file name
    // only from it.
    SetModuleText(m->plugin_path, file_name.c_str(), file_name.size());
    BindPlugin(io, *m);
    sheet().SetChangesMade(true);
}

}  // namespace mandra
