// The overview pages and the factory of the Edit Displays page's child pages.
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_sheet.h"
#include "config/control_page.h"
#include "config/edit_displays_page.h"

namespace mandra {

namespace {

// The words and help topic of one overview page. The pointers refer to string literals, which live
// as long as the program.
struct OverviewText {
    const char* title;
    const char* text;
    HelpTopic help;
};

const OverviewText kDisplayOverview = {
    "Display Overview",
    "A display is a palette and a set of modules that paint into the same picture while the palette moves "
    "the colours behind it.\n\nChoose \"Palette\" to set how the colours move, or a module under \"Modules\" to "
    "set its controls. Right-click the tree (or press \"Menu...\") to import or delete displays and to add "
    "modules; press Delete on a module to remove it.\n\n\"Save\" keeps the display under the name in the list; "
    "\"Save As...\" writes it to a file of your choice.",
    HelpTopic::HowToCreateADisplay};
const OverviewText kPaletteOverview = {
    "Palette Overview",
    "The palette gives the 236 animated colours of the picture. Each of red, green and blue follows its own "
    "colour effect and controls, so most of the motion you see is the colours moving.\n\n\"Standard\" sets the "
    "effects and their controls; \"Custom\" edits the custom palette that the Custom effect plays.",
    HelpTopic::StandardPalette};
const OverviewText kModuleOverview = {
    "Module Overview",
    "Modules draw the figures of the display, in the order of their types. Every control of a module moves "
    "within its range, driven by its source: set, random, oscillating, toggling, noise, or the sound that is "
    "playing.\n\nAdd modules through the menu (right-click or \"Menu...\"); select one to edit its controls.",
    HelpTopic::Modules};

// One class serves all three overviews, which differ only in their OverviewText. The page holds no
// state of its own: its buttons pass the request through the owner to the dialog or to the tree's
// context menu.
class OverviewPage : public ChildPage {
public:
    OverviewPage(EditDisplaysPage& owner, QWidget* parent, const OverviewText& text) : ChildPage(owner, parent) {
        auto* title = new QLabel(QString::fromUtf8(text.title), this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* body = new QLabel(QString::fromUtf8(text.text), this);
        body->setWordWrap(true);
        // The label gets all the spare height of the layout, and a QLabel centres its text
        // vertically by default; this keeps the text right under the title.
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* full_screen = new QPushButton(QStringLiteral("Full Screen Preview"), this);
        auto* help = new QPushButton(QStringLiteral("Help"), this);
        auto* menu = new QPushButton(QStringLiteral("Menu..."), this);
        // Made without a parent; addLayout below hands it to the page's layout, which then owns
        // it.
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(full_screen);
        buttons->addStretch(1);
        buttons->addWidget(help);
        buttons->addWidget(menu);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(title);
        layout->addWidget(body, 1);
        layout->addLayout(buttons);
        // Copied into a local so that the lambda can hold the value. The text parameter is a
        // reference that ends with the constructor, while the click comes later.
        const HelpTopic topic = text.help;
        // The constructor's parameter named owner hides the method of that name, hence
        // this->owner(). The lambda then fetches the owner at each click.
        connect(full_screen, &QPushButton::clicked, this, [this] { this->owner().dialog().LaunchFullScreenTest(); });
        connect(help, &QPushButton::clicked, this, [this, topic] { this->owner().dialog().ShowHelp(topic); });
        connect(menu, &QPushButton::clicked, this, [this] { this->owner().ShowContextMenu(); });
    }

protected:
    // A right-click on the page opens the same menu as the "Menu..." button. The base version is
    // not called, as it would ignore the event and let it travel on to the parent widget.
    void contextMenuEvent(QContextMenuEvent*) override { owner().ShowContextMenu(); }
};

// A page that a later part of the dialog fills (the palette pages, the sequencer page).
class PendingPage : public ChildPage {
public:
    PendingPage(EditDisplaysPage& owner, QWidget* parent, const char* title) : ChildPage(owner, parent) {
        auto* label = new QLabel(QString::fromUtf8(title), this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addStretch(1);
    }
};

}  // namespace

// Makes a new page at each call. The page is handed parent as its parent widget, so with a
// non-null parent Qt deletes it along with that widget. The module matters only for
// NodeKind::Module, and the caller must be ready for a null result.
ChildPage* CreateChildPage(EditDisplaysPage& owner, QWidget* parent, NodeKind kind, Module* module) {
    switch (kind) {
        case NodeKind::Display: return new OverviewPage(owner, parent, kDisplayOverview);
        case NodeKind::Palette: return new OverviewPage(owner, parent, kPaletteOverview);
        case NodeKind::Modules: return new OverviewPage(owner, parent, kModuleOverview);
        case NodeKind::Standard: return new PendingPage(owner, parent, "Standard Palette");
        case NodeKind::Custom: return new PendingPage(owner, parent, "Custom Palette");
        case NodeKind::Module:
            // Must come first: the next line reads the module's type, and ControlPage is given a
            // reference, which cannot be null.
            if (module == nullptr) return nullptr;
            // The sequencer is also a module, so its type is tested before the general case;
            // otherwise it would get a ControlPage like the rest.
            if (module->type == kTypeSequencer) return new PendingPage(owner, parent, "Sequencer");
            return new ControlPage(owner, parent, *module);
    }
    // Reached only by a value outside the cases above. As the switch has no default, compiler
    // warnings can point out a new NodeKind that was not added here.
    return nullptr;
}

}  // namespace mandra
