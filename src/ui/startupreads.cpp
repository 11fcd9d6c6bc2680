// Reads that windows do as they are created, queued during start-up until the login window is painted.
#include "ui/startupreads.h"
#include "ui/guard.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include <QEvent>
#include <QPointer>
#include <QVector>
#include <utility>

namespace ui {
namespace {
struct QueuedRead {
    QPointer<QObject> owner;
    std::function<void()> read;
    std::function<QVector<SqlStatement>()> ahead;
};

bool g_queueing = false;
QVector<QueuedRead> g_queue;
int g_running = 0;

// Watches one window's events until its first paint, then posts the run of the queue.
class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(QWidget *window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint (and the rest of this repaint) finishes first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    runStartupReads();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
} // namespace

void setQueueingStartupReads(bool on) { g_queueing = on; }
bool queueingStartupReads() { return g_queueing; }

void queueStartupRead(QObject *owner, std::function<void()> read, std::function<QVector<SqlStatement>()> ahead)
{
    g_queue.append({owner, std::move(read), std::move(ahead)});
}

bool startupReadsPending() { return !g_queue.isEmpty() || g_running > 0; }

namespace {
// The statements of every queued read that tells them, sent to the server at once. A failure
// here shows nothing: each read then sends its own statements and reports what goes wrong.
void readAhead()
{
    Connection *c = conn::defaultConnection();
    if (!c)
        return;
    QVector<SqlStatement> all;
    const bool queueing = g_queueing;
    g_queueing = true;
    try {
        // By place: an `ahead` may queue more.
        for (qsizetype i = 0; i < g_queue.size(); ++i) {
            const QueuedRead queued = g_queue.at(i);
            if (queued.owner && queued.ahead)
                all += queued.ahead();
        }
        if (!all.isEmpty())
            conn::readAhead(*c, all);
    } catch (const DbError &) {
        conn::dropReadAhead(*c);
    }
    g_queueing = queueing;
}
} // namespace

void runStartupReads()
{
    if (g_running == 0 && !g_queue.isEmpty())
        readAhead();
    ++g_running;
    // One at a time from the front: a read that shows an error box runs a nested event loop, in
    // which a window being shown may run the rest of the queue itself.
    while (!g_queue.isEmpty()) {
        QueuedRead next = g_queue.takeFirst();
        if (next.owner)
            guarded(next.read);
    }
    --g_running;
    if (g_running == 0)
        if (Connection *c = conn::defaultConnection())
            conn::dropReadAhead(*c); // nothing older than the reads just done is kept
}

void runStartupReadsAfterFirstPaint(QWidget *window) { new FirstPaintWatcher(window); }

void clearStartupReads() { g_queue.clear(); }
} // namespace ui
