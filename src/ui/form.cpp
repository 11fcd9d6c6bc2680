// The window base: guarded show and close handlers, launchers, fixed frames without a system menu.
#include "ui/form.h"
#include "ui/guard.h"
#include "ui/userlayout.h"
#include <QShowEvent>
#include <vector>

namespace ui {

// The launchers whose runNested() is under way, the innermost last.
static std::vector<Form *> g_runningLaunchers;

Form::Form(QWidget *parent) : DeferredBuilding<QDialog>(parent)
{
    setModal(false);
    keepWindowPlacement(this);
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
    struct Running {
        Form &launcher;
        explicit Running(Form &l) : launcher(l)
        {
            ++launcher.nested_;
            g_runningLaunchers.push_back(&launcher);
        }
        ~Running()
        {
            g_runningLaunchers.pop_back();
            --launcher.nested_;
        }
    };
    {
        Running running(*this);
        f();
    }
    if (closeAsked_) {
        closeAsked_ = false;
        done(closeResult_);
    }
}

void Form::askLauncherToClose()
{
    if (!g_runningLaunchers.empty())
        g_runningLaunchers.back()->close();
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
