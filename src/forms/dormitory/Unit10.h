// Data-operation launcher.
#pragma once
#include "ui/form.h"

class Tsjcz : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcz(QWidget *parent = nullptr);
};

extern Tsjcz *sjcz;
