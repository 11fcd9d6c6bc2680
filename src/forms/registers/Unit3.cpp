// Trainee entry.
#include "forms/registers/Unit3.h"

Txsxxll *xsxxll = nullptr;

Txsxxll::Txsxxll(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("xsxxll"));
    setWindowTitle(QStringLiteral("新生信息操作"));
}
