// The base of every window: runs the show and close handlers guarded, hides instead of destroying.
#pragma once
#include <QDialog>

namespace ui {
class Form : public QDialog {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);

protected:
    virtual void FormShow() {}
    virtual void FormClose() {}
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // A fixed-size window whose title bar has no system menu (no close button).
    void makeFixedNoSystemMenu(bool toolWindow = false);
};
} // namespace ui
