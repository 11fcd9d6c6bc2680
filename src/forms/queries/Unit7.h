// Student query: trainees looked up by number, name, department or coach.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class DataSource;
class Query;
namespace ui {
class DataGrid;
}

class Txskxxcx : public ui::Form {
    Q_OBJECT
public:
    explicit Txskxxcx(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *FlatEdit1, *FlatEdit2;
    QComboBox *FlatComboBox1, *FlatComboBox2;
    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3, *FlatSpeedButton4;
    ui::DataGrid *DBGrid1;
    Query *ADOQuery1;
    DataSource *DataSource1;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void FlatSpeedButton4Click();
    void FlatEdit1KeyPress();
    void FlatEdit2KeyPress();
    void FlatComboBox1KeyPress();
    void FlatComboBox2KeyPress();
    // Lists the trainees whose `column` equals `value`, with the query widths.
    void queryBy(const QString &column, const QString &value);

private:
    void build() override;
};

extern Txskxxcx *xskxxcx;
