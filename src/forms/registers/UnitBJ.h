// The vehicle register: lists the vehicles, registers one against a department and a coach, deletes one.
#pragma once
#include "data/query.h"
#include "ui/form.h"
#include "ui/grid.h"
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

class TfrmBj : public ui::Form {
    Q_OBJECT
public:
    explicit TfrmBj(QWidget *parent = nullptr);

    ui::DataGrid *DBGrid1;
    QLabel *Label3;
    QComboBox *FlatComboBox1;
    QLabel *Label2;
    QComboBox *FlatComboBox2;
    QLabel *Label4;
    QLineEdit *Edit1;
    QLabel *Label1;
    QLineEdit *Edit2;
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
    void RunThenList(const QString &sql);
};

extern TfrmBj *frmBj;
