// The window base: guarded show and close handlers, launchers, fixed frames without a system menu.
#include "ui/form.h"
#include "data/edition.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/userlayout.h"
#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <memory>
#include <vector>

namespace ui {

// The launchers whose runNested() is under way, the innermost last.
static std::vector<Form *> g_runningLaunchers;

Form::Form(QWidget *parent) : DeferredBuilding<QDialog>(parent)
{
    setModal(false);
    keepWindowPlacement(this);
}

void Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window returns;
    // FormShow() must not run again then, or it would overwrite what the user is in the middle of.
    if (!event->spontaneous()) {
        guarded([this] { FormShow(); });
        // Whatever the show handler put into the boxes is the window's own, not typed.
        if (edition::school())
            watchTyping();
    }
}

void Form::setDefaultButton(QPushButton *button)
{
    defaultButton_ = button;
    if (button && edition::school())
        button->setDefault(true); // QDialog runs it on Enter, and the style shows it as the default
}

namespace {
constexpr const char *kWatched = "jxTypingWatched";

// Climbs from the box to the window, so the mark may sit on a container: a grid marks its filter
// bar, and the box inside counts as marked.
bool holdsContent(const QWidget *w, const QWidget *window)
{
    for (; w && w != window; w = w->parentWidget())
        if (w->property(kNotContentProperty).toBool())
            return false;
    return true;
}
} // namespace

// Runs after each showing that is not spontaneous. The kWatched property keeps a control from
// being connected twice, while controls added since the last showing are still picked up.
void Form::watchTyping()
{
    typed_ = false;
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        if (edit->property(kWatched).toBool() || !holdsContent(edit, this))
            continue;
        edit->setProperty(kWatched, true);
        // textEdited comes from the user's editing and not from setText(), so values loaded by
        // code leave typed_ alone.
        connect(edit, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    }
    // Connected after the window's own handlers, so this runs once a click's work is done.
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        if (button->property(kWatched).toBool())
            continue;
        button->setProperty(kWatched, true);
        auto errorsBefore = std::make_shared<int>(0);
        // The count at the press is compared with the count after the click: 3 then 3 clears
        // typed_, 3 then 4 means an error was reported and the text still counts as unsaved.
        connect(button, &QAbstractButton::pressed, this, [errorsBefore] { *errorsBefore = reportedErrorCount(); });
        connect(button, &QAbstractButton::clicked, this, [this, errorsBefore] {
            if (reportedErrorCount() == *errorsBefore)
                typed_ = false;
        });
    }
}

void Form::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && typed_
        && asksBeforeDiscarding_ && edition::school()) {
        event->accept();
        // No is the default button, so a hasty Enter keeps the window and its text.
        const auto answer = messageBox(this, QStringLiteral("有未保存的内容，确定关闭吗？"), QStringLiteral("提示"),
                                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form::done(int result)
{
    // While runNested() is under way the close is only noted; a later request replaces the result
    // of an earlier one.
    if (nested_ > 0) {
        closeAsked_ = true;
        closeResult_ = result;
        return;
    }
    guarded([this] { FormClose(); });
    QDialog::done(result);
}

void Form::runNested(const std::function<void()> &f)
{
    // Drops a close left over from a run that ended by an exception, which skips the check at the
    // end.
    closeAsked_ = false;
    struct Running {
        Form &launcher;
        explicit Running(Form &l) : launcher(l)
        {
            ++launcher.nested_;
            g_runningLaunchers.push_back(&launcher);
        }
        // A destructor undoes both steps, so the list and the counter stay right when f throws.
        ~Running()
        {
            g_runningLaunchers.pop_back();
            --launcher.nested_;
        }
    };
    {
        // This scope must end before done() is called below: with nested_ still above 0, done()
        // would only note the close again. In a run inside another run that is what happens, and
        // the outer one carries it out.
        Running running(*this);
        f();
    }
    if (closeAsked_) {
        closeAsked_ = false;
        done(closeResult_);
    }
}

void Form::askLauncherToClose()
{
    // The launcher is inside runNested(), so its done() puts the close off until the opened window
    // has gone.
    if (!g_runningLaunchers.empty())
        g_runningLaunchers.back()->close();
}

void Form::makeFixedNoSystemMenu(bool toolWindow)
{
    // Qt::CustomizeWindowHint switches off the default title bar buttons; the title hint then
    // brings back the title alone.
    Qt::WindowFlags f = (toolWindow ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    setWindowFlags(f);
    setSizeGripEnabled(false);
    adjustSize();
    setFixedSize(sizeHint());
}

} // namespace ui
