/*
 * Holds the fixed table from which the sheet's tabs are made, pairing each title with functions
 * for its icon and its page. Nothing is created until a caller invokes those functions.
 */
#include "config/page_registry.h"

#include <QApplication>
#include <QStyle>

#include "config/choose_display_page.h"
#include "config/edit_displays_page.h"
#include "config/pending_pages.h"

namespace mandra {

namespace {

// Needs a running QApplication, whose style supplies the icon; the table therefore stores
// functions, not finished icons.
QIcon StyleIcon(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

SheetPage* CreateChooseDisplayPage(ConfigSheet& sheet) { return new ChooseDisplayPage(sheet); }
SheetPage* CreateEditDisplaysPage(ConfigSheet& sheet) { return new EditDisplaysPage(sheet); }

}  // namespace

const std::vector<PageDefinition>& SheetPageDefinitions() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<PageDefinition> pages = {
        {kChooseDisplayTitle, [] { return StyleIcon(QStyle::SP_DesktopIcon); }, &CreateChooseDisplayPage},
        {kEditDisplaysTitle, [] { return StyleIcon(QStyle::SP_FileDialogDetailedView); }, &CreateEditDisplaysPage},
        {kAuxiliaryTitle, [] { return StyleIcon(QStyle::SP_FileDialogInfoView); }, &CreateAuxiliaryPage},
        {kSoundTitle, [] { return StyleIcon(QStyle::SP_MediaVolume); }, &CreateSoundPage},
        {kVideoModeTitle, [] { return StyleIcon(QStyle::SP_ComputerIcon); }, &CreateVideoModePage},
    };
    return pages;
}

}  // namespace mandra
