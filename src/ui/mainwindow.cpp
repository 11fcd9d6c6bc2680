// What the main window offers windows that do not know it: its commands by name, coming forward.
#include "ui/mainwindow.h"
#include <QAction>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace ui {
namespace {
QList<QPointer<QWidget>> &published()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

QWidget *mainWindow()
{
    QList<QPointer<QWidget>> &windows = published();
    windows.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    return windows.isEmpty() ? nullptr : windows.last().data();
}
} // namespace

void publishMainWindow(QWidget *window) { published().append(window); }

void runCommand(const QString &name)
{
    if (QWidget *window = mainWindow())
        if (auto *action = window->findChild<QAction *>(name))
            action->trigger();
}

void showMainWindow()
{
    if (QWidget *window = mainWindow())
        window->show();
}

void bringMainWindowForward()
{
    if (QWidget *window = mainWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}
} // namespace ui
