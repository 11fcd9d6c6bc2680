// Accommodation query.
#include "forms/queries/Unit6.h"

Tzscx *zscx = nullptr;

Tzscx::Tzscx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("zscx"));
    setWindowTitle(QStringLiteral("住宿查询"));
}
