// 日结: a day's payments and refunds per collector and method, their totals and the receipt
// numbers they cover; 日结 closes the day (no more cash is written on it) and prints the cash report.
#pragma once
#include "data/dayclose.h"
#include "ui/form.h"
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

class TdayCloseWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TdayCloseWindow(QWidget *parent = nullptr);

    QLabel *Label1, *stateLabel, *receiptsLabel;
    QDateEdit *DateEdit1;     // the day
    QTableWidget *dayTable;   // 经手人, 方式, 收款笔数, 收款金额, 退款笔数, 退款金额, 实收, 收据号; 合计 last
    QPushButton *Button1, *Button2, *Button3, *Button4; // 查询, 日结, 打印, 退出

    // The day as read last.
    const dayclose::Day &day() const { return day_; }

protected:
    void FormShow() override;

private:
    void build() override;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void showDay(const dayclose::Day &day);
    void preview();
    dayclose::Day day_;
};

extern TdayCloseWindow *dayCloseWindow;
