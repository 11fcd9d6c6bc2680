// Data-operation launcher: three buttons that run the main window's data-operation commands.
#pragma once
#include "ui/form.h"
#include <QPushButton>

class QAction;
class TForm2;

class Tsjcz : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcz(QWidget *parent = nullptr);

    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    // Runs a menu command of the main window as if the user had chosen it there.
    void runCommand(QAction *TForm2::*item);


private:
    void build() override;
};

extern Tsjcz *sjcz;
