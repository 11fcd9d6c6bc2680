// Grades register.
#pragma once
#include "ui/form.h"

class Tf23 : public ui::Form {
    Q_OBJECT
public:
    explicit Tf23(QWidget *parent = nullptr);
};

extern Tf23 *f23;
