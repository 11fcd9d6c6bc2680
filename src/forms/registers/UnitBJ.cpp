// Vehicle register.
#include "forms/registers/UnitBJ.h"

TfrmBj *frmBj = nullptr;

TfrmBj::TfrmBj(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("frmBj"));
    setWindowTitle(QStringLiteral("车辆管理"));
}
