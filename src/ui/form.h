// The base of every window: guarded show and close handlers, hidden not destroyed, launchers.
#pragma once
#include "ui/deferred.h"
#include <QDialog>
#include <QPointer>
#include <functional>

class QPushButton;

namespace ui {
// A window looked up when it is needed: start-up creates the windows one after another, so a
// window handed to another one may not exist yet when that one is created.
using WindowRef = QDialog *(*)();
// The WindowRef of a global window pointer: ui::windowRef<pass>.
template <auto &window> QDialog *windowRef() { return window; }

// A widget marked so holds no content of the window's own (a grid's filter bar): typing there is
// nothing to keep.
constexpr const char *kNotContentProperty = "jxNotContent";

// A window whose controls build() makes, at once or at its first showing (ui/deferred.h).
class Form : public DeferredBuilding<QDialog> {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);

protected:
    virtual void FormShow() {}
    virtual void FormClose() {}
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // Runs `f`, which shows another window modally, as a launcher does. A close asked for
    // meanwhile (close(), reject(), done(), askLauncherToClose()) takes effect when control comes
    // back here, after that window has gone, as a launcher behind a window it opened expects.
    void runNested(const std::function<void()> &f);
    // For a window opened by a launcher: closes that launcher, the innermost one whose runNested()
    // is under way (the window's own opener, or the launcher behind the window that opened it).
    // Without a launcher running, nothing happens.
    static void askLauncherToClose();
    // A fixed-size window whose title bar has no system menu (no close button).
    void makeFixedNoSystemMenu(bool toolWindow = false);

    // The school's edition ([ui] school = 1) only; without it the window keeps its keys as they are.
    // Enter runs `button` (unless the box holding the focus has an Enter rule of its own).
    void setDefaultButton(QPushButton *button);
    // Esc asks before closing a window in which the user has typed since it was shown or since a
    // button last did its work without an error. A window whose boxes hold nothing to keep (the
    // login) turns the question off.
    void setAsksBeforeDiscarding(bool asks) { asksBeforeDiscarding_ = asks; }
    bool hasUnsavedText() const { return typed_; }
    void keyPressEvent(QKeyEvent *event) override;

private:
    void watchTyping();
    QPointer<QPushButton> defaultButton_;
    bool asksBeforeDiscarding_ = true;
    bool typed_ = false;
    int nested_ = 0;
    bool closeAsked_ = false;
    int closeResult_ = QDialog::Rejected;
};
} // namespace ui
