// Dormitory rewards and penalties.
#include "forms/editors/Unit15.h"

TForm15 *Form15 = nullptr;

TForm15::TForm15(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("宿舍奖罚操作"));
}
