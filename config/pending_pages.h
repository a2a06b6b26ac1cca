// Placeholder of the Video Mode page.
#pragma once

namespace mandra {
class ConfigSheet;
class SheetPage;
SheetPage* CreateVideoModePage(ConfigSheet& sheet);
}  // namespace mandra
