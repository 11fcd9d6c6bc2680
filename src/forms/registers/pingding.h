// Department register.
#pragma once
#include "ui/form.h"

class TformYX : public ui::Form {
    Q_OBJECT
public:
    explicit TformYX(QWidget *parent = nullptr);
};

extern TformYX *formYX;
