// Accommodation allocation: moves a trainee into a room.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Lets the user choose a trainee and a room and records the stay. A change in one list calls its
// handler, which refills the list below it; the three Fill methods do this for the upper levels.
// The control pointers have no initial value, so nothing may use them before build() has run.
class Tzsfp : public ui::Form {
    Q_OBJECT
public:
    explicit Tzsfp(QWidget *parent = nullptr);

    QFrame *FlatPanel1, *FlatPanel2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11, *Label12;
    QComboBox *FlatComboBox1, *FlatComboBox2, *FlatComboBox3, *FlatComboBox4; // pick only
    QComboBox *FlatComboBox5, *FlatComboBox7, *FlatComboBox8;                 // free typing
    QLineEdit *FlatEdit1;
    QPushButton *FlatSpeedButton1;

    void FillZyCombo();
    void FillNjCombo();
    void FillBjCombo();

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void FlatComboBox1Change();
    void FlatComboBox2Change();
    void FlatComboBox3Change();
    void FlatComboBox4Change();
    void FlatComboBox5Change();
    void FlatComboBox7Change();
    void FlatComboBox8KeyPress();
    void FlatSpeedButton1Click();

private:
    void build() override;
};

extern Tzsfp *zsfp;
