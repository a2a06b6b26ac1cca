// Placeholders of the Sound and Video Mode pages.
#pragma once

namespace mandra {
class ConfigSheet;
class SheetPage;
SheetPage* CreateSoundPage(ConfigSheet& sheet);
SheetPage* CreateVideoModePage(ConfigSheet& sheet);
}  // namespace mandra
