// Grades register.
#include "forms/editors/Unit23.h"

Tf23 *f23 = nullptr;

Tf23::Tf23(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("f23"));
    setWindowTitle(QStringLiteral("成绩情况操作"));
}
