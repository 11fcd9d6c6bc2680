// Department register.
#include "forms/registers/pingding.h"

TformYX *formYX = nullptr;

TformYX::TformYX(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("formYX"));
    setWindowTitle(QStringLiteral("部门管理"));
}
