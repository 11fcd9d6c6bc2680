// Accommodation query: where a trainee lives, and who lives in a room.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

class DataSource;
class Query;
namespace ui {
class DataGrid;
}

class Tzscx : public ui::Form {
    Q_OBJECT
public:
    // Created before dm: touches the database only once shown.
    explicit Tzscx(QWidget *parent = nullptr);

    QFrame *FlatPanel1, *FlatPanel2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QLineEdit *FlatEdit1, *FlatEdit2;
    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;
    QPlainTextEdit *FlatMemo1;
    QComboBox *FlatComboBox1, *FlatComboBox2;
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
    void FlatEdit1KeyPress();
    void FlatEdit2KeyPress();
    void FlatComboBox2KeyPress();
    // Building and room of the first row of the allocation statement, as texts ("" when none).
    QPair<QString, QString> roomOf(const QString &statement, const QString &param, const QString &value);

private:
    void build() override;
};

extern Tzscx *zscx;
