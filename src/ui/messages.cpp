// Message boxes: the default error box, the plain message dialog and owned boxes.
#include "ui/messages.h"
#include "data/dberror.h"
#include "data/edition.h"
#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace ui {

// Builds the program's message boxes, all of which pass through runBox(), which blocks until the
// user answers. The default error boxes add the full-stop rule and the application's title on the
// way, and edition::school() decides both that title and how much of a database error is shown.
// The delete questions reduce the answer to a bool that is true for Yes alone, so dismissing the
// box deletes nothing.
QString appTitle()
{
    if (edition::school())
        return schoolTitle();
    const QString name = QCoreApplication::applicationFilePath();
    // Only the last extension goes: "a.b.exe" gives "a.b".
    if (!name.isEmpty())
        return QFileInfo(name).completeBaseName();
    return QCoreApplication::applicationName();
}

QString schoolTitle() { return QStringLiteral("驾校培训公司信息管理"); }

QString errorBoxText(const QString &text)
{
    // The empty test must come first, since the last index would be -1. "failed" becomes
    // "failed."; a text already ending in '.' stays as it is, because '.' does not sort after
    // itself.
    if (!text.isEmpty() && text.at(text.size() - 1) > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

static QMessageBox::StandardButton runBox(QWidget *owner, const QString &text, const QString &caption,
                                          QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton def, const QString &detail = {})
{
    // Without an owner the box goes over the active window; if there is none either, it has no
    // parent.
    QMessageBox box(icon, caption, text, buttons, owner ? owner : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    if (def != QMessageBox::NoButton)
        box.setDefaultButton(def);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() runs its own event loop, so timers and queued calls still run while the box is open;
    // callers must not count on their state standing still.
    return QMessageBox::StandardButton(box.exec());
}

void showDefaultError(const QString &text)
{
    runBox(nullptr, errorBoxText(text), appTitle(), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

void showDefaultError(const DbError &error)
{
    // The school's edition explains a refusal in the clerk's words and keeps the database's own
    // behind 显示详细信息; otherwise the box reads as it always has.
    if (edition::school() && !error.detail().isEmpty())
        runBox(nullptr, errorBoxText(error.explanation()), appTitle(), QMessageBox::Critical, QMessageBox::Ok,
               QMessageBox::Ok, error.detail());
    else
        showDefaultError(error.message());
}

void showMessage(const QString &text)
{
    runBox(nullptr, text, appTitle(), QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton messageBox(QWidget *owner, const QString &text, const QString &caption,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    return runBox(owner, text, caption, icon, buttons, defaultButton);
}

bool confirmDelete(QWidget *owner)
{
    // Yes is the default here, so Enter deletes, unlike in confirmDeleteOf().
    return messageBox(owner, QStringLiteral("你确定删除吗？"), QStringLiteral("提示"), QMessageBox::Question,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

QString deleteQuestionText(const QString &what, const QString &name, const QString &references)
{
    // Both values are filled in by one arg() call, so a name that itself contains "%1" is shown
    // unchanged. An empty name gets its own pattern, which avoids a double blank.
    QString text = name.isEmpty() ? QStringLiteral("确定删除 %1 吗？").arg(what)
                                  : QStringLiteral("确定删除 %1 %2 吗？").arg(what, name);
    if (!references.isEmpty())
        text += QLatin1Char('\n') + references;
    return text;
}

bool confirmDeleteOf(QWidget *owner, const QString &what, const QString &name, const QString &references)
{
    // No is the default: Enter on a question that names what goes keeps it.
    return messageBox(owner, deleteQuestionText(what, name, references), QStringLiteral("提示"), QMessageBox::Question,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace ui
