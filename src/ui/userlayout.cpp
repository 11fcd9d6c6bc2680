// The user's own layout: settings in the configuration folder, the size and place of windows.
#include "ui/userlayout.h"
#include <QEvent>
#include <QWidget>

namespace ui {

QSettings userLayout()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jiaxiao"), QStringLiteral("layout"));
}

namespace {
class PlacementKeeper : public QObject {
public:
    explicit PlacementKeeper(QWidget *window) : QObject(window), window_(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!restored_) {
                restored_ = true;
                restore();
            }
            break;
        case QEvent::Resize:
        case QEvent::Move:
            // Only what the user does (through the window system) counts, not the program's own
            // placing of its windows.
            if (event->spontaneous() && window_->isVisible() && resizable()) {
                moved_ = true;
                // Qt sizes a window that the program never sized (one laid out by its layout) to
                // its layout again at every showing, and centres one it never placed: the size and
                // place the user gave it count as the program's own, so that the next showing
                // keeps them.
                window_->setAttribute(event->type() == QEvent::Resize ? Qt::WA_Resized : Qt::WA_Moved);
            }
            break;
        case QEvent::Hide:
            if (moved_)
                save();
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool resizable() const { return window_->minimumSize() != window_->maximumSize(); }
    QString key() const { return QStringLiteral("windows/") + window_->objectName(); }
    void restore()
    {
        if (window_->objectName().isEmpty() || !resizable())
            return;
        const QByteArray saved = userLayout().value(key()).toByteArray();
        if (!saved.isEmpty())
            window_->restoreGeometry(saved);
    }
    void save()
    {
        if (window_->objectName().isEmpty())
            return;
        userLayout().setValue(key(), window_->saveGeometry());
        moved_ = false;
    }

    QWidget *window_;
    bool restored_ = false;
    bool moved_ = false;
};
} // namespace

void keepWindowPlacement(QWidget *window)
{
    if (window)
        new PlacementKeeper(window);
}

} // namespace ui
