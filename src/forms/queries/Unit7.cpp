// Student query.
#include "forms/queries/Unit7.h"

Txskxxcx *xskxxcx = nullptr;

Txskxxcx::Txskxxcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("xskxxcx"));
    setWindowTitle(QStringLiteral("学生查询"));
}
