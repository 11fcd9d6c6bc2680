// Regulations register.
#include "forms/editors/Unit20.h"

Tf20 *f20 = nullptr;

Tf20::Tf20(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("f20"));
    setWindowTitle(QStringLiteral("条例表操作"));
}
