// The list pattern of the register windows: the list, its reopening and the cell click.
#include "forms/common/listform.h"
#include "forms/common/rights.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include <QComboBox>
#include <QLineEdit>
#include <QShowEvent>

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
    if (!config_.listTitle.isEmpty())
        DBGrid1->setListTitle(config_.listTitle);
    // 刷新 and F5 read the window again as a showing does (its pick lists too), on the same record.
    DBGrid1->setRefreshHandler([this] { FormShow(); });
    DBGrid1->takeRefreshKeyOfWindow();
    if (!config_.copy.isEmpty() && !copyWired_) {
        // A window that sets its list up again (another face of its columns) is wired once.
        copyWired_ = true;
        ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &ListForm::DBGrid1CellClick);
        // The boxes name the row that 删除 takes: whatever moves the current row (keys, a find, a
        // delete) copies the new one as a click does. With no row shown they keep their text (删除
        // has nothing to take then).
        ui::on(DBGrid1, &ui::DataGrid::currentRowMoved, this, &ListForm::currentRowMoved);
    }
}

void ListForm::setUpDelete(QAbstractButton *button, DeleteQuestion question, bool plainAsks)
{
    deleteQuestion_ = std::move(question);
    plainAsks_ = plainAsks;
    enableWhileChosen(button, ADOQuery1);
    requireRight(button, writtenTable(), permissions::Right::Delete);
}

QString ListForm::writtenTable() const
{
    return config_.updateTable.isEmpty() ? tableOfStatement(config_.listSql) : config_.updateTable;
}

bool ListForm::askDelete(int row) { return forms::askDelete(this, deleteQuestion_, *ADOQuery1, row, plainAsks_); }

void ListForm::showEvent(QShowEvent *event)
{
    ui::Form::showEvent(event);
    applyRights(this);
    if (isBuilt() && DBGrid1 && !event->spontaneous() && edition::school())
        DBGrid1->chooseNoRow();
}

void ListForm::currentRowMoved()
{
    if (!ADOQuery1->eof())
        DBGrid1CellClick();
}

void ListForm::openList()
{
    // Read again, the list stays on the record it was on (a row just added or written back) where
    // it is among the rows read; else its first row is current, and the boxes follow either way.
    const bool onRecord = ADOQuery1->isOpen() && !ADOQuery1->eof();
    QVector<std::pair<QString, QVariant>> record;
    if (onRecord)
        record = ADOQuery1->rowValues(ADOQuery1->currentRow());
    ADOQuery1->reopen(config_.listSql);
    for (int i = 0; i < config_.widths.size(); ++i)
        DBGrid1->setColumnWidthPx(i, config_.widths.at(i));
    if (!onRecord && edition::school()) {
        DBGrid1->chooseNoRow(); // none was chosen: 删除 waits for a choice still
        return;
    }
    if (!onRecord || config_.copy.isEmpty())
        return;
    const int row = ADOQuery1->findRow(record);
    if (row > 0)
        ADOQuery1->setCurrentRow(row); // the boxes follow (currentRowMoved)
    else if (!ADOQuery1->eof())
        DBGrid1CellClick();
}

QVector<SqlStatement> ListForm::listReads() { return ADOQuery1->firstReads(config_.listSql); }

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
