// Coach register.
#include "forms/editors/Unit14.h"

TForm14 *Form14 = nullptr;

TForm14::TForm14(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("教练用操作"));
}
