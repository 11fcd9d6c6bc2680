// Start-up benchmark helper: reports on stdout when a window has first been painted and when the
// program has settled after it, then quits.
#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

// Watches every paint event of the application until `window()` returns a widget that is painted;
// then prints "ready <ms of processor time> <steady clock in ns>", waits until `settled()` holds
// (looked at on every turn of the event loop; at once when none is given), prints "settled ..." in
// the same form and ends the message loop. The steady clock is the system's monotonic clock, which
// the parent reads too, so that it can place both moments after the process start it saw.
class ReadyWatcher : public QObject {
public:
    explicit ReadyWatcher(std::function<QWidget *()> window, std::function<bool()> settled = {})
        : window_(std::move(window)), settled_(std::move(settled))
    {
        poll_.setInterval(0);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] {
            if (settled_ && !settled_())
                return;
            poll_.stop();
            report("settled");
            QCoreApplication::exit(0); // quit() would ask the windows to close
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done_ && event->type() == QEvent::Paint) {
            QWidget *w = window_();
            if (w && (watched == w || (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == w))) {
                done_ = true;
                report("ready");
                if (qEnvironmentVariableIsSet("BENCH_STOP_AT_READY"))
                    std::_Exit(0); // for profiling the way to the first paint alone
                poll_.start();
            }
        }
        return false;
    }

private:
    static void report(const char *what)
    {
        // The processor time used so far (std::clock: this process's CPU time on POSIX).
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("%s %.3f %lld\n", what, double(std::clock()) * 1000.0 / CLOCKS_PER_SEC,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    }

    std::function<QWidget *()> window_;
    std::function<bool()> settled_;
    QTimer poll_;
    bool done_ = false;
};
