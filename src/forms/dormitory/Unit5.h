// Accommodation allocation: moves a trainee into a room.
#pragma once
#include "ui/form.h"

class Tzsfp : public ui::Form {
    Q_OBJECT
public:
    explicit Tzsfp(QWidget *parent = nullptr);
};

extern Tzsfp *zsfp;
