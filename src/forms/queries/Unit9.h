// Query launcher: opens the student query, dormitory statistics and accommodation query windows.
#pragma once
#include "ui/form.h"
#include <QPushButton>

class Tsjcx : public ui::Form {
    Q_OBJECT
public:
    // The windows its three buttons open, from the top; none by default.
    struct Windows {
        ui::WindowRef studentQuery, statistics, accommodationQuery;
    };
    explicit Tsjcx(Windows windows = {}, QWidget *parent = nullptr);

    QPushButton *FlatSpeedButton1, *FlatSpeedButton2, *FlatSpeedButton3;

private:
    void build() override;
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    // Shows the window modally, then hides the launcher.
    void runQueryWindow(ui::WindowRef window);

    Windows windows_;
};

extern Tsjcx *sjcx;
