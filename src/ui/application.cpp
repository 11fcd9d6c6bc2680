// Ending the program: the message loop ends at once, whatever windows are open.
#include "ui/application.h"
#include <QCoreApplication>

namespace ui {
void terminateApplication()
{
    // quit() would first ask every window to close and give up when one refuses.
    QCoreApplication::exit(0);
}
} // namespace ui
