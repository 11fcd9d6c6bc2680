// The department register: lists the departments, adds one by name, deletes the selected one.
#pragma once
#include "forms/common/registerform.h"
#include <QLabel>
#include <QLineEdit>

class TformYX : public forms::RegisterForm {
    Q_OBJECT
public:
    explicit TformYX(QWidget *parent = nullptr);

    QLabel *Label4;
    QLineEdit *Edit1;

private:
    void buildRegister() override;
    void b_bcClick() override;
    void deleteConfirmed() override;
};

extern TformYX *formYX;
