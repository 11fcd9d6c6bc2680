// Student query.
#pragma once
#include "ui/form.h"

class Txskxxcx : public ui::Form {
    Q_OBJECT
public:
    explicit Txskxxcx(QWidget *parent = nullptr);
};

extern Txskxxcx *xskxxcx;
