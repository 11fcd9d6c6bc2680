// What the main window offers windows that do not know it: its commands by name, coming forward.
#pragma once
#include <QString>

class QWidget;

namespace ui {
// Makes `window` the main window for the functions below. While several are alive, the one
// published last counts; a destroyed one hands back to the one before it.
void publishMainWindow(QWidget *window);
// Runs the main window's menu command whose action has the objectName `name`, as choosing it
// does: a hidden action runs too, a disabled one does not. Nothing happens without such an action.
void runCommand(const QString &name);
// Shows the main window (the way in after logging in).
void showMainWindow();
// Shows the main window and brings it to the front.
void bringMainWindowForward();
} // namespace ui
