// Advanced query: exact values from ten lists or a keyword, with a choice of the columns shown.
#pragma once
#include "data/sqlparams.h"
#include "ui/form.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class DataSource;
class Query;
namespace ui { class DataGrid; }

class Tgjcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tgjcx(QWidget *parent = nullptr);

    QGroupBox *FlatGroupBox1;
    QComboBox *FlatComboBox1, *FlatComboBox2, *FlatComboBox3, *FlatComboBox4, *FlatComboBox5,
        *FlatComboBox6, *FlatComboBox7, *FlatComboBox8, *FlatComboBox9, *FlatComboBox10;
    QPushButton *FlatSpeedButton1;
    QGroupBox *FlatGroupBox3;
    QGroupBox *FlatGroupBox4;
    QRadioButton *FlatRadioButton1, *FlatRadioButton2, *FlatRadioButton3;
    QLabel *Label1;
    QLineEdit *FlatEdit1;
    QPushButton *FlatSpeedButton2;
    QGroupBox *FlatGroupBox2;
    QCheckBox *FlatCheckBox5, *FlatCheckBox6, *FlatCheckBox7, *FlatCheckBox8, *FlatCheckBox9,
        *FlatCheckBox10, *FlatCheckBox11, *FlatCheckBox12;
    QPushButton *FlatSpeedButton3;
    QPushButton *FlatSpeedButton5;
    ui::DataGrid *DBGrid1;
    Query *ADOQuery1;
    DataSource *DataSource1;

    // The select list and table part shared by both queries, for the column boxes as they stand.
    QString selectPart() const;
    // The statements the two buttons run, with the values they bind: the same rows as the plain
    // forms over selectPart(), in a form the database can answer without scanning every pair of
    // rows (see the .cpp).
    QString queryOneStatement(SqlParams &params) const;
    QString queryTwoStatement(SqlParams &params) const;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void FlatCheckBox11Click();
    void FlatCheckBox12Click();
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void FlatSpeedButton5Click();
    // Opens the result and gives its four fixed columns their widths.
    void runResult(const QString &statement, const SqlParams &params);
    QList<QComboBox *> lists() const;
    QList<QCheckBox *> columnBoxes() const;
    // Whether each row of the join is a trainee of its own (both tables keyed by the number).
    bool oneRowPerTrainee() const;

private:
    void build() override;
};

extern Tgjcx *gjcx;
