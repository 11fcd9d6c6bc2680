// Housekeeping evaluations and the trainee's violations.
#pragma once
#include "ui/form.h"

class Tf22 : public ui::Form {
    Q_OBJECT
public:
    explicit Tf22(QWidget *parent = nullptr);
};

extern Tf22 *f22;
