// Placeholders of the Auxiliary Settings, Sound and Video Mode pages.
#pragma once

namespace mandra {
class ConfigSheet;
class SheetPage;
SheetPage* CreateAuxiliaryPage(ConfigSheet& sheet);
SheetPage* CreateSoundPage(ConfigSheet& sheet);
SheetPage* CreateVideoModePage(ConfigSheet& sheet);
}  // namespace mandra
