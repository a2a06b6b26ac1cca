// The five small images of the Edit Displays tree, 16 by 16, drawn here.
#pragma once
#include <QIcon>

#include "config/child_page.h"

namespace mandra {
QIcon TreeImage(NodeKind kind);
}  // namespace mandra
