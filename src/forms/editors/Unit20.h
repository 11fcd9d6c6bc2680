// Regulations register.
#pragma once
#include "ui/form.h"

class Tf20 : public ui::Form {
    Q_OBJECT
public:
    explicit Tf20(QWidget *parent = nullptr);
};

extern Tf20 *f20;
