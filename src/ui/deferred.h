// Windows that build their controls at their first showing while start-up defers building.
#pragma once
#include <QWidget>

namespace ui {
// While on, windows created leave the building of their controls to the moment they are first
// shown (start-up creates every window, most of which the user may never open).
void setDeferredBuilding(bool on);
bool deferredBuilding();

// A window (QDialog, QMainWindow, ...) whose controls are made by build(). Its constructor ends
// with buildOrDefer(); a deferred build runs as the window is first made visible, before its
// show handler, however it is shown (show(), exec(), setVisible()).
template <class Window> class DeferredBuilding : public Window {
public:
    using Window::Window;

    bool isBuilt() const { return !buildPending_; }

    void setVisible(bool visible) override
    {
        if (visible && buildPending_) {
            buildPending_ = false;
            build();
        }
        Window::setVisible(visible);
    }

protected:
    // Creates the window's controls and data objects.
    virtual void build() {}
    // Ends a window's constructor: builds now, or at the first showing while building is deferred.
    void buildOrDefer()
    {
        if (deferredBuilding())
            buildPending_ = true;
        else
            build();
    }
    // A build put off runs now (a window that must be ready before it is first shown).
    void buildNow()
    {
        if (buildPending_) {
            buildPending_ = false;
            build();
        }
    }

private:
    bool buildPending_ = false;
};
} // namespace ui
