// Data-operation launcher: three buttons that run the main window's data-operation commands.
#include "forms/dormitory/Unit10.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"
#include <QVBoxLayout>

Tsjcz *sjcz = nullptr;

Tsjcz::Tsjcz(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("sjcz"));
    setWindowTitle(QStringLiteral("数据操作"));
    buildOrDefer();
}

void Tsjcz::build()
{
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("学生库信息操作"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("宿舍库信息操作"));
    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("住   宿   分   配"));

    auto *layout = new QVBoxLayout(this);
    for (QPushButton *b : {FlatSpeedButton1, FlatSpeedButton2, FlatSpeedButton3}) {
        b->setMinimumWidth(140);
        layout->addWidget(b);
    }

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tsjcz::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Tsjcz::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Tsjcz::FlatSpeedButton3Click);
}

void Tsjcz::runMainWindowCommand(const QString &name)
{
    // The window it opens is modal over the launcher; a close asked for meanwhile waits for it.
    runNested([&] { ui::runCommand(name); });
}

void Tsjcz::FlatSpeedButton1Click() { runMainWindowCommand(QStringLiteral("N6")); }
void Tsjcz::FlatSpeedButton2Click() { runMainWindowCommand(QStringLiteral("N7")); }
// 住宿分配 is hidden in the main window's menu, and still runs from here.
void Tsjcz::FlatSpeedButton3Click() { runMainWindowCommand(QStringLiteral("N8")); }
