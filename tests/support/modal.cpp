// Answers message boxes and other modal windows from a test, recording what they showed.
#include "modal.h"
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>

namespace jxtest {

// Polls every 5 ms for the active modal window, so that a test gets past code that waits for a
// dialog. Message boxes are recorded and answered from one queue; other windows go to the handlers
// of a second queue.
ModalAnswerer::ModalAnswerer()
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

QStringList ModalAnswerer::texts() const
{
    QStringList t;
    for (const SeenBox &b : seen)
        t << b.text;
    return t;
}

void ModalAnswerer::poll()
{
    // A click or a handler may run an event loop in which the timer fires again; that nested poll
    // must not treat the window twice.
    if (busy_)
        return;
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    busy_ = true;
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        SeenBox s;
        s.text = box->text();
        s.caption = box->windowTitle();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.parent = box->parentWidget();
        seen << s;
        // Runs before the dequeue, so it may still queue the answer for this very box.
        if (onShown)
            onShown(s);
        QAbstractButton *b = nullptr;
        // An answer whose button the box lacks is used up, and the fallback below applies.
        if (!answers_.isEmpty())
            b = box->button(answers_.dequeue());
        if (!b)
            b = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b)
            b->click();
        else
            box->reject();
    } else if (!handlers_.isEmpty()) {
        ++windowsHandled;
        auto handler = handlers_.dequeue();
        handler(w);
    } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
        ++windowsHandled;
        dialog->reject();
    }
    busy_ = false;
}

} // namespace jxtest
