// Licence grade register.
#pragma once
#include "ui/form.h"

class TnwFrm : public ui::Form {
    Q_OBJECT
public:
    explicit TnwFrm(QWidget *parent = nullptr);
};

extern TnwFrm *nwFrm;
