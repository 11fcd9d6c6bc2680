// Dormitory statistics.
#include "forms/queries/Unit8.h"

Tsskxxcx *sskxxcx = nullptr;

Tsskxxcx::Tsskxxcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sskxxcx"));
    setWindowTitle(QStringLiteral("宿舍库信息查询"));
}
