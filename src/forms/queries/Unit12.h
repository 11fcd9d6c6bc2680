// Advanced query.
#pragma once
#include "ui/form.h"

class Tgjcx : public ui::Form {
    Q_OBJECT
public:
    explicit Tgjcx(QWidget *parent = nullptr);
};

extern Tgjcx *gjcx;
