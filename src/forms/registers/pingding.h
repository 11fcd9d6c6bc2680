// The department register: lists the departments, adds one by name, deletes the selected one.
#pragma once
#include "data/query.h"
#include "ui/form.h"
#include "ui/grid.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TformYX : public ui::Form {
    Q_OBJECT
public:
    explicit TformYX(QWidget *parent = nullptr);

    ui::DataGrid *DBGrid1;
    QLabel *Label4;
    QLineEdit *Edit1;
    QGroupBox *gb_2;
    QPushButton *b_bc;
    QPushButton *b_sc;
    QPushButton *Button1;

    Query *ADOQuery1;
    DataSource *DataSource1;

private:
    void FormCreate();
    void DBGrid1CellClick();
    void b_bcClick();
    void b_scClick();
    void Button1Click();
    void OpenList();
};

extern TformYX *formYX;
