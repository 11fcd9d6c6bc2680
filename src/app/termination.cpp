// A termination signal turned into the end of the message loops: the handler only writes a byte into
// a pipe (all a signal handler may safely do), and the loop reads it like any other event.
#include "app/termination.h"
#include <QCoreApplication>
#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
bool g_terminated = false;
} // namespace

bool terminationRequested() { return g_terminated; }

#ifdef Q_OS_UNIX
namespace {
int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}
} // namespace

void endOnTerminationSignals()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte;
        while (::read(g_pipe[0], &byte, 1) > 0) {
        }
        // Every loop ends, a dialog's too, and none starts again; no window is asked whether it may
        // close: the system wants the program gone.
        g_terminated = true;
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#else
void endOnTerminationSignals() {}
#endif
