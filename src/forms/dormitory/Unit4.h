// Dormitory building entry: generates a building's rooms.
#pragma once
#include "ui/form.h"

class Tsskxxll : public ui::Form {
    Q_OBJECT
public:
    explicit Tsskxxll(QWidget *parent = nullptr);
};

extern Tsskxxll *sskxxll;
