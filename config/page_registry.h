// The sheet's pages in their order. A page is one file pair deriving from SheetPage; adding or
// replacing a page is one line in page_registry.cpp.
#pragma once
#include <QIcon>
#include <vector>

namespace mandra {

class ConfigSheet;
class SheetPage;

struct PageDefinition {
    const char* title;  // the tab's text
    QIcon (*icon)();    // the tab's icon
    SheetPage* (*create)(ConfigSheet& sheet);
};

const std::vector<PageDefinition>& SheetPageDefinitions();

// Page titles, as the tabs show them.
constexpr char kChooseDisplayTitle[] = "Choose Display";
constexpr char kEditDisplaysTitle[] = "Edit Displays";
constexpr char kAuxiliaryTitle[] = "Auxiliary Settings";
constexpr char kSoundTitle[] = "Sound";
constexpr char kVideoModeTitle[] = "Video Mode";

}  // namespace mandra
