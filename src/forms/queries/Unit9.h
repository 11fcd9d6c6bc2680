// Query launcher.
#pragma once
#include "ui/form.h"

class Tsjcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tsjcx(QWidget *parent = nullptr);
};

extern Tsjcx *sjcx;
