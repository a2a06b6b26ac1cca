// The sheet pages a later part of the dialog builds: Auxiliary Settings, Sound and Video Mode.
// Each shows its title and its "Help" until then.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_sheet.h"
#include "config/pending_pages.h"
#include "config/sheet_page.h"

namespace mandra {

namespace {

class PendingSheetPage : public SheetPage {
public:
    PendingSheetPage(ConfigSheet& sheet, const char* title, HelpTopic topic) : SheetPage(sheet) {
        auto* label = new QLabel(QString::fromUtf8(title), this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* help = new QPushButton(QStringLiteral("Help"), this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addStretch(1);
        layout->addWidget(help, 0, Qt::AlignRight);
        connect(help, &QPushButton::clicked, this, [this, topic] { this->sheet().ShowHelp(topic); });
    }
};

}  // namespace

SheetPage* CreateAuxiliaryPage(ConfigSheet& sheet) {
    return new PendingSheetPage(sheet, "Auxiliary Settings", HelpTopic::AuxiliarySettings);
}
SheetPage* CreateSoundPage(ConfigSheet& sheet) { return new PendingSheetPage(sheet, "Sound", HelpTopic::Sound); }
SheetPage* CreateVideoModePage(ConfigSheet& sheet) {
    return new PendingSheetPage(sheet, "Video Mode", HelpTopic::VideoMode);
}

}  // namespace mandra
