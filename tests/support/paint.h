// Watching a window's first paint from a test.
#pragma once
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>
#include <utility>

namespace jxtest {

// Notes the first paint event that `window` itself receives and runs `atPaint` as it arrives,
// before the window (or any filter installed on it earlier) sees it.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *window, std::function<void()> atPaint = {})
        : QObject(window), atPaint_(std::move(atPaint))
    {
        window->installEventFilter(this);
    }
    bool painted() const { return painted_; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted_ && watched == parent() && event->type() == QEvent::Paint) {
            painted_ = true;
            if (atPaint_)
                atPaint_();
        }
        return false;
    }

private:
    std::function<void()> atPaint_;
    bool painted_ = false;
};

} // namespace jxtest
