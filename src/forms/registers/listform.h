// The list/add/delete pattern of the register windows (departments, vehicles, trainees): the grid
// DBGrid1 over the window's own query ADOQuery1 through DataSource1, a list statement reopened after
// every change, and a cell click that copies the clicked row into the window's boxes.
#pragma once
#include "data/query.h"
#include "ui/form.h"
#include "ui/grid.h"
#include <QGroupBox>
#include <QPushButton>
#include <QString>
#include <QVector>

namespace registers {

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
    // The current row's columns into the boxes of the mapping, leading and trailing blanks removed.
    void copyRow();

    virtual void DBGrid1CellClick() { copyRow(); }

private:
    void currentRowMoved(); // the grid's current row is another one (or none)
    ListConfig config_;
};

// The department and vehicle windows: the list first, on a cream background, and beside it the group
// box gb_2 holding 增加 (b_bc), 删除 (b_sc) and 关闭 (Button1) from top to bottom.
class RegisterForm : public ListForm {
    Q_OBJECT
public:
    QGroupBox *gb_2 = nullptr;
    QPushButton *b_bc = nullptr;
    QPushButton *b_sc = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    RegisterForm(QWidget *parent, const QString &name, const QString &caption);
    // Ends the window's constructor: builds the window now, or, while start-up defers building,
    // after the login window has been painted (with the reads queued then, ui/startupreads.h) or
    // at the first showing if that comes sooner. The build is the list, the window's own controls
    // (buildRegister) and the creation handler (runCreationHandler).
    void buildAtCreation();
    virtual void buildRegister() = 0;
    // The button column (after the window's boxes in the tab order), its handlers and the list's set-up.
    void setUpRegister(ListConfig config);

    // The creation handler: the list is read when the window is created.
    virtual void FormCreate() { openList(); }
    // Ends the build: runs FormCreate now when the database is open. Queued instead while start-up
    // queues its reads (ui/startupreads.h). When the database could not be opened at start it waits
    // for the first showing, so that start-up shows no error of its own.
    void runCreationHandler();
    // Runs the queued start-up reads (every window's, so that all lists are those of the start),
    // then FormCreate if this window's is still to run.
    void FormShow() override;
    virtual void b_bcClick() = 0;
    // 删除: asks "你确定删除吗？"; on Yes the window deletes (deleteConfirmed).
    void b_scClick();
    virtual void deleteConfirmed() = 0;
    void Button1Click() { close(); }

private:
    void build() final;
    void runPendingCreation();
    bool createPending_ = false;
};

} // namespace registers
