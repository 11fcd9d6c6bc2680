// Data-operation launcher: three buttons that run the main window's data-operation commands.
#pragma once
#include "ui/form.h"
#include <QPushButton>

class Tsjcz : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcz(QWidget *parent = nullptr);

    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;

private:
    void build() override;
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    // Runs the main window's menu command `name` as if the user had chosen it there.
    void runMainWindowCommand(const QString &name);
};

extern Tsjcz *sjcz;
