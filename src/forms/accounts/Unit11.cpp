// Account management: adding and deleting users, changing passwords.
#include "forms/accounts/Unit11.h"

Tpass *pass = nullptr;

Tpass::Tpass(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("pass"));
    setWindowTitle(QStringLiteral("密码管理"));
}
