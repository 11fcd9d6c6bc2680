// Trainee entry.
#pragma once
#include "ui/form.h"

class Txsxxll : public ui::Form {
    Q_OBJECT
public:
    explicit Txsxxll(QWidget *parent = nullptr);
};

extern Txsxxll *xsxxll;
