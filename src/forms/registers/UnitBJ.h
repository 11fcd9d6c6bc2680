// Vehicle register.
#pragma once
#include "ui/form.h"

class TfrmBj : public ui::Form {
    Q_OBJECT
public:
    explicit TfrmBj(QWidget *parent = nullptr);
};

extern TfrmBj *frmBj;
