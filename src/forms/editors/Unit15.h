// Dormitory rewards and penalties.
#pragma once
#include "ui/form.h"

class TForm15 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm15(QWidget *parent = nullptr);
};

extern TForm15 *Form15;
