// The change log window 操作日志: who changed what and when, newest first, with filters; a deleted
// row can be put back (恢复), an update undone (撤销修改), and in the school's edition a whole
// import undone in one step (撤销整批导入).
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
    QComboBox *KindBox;       // the school's edition: 全部, the changes of rows, or one kind of entry
    QLineEdit *TextEdit;      // a text in the key or the values
    QPushButton *SearchButton, *RestoreButton, *UndoButton, *CloseButton;
    QPushButton *UndoBatchButton; // the school's edition: the batch of the chosen entry
    ui::DataGrid *LogGrid;
    Query *LogQuery;
    DataSource *LogSource;

    // What the school's edition shows of an entry: 新增/修改/删除 (登录, 登录失败 and the other kinds);
    // the record by its name or number
    // (学号 and 姓名, a register's 名称, else its key) from the entry's key and values; the values
    // as "column：value" without the hidden row numbers.
    static QString actionText(const QString &action);
    // KindBox's entries after 全部, each with the kinds of entry it chooses.
    static QVector<std::pair<QString, QStringList>> kindChoices();
    static QString recordText(const QString &table, const QString &rowKey, const QString &oldValues,
                              const QString &newValues);
    static QString valuesText(const QString &json);

protected:
    void FormShow() override;

private:
    void build() override;
    void SearchButtonClick();
    void RestoreButtonClick();
    void UndoButtonClick();
    void UndoBatchButtonClick();
    // The entry of the grid's current row, 0 when none is chosen.
    qint64 chosenEntry() const;
    // Runs an undoing action on the chosen entry and says what it did, or why it did nothing.
    void undoWith(QString (*action)(Connection &, qint64));
    void fillFilterLists();
    QStringList tables_; // the tables of TableBox's entries after 全部, by their own names
};

extern TchangeLog *changeLog;
