// The change log window 操作日志: who changed what and when, newest first, with filters; a deleted
// row can be put back (恢复) and an update undone (撤销修改).
#pragma once
#include "ui/form.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

class Connection;
class Query;
class DataSource;
namespace ui {
class DataGrid;
}

class TchangeLog : public ui::Form {
    Q_OBJECT
public:
    explicit TchangeLog(QWidget *parent = nullptr);

    QCheckBox *ByDate;        // the date range applies
    QDateEdit *DateFrom, *DateTo;
    QComboBox *UserBox;       // 全部 or one user
    QComboBox *TableBox;      // 全部 or one table
    QLineEdit *TextEdit;      // a text in the key or the values
    QPushButton *SearchButton, *RestoreButton, *UndoButton, *CloseButton;
    ui::DataGrid *LogGrid;
    Query *LogQuery;
    DataSource *LogSource;

protected:
    void FormShow() override;

private:
    void build() override;
    void SearchButtonClick();
    void RestoreButtonClick();
    void UndoButtonClick();
    // The entry of the grid's current row, 0 when none is chosen.
    qint64 chosenEntry() const;
    // Runs an undoing action on the chosen entry and says what it did, or why it did nothing.
    void undoWith(QString (*action)(Connection &, qint64));
    void fillFilterLists();
};

extern TchangeLog *changeLog;
