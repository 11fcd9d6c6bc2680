// Dormitory statistics: how many buildings, room numbers, trainees and housed trainees there are.
#pragma once
#include "ui/form.h"
#include <QLabel>
#include <QPushButton>

class Tsskxxcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tsskxxcx(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    QPushButton *FlatSpeedButton1;

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void FlatSpeedButton1Click();

private:
    void build() override;
};

extern Tsskxxcx *sskxxcx;
