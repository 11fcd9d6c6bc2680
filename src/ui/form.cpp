// The window base: guarded show and close handlers, fixed frames without a system menu.
#include "ui/form.h"
#include "ui/guard.h"
#include <QShowEvent>

namespace ui {

Form::Form(QWidget *parent) : DeferredBuilding<QDialog>(parent)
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
