// Reads that windows do as they are created, queued during start-up until the login window is painted.
#pragma once
#include "data/sqlparams.h"
#include <QObject>
#include <QVector>
#include <QWidget>
#include <functional>

namespace ui {
// While on (start-up creates every window), creation handlers that read the database queue their
// reads here instead of running them, so that the login window comes up first.
void setQueueingStartupReads(bool on);
bool queueingStartupReads();

// Queues `read` on behalf of `owner`; it is skipped if the owner is gone by the time the queue runs.
// `ahead`, when given, tells the statements `read` will send together to a server: before the
// queue runs, those of every read queued go to the server at once (Connection::readAhead, one
// round trip for all), and each read then takes its results from there. `ahead` runs while reads
// are queued, so that it may do what comes before the read (build the window) and let that queue
// a read of its own, whose `ahead` is asked too.
void queueStartupRead(QObject *owner, std::function<void()> read,
                      std::function<QVector<SqlStatement>()> ahead = {});
// Whether queued reads have yet to finish (queued, or running now).
bool startupReadsPending();
// Runs every queued read, in the order queued, each in the error guard; the queue is empty then.
// A read queued meanwhile runs too. Nothing happens when the queue is empty.
void runStartupReads();
// Runs the queue once `window` has been painted for the first time: its first paint event posts the
// run, which takes place as soon as the event loop comes round again, before the next user input
// is handled (a window that is shown earlier runs the queue itself, see the register windows).
void runStartupReadsAfterFirstPaint(QWidget *window);
// Drops the queued reads (the windows that queued them are being destroyed).
void clearStartupReads();
} // namespace ui
