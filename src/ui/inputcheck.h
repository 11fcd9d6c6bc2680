// Boxes that write to the database: each is bound to the label that captions it and to a limit on
// its length, and the windows check their boxes before they write, so that odd input is refused
// the same way on every backend, naming the box, before anything reaches the database.
//
// The limit of a box bound to a column is the column's width as the schema of the database in use
// declares it, counted in UTF-16 units as the box counts them (the stricter count: SQL Server's
// nvarchar counts so, PostgreSQL counts characters). Typing or pasting beyond the limit is refused
// as a whole: the box keeps the text it had and a tip at the box says why, so nothing is cut off
// unnoticed (a box's own maxLength would cut a paste without a word). A longer text put into the
// box by the program is kept, and the check before writing refuses it.
#pragma once
#include <QList>
#include <QString>

class QLabel;
class QWidget;

namespace ui {
// Binds a QLineEdit or a QComboBox to table.column: its limit is the column's width.
void bindToColumn(QWidget *box, const QLabel *caption, const QString &table, const QString &column);
// Binds a box with a limit of its own (a password, which is stored as a hash).
void bindWithLimit(QWidget *box, const QLabel *caption, int limit);

// The boxes of `window` bound by the two functions above, and what they are bound to.
QList<QWidget *> boundBoxes(const QWidget *window);
const QLabel *captionOf(const QWidget *box);
int inputLimit(const QWidget *box); // 0: none
// The name messages give a box: its caption as the window shows it, without blanks or a colon
// at its end (the box's objectName for a box bound to no caption).
QString fieldName(const QWidget *box);

// Before writing: throws DbError (which the guard shows in the default error box, skipping the
// rest of the handler) for the first of `boxes` whose text holds a control character other than
// tab, half of a UTF-16 surrogate pair, or more than the box's limit. The message names the box
// and, for a long text, its limit.
void checkInput(const QList<const QWidget *> &boxes);
// The same for the characters only: for values a statement compares rather than writes (a longer
// text simply matches nothing).
void checkCharacters(const QList<const QWidget *> &boxes);
} // namespace ui
