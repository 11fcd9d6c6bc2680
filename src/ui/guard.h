// The guard around every event handler: an error becomes the default error box, the rest of the
// handler is skipped, and no exception ever crosses a Qt frame.
#pragma once
#include <QObject>
#include <QWidget>
#include <exception>
#include <type_traits>
#include <utility>

namespace ui {
// Shows an error: the default error box; a row that another user changed or deleted meanwhile
// (RowConflict) in a warning box owned by `owner`, caption "提示"; a read the user stopped
// (ReadCancelled) shows nothing.
void reportException(std::exception_ptr error, QWidget *owner = nullptr);
// How many errors reportException has shown so far: a handler that ran without one did its work.
int reportedErrorCount();

// Runs f; any error raised inside is shown as reportException shows it. Returns false on an error.
template <class F> bool guarded(F &&f, QWidget *owner = nullptr)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportException(std::current_exception(), owner);
        return false;
    }
}

// connect() whose slot runs guarded: ui::on(button, &QPushButton::clicked, this, &TForm::Button1Click).
template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection on(Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto &&...) {
        QWidget *owner = nullptr;
        if constexpr (std::is_base_of_v<QWidget, Receiver>)
            owner = receiver;
        guarded([&] { (receiver->*handler)(); }, owner);
    });
}
} // namespace ui
