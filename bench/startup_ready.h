// Start-up benchmark helper: reports on stdout when a window has first been painted, then quits.
#pragma once
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <functional>

// Watches every paint event of the application until `window()` returns a widget that is painted;
// then prints "ready <milliseconds of processor time>" and ends the message loop.
class ReadyWatcher : public QObject {
public:
    explicit ReadyWatcher(std::function<QWidget *()> window) : window_(std::move(window)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done_ && event->type() == QEvent::Paint) {
            QWidget *w = window_();
            if (w && (watched == w || (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == w))) {
                done_ = true;
                // The processor time used so far (std::clock: this process's CPU time on POSIX).
                std::printf("ready %.3f\n", double(std::clock()) * 1000.0 / CLOCKS_PER_SEC);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); // quit() would ask the windows to close
            }
        }
        return false;
    }

private:
    std::function<QWidget *()> window_;
    bool done_ = false;
};
