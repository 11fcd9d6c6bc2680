// The guard around every event handler: an error becomes the default error box, the rest of the
// handler is skipped, and no exception ever crosses a Qt frame.
#pragma once
#include <QObject>
#include <exception>
#include <utility>

namespace ui {
void reportException(std::exception_ptr error);

// Runs f; any error raised inside is shown in the default error box. Returns false on an error.
template <class F> bool guarded(F &&f)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

// connect() whose slot runs guarded: ui::on(button, &QPushButton::clicked, this, &TForm::Button1Click).
template <class Sender, class Signal, class Receiver, class Handler>
QMetaObject::Connection on(Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto &&...) {
        guarded([&] { (receiver->*handler)(); });
    });
}
} // namespace ui
