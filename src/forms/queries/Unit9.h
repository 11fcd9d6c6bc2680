// Query launcher: opens the student query, dormitory statistics and accommodation query windows.
#pragma once
#include "ui/form.h"
#include <QPushButton>

class Tsjcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcx(QWidget *parent = nullptr);

    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;

protected:
    // A close asked for while one of the query windows runs (close(), reject(), done()) takes
    // effect when control comes back to the launcher, after that window has gone.
    void done(int result) override;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void runQueryWindow(QDialog *window);

    int running_ = 0;
    bool closeAsked_ = false;
    int closeResult_ = QDialog::Rejected;
};

extern Tsjcx *sjcx;
