// The column of buttons beside the grid of the department and vehicle windows.
#include "forms/registers/buttoncolumn.h"
#include "ui/widgets.h"
#include <QVBoxLayout>

namespace registers {
QGroupBox *newButtonColumn(QWidget *parent, QPushButton **add, QPushButton **remove, QPushButton **close)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("gb_2"));
    *add = ui::newButton(box, QStringLiteral("b_bc"), QStringLiteral("增加"));
    *remove = ui::newButton(box, QStringLiteral("b_sc"), QStringLiteral("删除"));
    *close = ui::newButton(box, QStringLiteral("Button1"), QStringLiteral("关闭"));
    auto *buttons = new QVBoxLayout(box);
    buttons->addWidget(*add);
    buttons->addWidget(*remove);
    buttons->addWidget(*close);
    buttons->addStretch();
    return box;
}
} // namespace registers
