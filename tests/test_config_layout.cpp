// Every page of the sheet laid out at the font resolution the run gives (QT_FONT_DPI): no text
// cut off, no two controls on top of each other. With MANDRA_SCREENSHOT_DIR each page is saved.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "config/config_sheet.h"
#include "config/control_page.h"
#include "config/edit_displays_page.h"
#include "config_fakes.h"
#include "plugins/loader.h"
#include "store/paths.h"
#include "store/saver_key.h"

using namespace mandra;
namespace fs = std::filesystem;

namespace {

// isVisibleTo answers as if the page itself were showing, so the result does not depend on the
// page's own state. A widget of empty size takes up no room and is left out.
bool Shown(const QWidget* w, const QWidget* page) { return w->isVisibleTo(page) && !w->size().isEmpty(); }

// '&' marks a shortcut letter and is not drawn, so it is dropped from the messages. A wrapping
// label gives an empty string, which exempts it from the width check, since its text can continue
// on another line.
QString TextOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().remove('&');
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->wordWrap() ? QString() : l->text();
    return {};
}

// The width a control's text needs: a button's or check box's own size hint, a label's text.
int NeededWidth(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w)) return w->sizeHint().width();
    return w->fontMetrics().horizontalAdvance(TextOf(w));
}

}  // namespace

// One home, engine and sheet serve the whole run. The misfits found by check() are gathered in
// problems_ and judged once at the end, so a single run reports them together instead of stopping
// at the first.
class TestConfigLayout : public QObject {
    Q_OBJECT

    PrivateHome home_;
    // Declared before sheet_, which is built on *engine_: members are destroyed in reverse order,
    // so the sheet goes first.
    std::unique_ptr<ConfigEngine> engine_;
    std::unique_ptr<ConfigSheet> sheet_;
    ScriptedPrompts prompts_;
    CountedProcesses processes_;
    MissingHelp help_;
    QStringList problems_;

    // Does nothing unless the directory is set. The name carries the font resolution, so runs at
    // several resolutions can share a directory: "sheet-sound-96dpi.png", or
    // "sheet-sound-96-fontsdpi.png" with high-DPI scaling set to "0".
    void save(const QString& name) {
        const char* dir = std::getenv("MANDRA_SCREENSHOT_DIR");
        if (dir == nullptr) return;
        QString dpi = qEnvironmentVariable("QT_FONT_DPI", "96");
        if (qEnvironmentVariable("QT_ENABLE_HIGHDPI_SCALING") == "0") dpi += "-fonts";
        sheet_->grab().save(QString("%1/sheet-%2-%3dpi.png").arg(dir, name, dpi));
    }

    // Text that does not fit and leaf controls that overlap, among the page's visible controls.
    void check(QWidget* page, const QString& name) {
        QList<QWidget*> leaves;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Group boxes and child pages enclose other controls; as leaves they would be reported
            // for overlapping their own contents.
            if (!Shown(w, page) || qobject_cast<QGroupBox*>(w) || dynamic_cast<ChildPage*>(w)) continue;
            if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
                  qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w) || qobject_cast<QTreeWidget*>(w))) {
                continue;
            }
            // Parts inside a combo box or spin box, such as its line edit, are covered by the
            // outer control.
            if (w->parentWidget() && (qobject_cast<QComboBox*>(w->parentWidget()) ||
                                      qobject_cast<QAbstractSpinBox*>(w->parentWidget()))) {
                continue;
            }
            leaves << w;
            if (!TextOf(w).isEmpty() && NeededWidth(w) > w->width()) {
                problems_ << QString("%1: \"%2\" needs %3 px, has %4").arg(name, TextOf(w)).arg(NeededWidth(w)).arg(w->width());
            }
            // A widget's position is relative to its parent, so nested controls are mapped to page
            // coordinates before they are compared.
            const QRect inside = QRect(w->mapTo(page, QPoint(0, 0)), w->size());
            if (!page->rect().contains(inside)) {
                problems_ << QString("%1: \"%2\" (%3) reaches outside its page").arg(name, TextOf(w), w->metaObject()->className());
            }
        }
        for (int i = 0; i < leaves.size(); ++i) {
            for (int j = i + 1; j < leaves.size(); ++j) {
                const QRect a(leaves[i]->mapTo(page, QPoint(0, 0)), leaves[i]->size());
                const QRect b(leaves[j]->mapTo(page, QPoint(0, 0)), leaves[j]->size());
                // Starting j at i + 1 reports a pair once. Rectangles that merely touch do not
                // intersect, and a control lying inside its own ancestor is no overlap.
                if (a.intersects(b) && !leaves[i]->isAncestorOf(leaves[j]) && !leaves[j]->isAncestorOf(leaves[i])) {
                    problems_ << QString("%1: \"%2\" (%3) overlaps \"%4\" (%5)")
                                     .arg(name, TextOf(leaves[i]), leaves[i]->metaObject()->className(),
                                          TextOf(leaves[j]), leaves[j]->metaObject()->className());
                }
            }
        }
    }

    // index_in_type counts along the next chain: 0 is the first module of the type, 1 the second.
    void show_node(EditDisplaysPage* edit, int type, int index_in_type = 0) {
        Module* m = engine_->display().lists.head[type];
        for (int i = 0; i < index_in_type && m != nullptr; ++i) m = m->next;
        QVERIFY(m != nullptr);
        edit->ShowChildPage(NodeKind::Module, m);
    }

private slots:
    void initTestCase() {
        InstallPlugInLoader();
        home_.start();
        CreateSaverKey();
        {
            // This engine runs the start path with false and is gone at the closing brace, before
            // engine_ makes the same calls.
            ConfigEngine first;
            QVERIFY(first.open_shared_block(nullptr));
            first.load_start_display(false);
        }
        // An ofstream creates no directories, so the folder comes first. The display must be
        // written and named active before load_start_display(true), since show_node() looks its
        // modules up in the loaded display.
        fs::create_directories(DefaultDisplaysFolder());
        // Every kind of page: the longest module names, a bitmap, a sequencer, a plug-in.
        std::ofstream(DefaultDisplaysFolder() + "/Every Page.MDR", std::ios::binary)
            << "[Header]\r\nMagic=1107313153\r\n[Squiggle]\r\nUsed=1\r\n[Squiggle1]\r\nUsed=1\r\n[Bitmap]\r\nUsed=1\r\n"
               "Path=/home/someone/Pictures/*.png\r\n[PlugIn]\r\nUsed=1\r\nPluginPath=bubbles.so\r\n[Random]\r\nUsed=1\r\n";
        WriteActiveName("Every Page");
        // Zero keeps the quick preview off, so showing module pages starts no preview process.
        int32_t off = 0;
        WriteSaverValue("Preview", kRegNumber, &off, sizeof off);
        engine_ = std::make_unique<ConfigEngine>();
        QVERIFY(engine_->open_shared_block(nullptr));
        engine_->load_start_display(true);
        sheet_ = std::make_unique<ConfigSheet>(*engine_, SheetServices{&prompts_, &processes_, &help_});
        sheet_->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
    }
    void cleanupTestCase() {
        // The sheet holds a reference to the engine and must go before it.
        sheet_.reset();
        engine_.reset();
        home_.stop();
    }

    void everyPageFits() {
        // Indexed by page number, so a page added to the sheet needs a name at the same position
        // here.
        const QStringList names = {"choose-display", "edit-displays", "auxiliary", "sound", "video-mode"};
        for (int i = 0; i < sheet_->page_count(); ++i) {
            sheet_->tabs()->setCurrentIndex(i);
            // Runs the event loop briefly so that pending layout and painting are done before the
            // page is saved and measured.
            QTest::qWait(20);
            save(names[i]);
            check(sheet_->page(i), names[i]);
        }
        auto* edit = static_cast<EditDisplaysPage*>(sheet_->page(1));
        sheet_->tabs()->setCurrentIndex(1);
        struct Child {
            NodeKind kind;
            const char* name;
        };
        for (const Child& c : {Child{NodeKind::Display, "display-overview"}, Child{NodeKind::Palette, "palette-overview"},
                               Child{NodeKind::Modules, "module-overview"}}) {
            edit->ShowChildPage(c.kind, nullptr);
            QTest::qWait(20);
            save(c.name);
            check(edit, c.name);
        }
        show_node(edit, kTypeSquiggle, 1);
        QTest::qWait(20);
        save("control-page-squiggle1");
        check(edit, "control-page-squiggle1");
        if (auto* cp = dynamic_cast<ControlPage*>(edit->child_page())) {
            cp->step_page(1);
            check(edit, "control-page-squiggle1-page2");
            save("control-page-squiggle1-page2");
        }
        show_node(edit, kTypeBitmap);
        QTest::qWait(20);
        save("control-page-bitmap");
        check(edit, "control-page-bitmap");
        show_node(edit, kTypePlugIn);
        QTest::qWait(20);
        save("control-page-plugin");
        check(edit, "control-page-plugin");
        auto* plugin_page = dynamic_cast<ControlPage*>(edit->child_page());
        // Without rows the plug-in's page would be nearly empty and the layout check before this
        // would prove nothing.
        QVERIFY(plugin_page != nullptr && !plugin_page->rows().empty());  // the example plug-in bound
        show_node(edit, kTypeRandom);
        QTest::qWait(20);
        save("control-page-random");
        check(edit, "control-page-random");
        if (!problems_.isEmpty()) qWarning().noquote() << problems_.join("\n");
        QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join("; ")));
    }
};

QTEST_MAIN(TestConfigLayout)
#include "test_config_layout.moc"
