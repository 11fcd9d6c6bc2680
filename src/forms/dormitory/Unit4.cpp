// Dormitory building entry: generates a building's rooms.
#include "forms/dormitory/Unit4.h"

Tsskxxll *sskxxll = nullptr;

Tsskxxll::Tsskxxll(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sskxxll"));
    setWindowTitle(QStringLiteral("宿舍库信息录入"));
}
