// The list pattern of the register windows (departments, vehicles, trainees): the grid DBGrid1 over
// the window's own query ADOQuery1 through DataSource1, a list statement reopened after every
// change, and a cell click that copies the clicked row into the window's boxes.
#pragma once
#include "data/sqlparams.h"
#include "forms/common/deletequestion.h"
#include "ui/form.h"
#include "ui/grid.h"
#include <QString>
#include <QVector>

class QAbstractButton;
class Query;

namespace forms {

// A box that a cell click fills with one column of the clicked row: a line edit's text, or the text
// an (editable) combo box shows.
struct CopyBinding {
    QString column;
    QWidget *box;
};

struct ListConfig {
    QString listSql;                      // what the grid lists
    QVector<ui::GridColumn> columns = {}; // fixed grid columns; none: the columns of the result
    QVector<int> widths = {};             // set after each opening of the list, column by column
    QVector<CopyBinding> copy = {};       // filled by a cell click, in this order; none: no cell click
    QString updateTable = {};             // the table the list's rows are written back to, if any
    QStringList updateColumns = {};       // its columns behind the list's, where the list renames them
    QString listTitle = {};               // in the school's edition, what the list is called in print
};

class ListForm : public ui::Form {
    Q_OBJECT
public:
    ui::DataGrid *DBGrid1 = nullptr;
    Query *ADOQuery1 = nullptr;
    DataSource *DataSource1 = nullptr;

protected:
    ListForm(QWidget *parent, const QString &name, const QString &caption);
    // The query, its data source and the grid; called where the grid stands in the tab order.
    void makeList();
    // Called once the window's boxes exist.
    void setUpList(ListConfig config);
    // Closes ADOQuery1, sets the list statement, opens it and sets the column widths.
    void openList();
    // What openList sends to a server together, for reading ahead (Query::firstReads).
    QVector<SqlStatement> listReads();
    // The current row's columns into the boxes of the mapping, leading and trailing blanks removed.
    void copyRow();

    virtual void DBGrid1CellClick() { copyRow(); }

    // The window's 删除 button and how it names a row (deletequestion.h); `plainAsks`: whether the
    // window asks "你确定删除吗？" without the school's edition.
    void setUpDelete(QAbstractButton *button, DeleteQuestion question, bool plainAsks);
    // The question before row `row` goes; true when the delete goes ahead.
    bool askDelete(int row);
    // The table the window's rows are written to: the update table, else the one its list reads.
    QString writtenTable() const;
    // In the school's edition the window opens with no row chosen (see DataGrid::chooseNoRow).
    void showEvent(QShowEvent *event) override;

private:
    void currentRowMoved(); // the grid's current row is another one (or none)
    ListConfig config_;
    DeleteQuestion deleteQuestion_;
    bool plainAsks_ = true;
    bool copyWired_ = false; // the grid's click and row signals reach the boxes
};

} // namespace forms
