// Housekeeping evaluations and the trainee's violations.
#include "forms/editors/Unit22.h"

Tf22 *f22 = nullptr;

Tf22::Tf22(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("f22"));
    setWindowTitle(QStringLiteral("内务评定"));
}
