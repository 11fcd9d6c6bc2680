// The trainee entry window: enters new trainees, deletes the selected one, lists them all.
#pragma once
#include "forms/common/listform.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class Txsxxll : public forms::ListForm {
    Q_OBJECT
public:
    explicit Txsxxll(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *FlatEdit1;
    QLabel *Label2;
    QLineEdit *FlatEdit2;
    QLabel *Label3;
    QComboBox *FlatComboBox1;
    QLabel *Label4;
    QLineEdit *FlatEdit3;
    QLabel *Label5;
    QComboBox *FlatComboBox2;
    QLabel *Label7;
    QComboBox *FlatComboBox3;
    QLabel *Label6;
    QLineEdit *FlatEdit4;
    QLabel *Label8;
    QLineEdit *FlatEdit5;
    QPushButton *FlatSpeedButton1;
    QPushButton *FlatSpeedButton2;
    QPushButton *FlatSpeedButton3;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void build() override;
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void ClearInputs();
    // Which of the optional columns 电话 and 出生年月 the trainee table has (looked up once).
    void DetectOptionalColumns();

    bool columnsKnown_ = false;
    bool hasPhone_ = false;
    bool hasBirth_ = false;
};

extern Txsxxll *xsxxll;
