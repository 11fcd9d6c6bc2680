// 欠费: the trainees whose balance is due, the longest overdue first, in a grid that prints and
// exports like every grid.
#pragma once
#include "ui/form.h"
#include "ui/grid.h"
#include <QLabel>
#include <QPushButton>

class Query;

class TarrearsWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TarrearsWindow(QWidget *parent = nullptr);

    QLabel *Label1;
    ui::DataGrid *DBGridEh1;
    Query *ADOQuery1;
    DataSource *DataSource1;
    QPushButton *Button1, *Button2, *Button3; // 刷新, 打印, 退出

protected:
    void FormShow() override;

private:
    void build() override;
    void Button1Click();
    void Button2Click();
};

extern TarrearsWindow *arrearsWindow;
