// Start-up benchmark child: the program's own start-up (dm and every window), ended once the login
// window is painted and the reads queued for after that paint have run.
#include "app/startup.h"
#include "forms/shell/Unit1.h"
#include "startup_ready.h"
#include "ui/startupreads.h"

namespace {
void watchLogin()
{
    // Runs while the application object is constructed, before the start-up code creates windows.
    qApp->installEventFilter(new ReadyWatcher([] { return static_cast<QWidget *>(Form1); },
                                              [] { return !ui::startupReadsPending(); }));
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(watchLogin)

int main(int argc, char *argv[])
{
    return runApplication(argc, argv);
}
