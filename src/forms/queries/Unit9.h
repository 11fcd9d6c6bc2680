// Query launcher: opens the student query, dormitory statistics and accommodation query windows.
#pragma once
#include "ui/form.h"
#include <QPushButton>

class Tsjcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcx(QWidget *parent = nullptr);

    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void runQueryWindow(QDialog *window);


private:
    void build() override;
};

extern Tsjcx *sjcx;
