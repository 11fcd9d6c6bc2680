// Accommodation allocation: moves a trainee into a room.
#include "forms/dormitory/Unit5.h"

Tzsfp *zsfp = nullptr;

Tzsfp::Tzsfp(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("zsfp"));
    setWindowTitle(QStringLiteral("住宿分配"));
}
