// The base of every window: runs the show and close handlers guarded, hides instead of destroying.
#pragma once
#include <QDialog>
#include <functional>

namespace ui {
class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);

    // While on, windows created leave the building of their controls to the moment they are first
    // shown (start-up creates every window, most of which the user may never open).
    static void setDeferredBuilding(bool on);
    static bool deferredBuilding();
    bool isBuilt() const { return !buildPending_; }
    void setVisible(bool visible) override;

protected:
    // Creates the window's controls and data objects.
    virtual void build() {}
    // Ends a window's constructor: builds now, or at the first showing while building is deferred.
    void buildOrDefer();

    virtual void FormShow() {}
    virtual void FormClose() {}
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // Runs `f`, which shows another window modally. A close asked for meanwhile (close(), reject(),
    // done()) takes effect when control comes back here, after that window has gone, as a launcher
    // behind a window it opened expects.
    void runNested(const std::function<void()> &f);
    // A fixed-size window whose title bar has no system menu (no close button).
    void makeFixedNoSystemMenu(bool toolWindow = false);

private:
    bool buildPending_ = false;
    int nested_ = 0;
    bool closeAsked_ = false;
    int closeResult_ = QDialog::Rejected;
};
} // namespace ui
