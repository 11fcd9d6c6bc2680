// The table-editor pattern of the editor windows and the school's record windows: one table object
// holding a whole table, a read-only grid over it, boxes mapped to its columns, and the steps add,
// save, delete, print, exit and copy that each window configures rather than repeats.
#pragma once
#include "data/sqlparams.h"
#include "forms/common/controls.h"
#include "forms/common/deletequestion.h"
#include "ui/form.h"
#include "ui/grid.h"
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <initializer_list>

class Table;

namespace forms {

// How a cell click brings a row's values into the boxes.
enum class Copy {
    None,        // the grid has no cell-click handler
    ExactText,   // as stored, untrimmed (a NULL gives an empty text)
    TrimmedText, // the usual text form, leading and trailing blanks and control characters removed
};

QString exactText(const QVariant &value);
QString trimmedText(const QVariant &value);

// The buttons of the windows with the full set of operations, and the list of them from left to
// right (from top to bottom in a column): 新增, 删除, 保存, 打印, 退出.
struct StandardButtons {
    QPushButton *Button1, *Button5, *Button2, *Button4, *Button3;
    QList<QWidget *> makeStandardButtons(QWidget *parent);
};

// One line of the column mapping: the box is limited to the column's width and named in messages
// by its caption.
struct Binding {
    QString column;
    QWidget *control; // a QLineEdit or a QComboBox
    QLabel *caption;  // the label the window shows beside the box
};

struct EditorConfig {
    QString table;                   // the database table the window keeps
    QVector<Binding> mapping;        // assigned by add and save and filled by copy, in this order
    QVector<QLineEdit *> required;   // add and save do nothing while one of these is empty
    QVector<QLineEdit *> clears;     // emptied after a successful write
    Copy copy = Copy::None;
    QVector<ui::GridColumn> columns; // fixed grid columns; none: every column of the table
    QString title = {};              // the report's title; empty: the window's caption
    QString listTitle = {};          // in the school's edition, what the list is called in print
    // Stands between the boxes' checks and the write of a row (add: append true; save: false): it
    // refuses the row by throwing, or calls `write`, which assigns the mapped columns and `extra`
    // and posts the row, for instance inside a transaction of its own, so that what it checked
    // still holds as the row is written. None: the row is written.
    std::function<void(bool append, const std::function<void(const SqlParams &extra)> &write)> guard = {};
    // Stands between a confirmed 删除 and the delete of the current row, which `remove` does: it
    // refuses by throwing, or says in other words why the database refused. None: the row is deleted.
    std::function<void(const std::function<void()> &remove)> removeGuard = {};
    // How 删除 names the row in the school's edition; none: the table's name and the first mapped column.
    DeleteQuestion deleteQuestion = {};
};

// The base of the editor windows: the grid DBGridEh1 over the table object ADOTable1. Its handlers
// are the pattern's operations, connected to the window's controls of the same names (Button1 新增,
// Button2 保存, Button5 删除, Button4 打印, Button3 退出, the grid's cell click); a window whose
// button does something else overrides that handler.
class TableEditorForm : public ui::Form {
    Q_OBJECT
public:
    ui::DataGrid *DBGridEh1;
    Table *ADOTable1;
    DataSource *DataSource1;

protected:
    TableEditorForm(QWidget *parent, const QString &name, const QString &caption);
    // The grid and the table object, then the window's own controls (buildControls).
    void build() final;
    virtual void buildControls() = 0;
    // The usual frame: the grid across the top, the rows of boxes under it, the buttons at the bottom.
    void layOut(std::initializer_list<QLayout *> boxRows, const QList<QWidget *> &buttons);
    // Called once the window's controls exist.
    void setUpEditor(EditorConfig config);
    // A closed table object on the shared connection.
    Table *newTable(const QString &objectName, const QString &tableName);

    // The steps, for handlers of the windows' own.
    void copyRow();
    void clearBoxes();

    // Show: the table is read at the first showing; in the school's edition at every showing.
    void FormShow() override;
    // In the school's edition the window opens with no row chosen (see DataGrid::chooseNoRow).
    void showEvent(QShowEvent *event) override;

private:
    virtual void Button1Click();
    virtual void Button2Click();
    virtual void Button5Click();
    virtual void Button4Click();
    virtual void Button3Click();
    virtual void DBGridEh1CellClick();
    void currentRowMoved(); // the grid's current row is another one (or none)

    void writeRow(bool append);

    EditorConfig config_;
};

} // namespace forms
