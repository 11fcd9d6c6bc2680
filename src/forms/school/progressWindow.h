// 学员进度: a trainee found by number or name as it is typed; the four subjects with their
// attempts, results and bookings left, the hours done against the hours required per stage, the
// learner permit's expiry, and the training record (培训记录) printed through the grid report.
#pragma once
#include "ui/form.h"
#include "ui/grid.h"
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

class Query;

class TprogressWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TprogressWindow(QWidget *parent = nullptr);

    QLabel *Label1, *traineeLabel, *permitLabel, *lapseLabel;
    QLineEdit *searchEdit;
    QListWidget *matchList;       // the trainees matching what is typed: "number  name  grade"
    QTableWidget *subjectTable;   // 科目, 状态, 预约次数, 剩余次数, 最近一次, 可补考日期
    QTableWidget *attemptTable;   // 考试日期, 科目, 结果, 第几次预约, 轮次, 状态
    QTableWidget *hoursTable;     // 阶段, 已计学时, 要求学时, 还差
    ui::DataGrid *sessionGrid;    // the sessions, as the training record prints them
    Query *sessionQuery;
    DataSource *sessionSource;
    QPushButton *printButton, *closeButton;
    QPushButton *accountButton; // 学员账户: the trainee's ledger

    // Shows the trainee with that number (as choosing it in the list does).
    void showTrainee(const QString &number);
    QString traineeNumber() const { return number_; }
    // The training record's title for the trainee shown.
    QString recordTitle() const;
    void openFor(const QString &number);

protected:
    void FormShow() override;

private:
    void build() override;
    void searchEditChange();
    void matchListClick();
    void printButtonClick();
    void accountButtonClick();
    QString number_, name_, grade_;
    QString pendingNumber_;
};

extern TprogressWindow *progressWindow;
