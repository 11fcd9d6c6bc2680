// Account management: adding and deleting users, changing passwords.
#pragma once
#include "ui/form.h"

class Tpass : public ui::Form {
    Q_OBJECT
public:
    explicit Tpass(QWidget *parent = nullptr);
};

extern Tpass *pass;
