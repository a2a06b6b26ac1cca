// One page of the configuration sheet. The sheet tells every page when it becomes current, when
// it is left, when OK or Cancel ends the sheet and when the sheet's window is active again.
#pragma once
#include <QWidget>

namespace mandra {

class ConfigSheet;

class SheetPage : public QWidget {
public:
    explicit SheetPage(ConfigSheet& sheet) : sheet_(sheet) {}

    // The page became the current one.
    virtual void set_active() {}
    // The page is being left for another one.
    virtual void kill_active() {}
    // OK was pressed: false keeps the sheet open on this page.
    virtual bool query_ok() { return true; }
    // The sheet is ending (after OK's query or on Cancel).
    virtual void sheet_ending(bool /*ok*/) {}
    // The sheet's window became active again (for example after a full-screen test).
    virtual void sheet_activated() {}

protected:
    ConfigSheet& sheet() { return sheet_; }

private:
    ConfigSheet& sheet_;
};

}  // namespace mandra
