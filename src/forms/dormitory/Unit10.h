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

protected:
    // A close asked for while a command's window runs over the launcher (close(), reject(),
    // done()) takes effect when control comes back to the launcher, after that window has gone.
    void done(int result) override;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    // Runs a menu command of the main window as if the user had chosen it there.
    void runCommand(QAction *TForm2::*item);

    int running_ = 0;
    bool closeAsked_ = false;
    int closeResult_ = QDialog::Rejected;
};

extern Tsjcz *sjcz;
