// Licence grade register.
#include "forms/editors/NwInfo.h"

TnwFrm *nwFrm = nullptr;

TnwFrm::TnwFrm(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("nwFrm"));
    setWindowTitle(QStringLiteral("等级信息"));
}
