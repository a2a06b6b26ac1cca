// The pages the Edit Displays page shows at the right of its tree, one at a time: the three
// overviews, the palette pages, the sequencer page and a module's control page.
#pragma once
#include <QWidget>

#include "core/module.h"

namespace mandra {

class EditDisplaysPage;

// What the tree's nodes are.
enum class NodeKind { Display, Palette, Standard, Custom, Modules, Module };

class ChildPage : public QWidget {
public:
    ChildPage(EditDisplaysPage& owner, QWidget* parent) : QWidget(parent), owner_(owner) {}
    // The Edit Displays page became current again, or is being left.
    virtual void activated() {}
    virtual void deactivated() {}

protected:
    EditDisplaysPage& owner() { return owner_; }

private:
    EditDisplaysPage& owner_;
};

// The page for a node: an overview, a palette page, the sequencer page, the bitmap control page
// or the control page of module. The pages of later work plug in here (child_pages.cpp).
ChildPage* CreateChildPage(EditDisplaysPage& owner, QWidget* parent, NodeKind kind, Module* module);

}  // namespace mandra
