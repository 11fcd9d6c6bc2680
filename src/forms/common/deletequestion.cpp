// The delete question of the school's edition and the 删除 button that waits for a chosen row.
#include "forms/common/deletequestion.h"
#include "data/dataset.h"
#include "data/edition.h"
#include "data/references.h"
#include "data/text.h"
#include "ui/messages.h"
#include <QAbstractButton>
#include <QPointer>

namespace forms {

// Decides whether a delete goes ahead and when its button can be pressed, both depending on the
// edition. In the school's edition askDelete() gathers the row's names and the records referring
// to it for the question, and refuses a row outside the list, such as -1, without asking.
// enableWhileChosen() ties the button to the data set's signals.
bool askDelete(QWidget *owner, const DeleteQuestion &question, DataSet &rows, int row, bool plainAsks)
{
    if (!edition::school())
        return !plainAsks || ui::confirmDelete(owner);
    if (row < 0 || row >= rows.recordCount())
        return false;
    const auto textOf = [&](const QString &field) {
        const int f = rows.fieldIndex(field);
        return f < 0 ? QString() : trimBlanks(rows.text(row, f));
    };
    QStringList names;
    for (const QString &field : question.nameFields)
        if (const QString text = textOf(field); !text.isEmpty())
            names << text;
    QString referring;
    if (!question.table.isEmpty() && rows.connection()) {
        // With nameFields {"名称"} and no keyField, 名称 is the key. If the data set lacks that field,
        // the question is asked without referring records.
        const QString keyField = question.keyField.isEmpty() ? question.nameFields.value(0) : question.keyField;
        const int f = rows.fieldIndex(keyField);
        if (f >= 0)
            referring = references::describe(*rows.connection(), question.table, rows.text(row, f));
    }
    return ui::confirmDeleteOf(owner, question.what, names.join(QLatin1Char(' ')), referring);
}

void enableWhileChosen(QAbstractButton *button, DataSet *rows)
{
    const QPointer<QAbstractButton> guard(button);
    const auto update = [guard, rows] {
        if (guard && edition::school())
            guard->setEnabled(rows->isOpen() && !rows->eof());
    };
    QObject::connect(rows, &DataSet::currentChanged, button, update);
    QObject::connect(rows, &DataSet::reset, button, update);
    QObject::connect(rows, &DataSet::rowRemoved, button, update);
    // Sets the state at once, since the rows may have been opened before the signals were
    // connected.
    update();
}

} // namespace forms
