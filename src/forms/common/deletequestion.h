// What a window's 删除 asks before a row goes, and when it may be pressed: in the school's edition
// the question names the row and the records that refer to it, and the button waits for a chosen row.
#pragma once
#include <QString>
#include <QStringList>

class DataSet;
class QAbstractButton;
class QWidget;

namespace forms {

struct DeleteQuestion {
    QString what;           // what the window keeps, as the question names it: "教练"
    QStringList nameFields; // the fields that name a row, joined by a blank: {"名称"}
    QString table = {};     // the register whose referring records are counted (data/references.h)
    QString keyField = {};  // the field those records name the row by; empty: the first name field
};

// Asks before row `row` of `rows` is deleted. In the school's edition: "确定删除 <what> <name> 吗？"
// with the records that name it, Yes and No (default); otherwise "你确定删除吗？" when `plainAsks`,
// else nothing is asked. True when the delete goes ahead.
bool askDelete(QWidget *owner, const DeleteQuestion &question, DataSet &rows, int row, bool plainAsks = true);

// In the school's edition `button` is enabled only while `rows` has a current row (a click or a
// key chose one); without it the button is left as the window sets it.
void enableWhileChosen(QAbstractButton *button, DataSet *rows);

} // namespace forms
