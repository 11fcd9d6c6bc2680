// Data-operation launcher.
#include "forms/dormitory/Unit10.h"

Tsjcz *sjcz = nullptr;

Tsjcz::Tsjcz(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sjcz"));
    setWindowTitle(QStringLiteral("数据操作"));
}
