// The list pattern of the register windows: the list, its reopening and the cell click.
#include "forms/common/listform.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include <QComboBox>
#include <QLineEdit>

namespace forms {

ListForm::ListForm(QWidget *parent, const QString &name, const QString &caption) : ui::Form(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
}

void ListForm::makeList()
{
    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));
    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
}

void ListForm::setUpList(ListConfig config)
{
    config_ = std::move(config);
    ADOQuery1->setUpdateTable(config_.updateTable);
    ADOQuery1->setUpdateColumns(config_.updateColumns);
    if (!config_.columns.isEmpty())
        DBGrid1->setColumns(config_.columns);
    if (!config_.copy.isEmpty())
        ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &ListForm::DBGrid1CellClick);
}

void ListForm::openList()
{
    ADOQuery1->reopen(config_.listSql);
    for (int i = 0; i < config_.widths.size(); ++i)
        DBGrid1->setColumnWidthPx(i, config_.widths.at(i));
}

void ListForm::copyRow()
{
    for (const CopyBinding &b : std::as_const(config_.copy)) {
        const QString text = trimBlanks(ADOQuery1->asText(b.column));
        if (auto *edit = qobject_cast<QLineEdit *>(b.box))
            edit->setText(text);
        else if (auto *combo = qobject_cast<QComboBox *>(b.box))
            combo->setEditText(text);
    }
}

} // namespace forms
