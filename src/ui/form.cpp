// The window base: guarded show and close handlers, fixed frames without a system menu.
#include "ui/form.h"
#include "ui/guard.h"
#include <QShowEvent>

namespace ui {

static bool g_deferBuilding = false;

void Form::setDeferredBuilding(bool on) { g_deferBuilding = on; }
bool Form::deferredBuilding() { return g_deferBuilding; }

void Form::buildOrDefer()
{
    if (g_deferBuilding)
        buildPending_ = true;
    else
        build();
}

void Form::setVisible(bool visible)
{
    if (visible && buildPending_) {
        buildPending_ = false;
        build();
    }
    QDialog::setVisible(visible);
}

Form::Form(QWidget *parent) : QDialog(parent)
{
    setModal(false);
}

void Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void Form::done(int result)
{
    if (nested_ > 0) {
        closeAsked_ = true;
        closeResult_ = result;
        return;
    }
    guarded([this] { FormClose(); });
    QDialog::done(result);
}

void Form::runNested(const std::function<void()> &f)
{
    closeAsked_ = false;
    struct Depth {
        int &n;
        explicit Depth(int &d) : n(d) { ++n; }
        ~Depth() { --n; }
    };
    {
        Depth depth(nested_);
        f();
    }
    if (closeAsked_) {
        closeAsked_ = false;
        done(closeResult_);
    }
}

void Form::makeFixedNoSystemMenu(bool toolWindow)
{
    Qt::WindowFlags f = (toolWindow ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    setWindowFlags(f);
    setSizeGripEnabled(false);
    adjustSize();
    setFixedSize(sizeHint());
}

} // namespace ui
