// Dormitory statistics.
#pragma once
#include "ui/form.h"

class Tsskxxcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tsskxxcx(QWidget *parent = nullptr);
};

extern Tsskxxcx *sskxxcx;
