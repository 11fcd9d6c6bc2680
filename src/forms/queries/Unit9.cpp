// Query launcher.
#include "forms/queries/Unit9.h"

Tsjcx *sjcx = nullptr;

Tsjcx::Tsjcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sjcx"));
    setWindowTitle(QStringLiteral("数据查询"));
}
