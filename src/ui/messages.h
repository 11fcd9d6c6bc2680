// The program's message boxes: the default error box, the plain message dialog, owned boxes.
#pragma once
#include <QMessageBox>
#include <QString>

class DbError;
class QWidget;

namespace ui {
// The application's title: the executable's file name without its extension; in the school's
// edition, the company's system's name (schoolTitle).
QString appTitle();
QString schoolTitle(); // "驾校培训公司信息管理"
// The error text as the default error box shows it: a full stop is appended when the last
// character sorts after '.' (a text ending in "!" or a blank gets none).
QString errorBoxText(const QString &text);
// The default error box: text (full-stop rule), the application's title, error icon, OK.
void showDefaultError(const QString &text);
// The default error box of a database error: its message; in the school's edition, a refusal that
// carries the database's own text (DbError::detail) shows its explanation, the text as the box's
// detailed text.
void showDefaultError(const DbError &error);
// The plain message dialog: text, one OK button, no icon, the application's title as caption.
void showMessage(const QString &text);
// A message box owned by `owner`, with caption, icon and buttons; returns the button pressed.
QMessageBox::StandardButton messageBox(QWidget *owner, const QString &text, const QString &caption,
                                       QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// "你确定删除吗？" under "提示", question icon, Yes (default) and No; true on Yes.
bool confirmDelete(QWidget *owner);
// The school's edition's question: "确定删除 <what> <name> 吗？", then on a line of its own the
// records that name it ("该教练有 3 条学时记录、1 辆车") when there are any.
QString deleteQuestionText(const QString &what, const QString &name, const QString &references);
// That question under "提示", question icon, Yes and No (default); true on Yes.
bool confirmDeleteOf(QWidget *owner, const QString &what, const QString &name, const QString &references);
} // namespace ui
