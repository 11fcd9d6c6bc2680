// Accommodation query.
#pragma once
#include "ui/form.h"

class Tzscx : public ui::Form {
    Q_OBJECT
public:
    explicit Tzscx(QWidget *parent = nullptr);
};

extern Tzscx *zscx;
