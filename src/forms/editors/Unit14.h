// Coach register.
#pragma once
#include "ui/form.h"

class TForm14 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm14(QWidget *parent = nullptr);
};

extern TForm14 *Form14;
