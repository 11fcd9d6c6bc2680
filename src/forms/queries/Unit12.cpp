// Advanced query.
#include "forms/queries/Unit12.h"

Tgjcx *gjcx = nullptr;

Tgjcx::Tgjcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("gjcx"));
    setWindowTitle(QStringLiteral("高级查询"));
}
