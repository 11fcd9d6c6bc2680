// The department register: lists the departments, adds one by name, deletes the selected one.
#include "forms/registers/pingding.h"
#include "data/connectionuse.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/widgets.h"
#include <QGridLayout>

TformYX *formYX = nullptr;

TformYX::TformYX(QWidget *parent) : forms::RegisterForm(parent, "formYX", "部门管理")
{
    buildAtCreation();
}

void TformYX::buildRegister()
{
    DBGrid1->setMinimumSize(320, 240);
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("部门"));
    Edit1 = ui::newEdit(this, QStringLiteral("Edit1"));
    if (!edition::school()) // the school's edition opens with the box empty
        Edit1->setText(QStringLiteral("新增测试"));
    ui::bindToColumn(Edit1, Label4, QStringLiteral("部门"), QStringLiteral("名称"));
    setUpRegister({QStringLiteral("select * from 部门"), {}, {}, {{QStringLiteral("名称"), Edit1}},
                   QStringLiteral("部门"), {}, QStringLiteral("部门名册")},
                  {QStringLiteral("部门"), {QStringLiteral("名称")}, QStringLiteral("部门")});

    auto *grid = new QGridLayout(this);
    grid->addWidget(DBGrid1, 0, 0, 1, 2);
    grid->addWidget(gb_2, 0, 2);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->setColumnStretch(1, 1);
}

// 增加: the name is looked up as typed first, and as it would be stored when that finds nothing, so
// an existing department is written back (trimmed) and never added twice. The look-up and the write
// run in one transaction that the database serialises with every other add, so two clerks adding
// the same name at once still give one row.
void TformYX::b_bcClick()
{
    ui::checkInput({Edit1});
    const QString typed = Edit1->text();
    const QString name = trimBlanks(typed);
    const auto lookUp = [this](const QString &text) {
        ADOQuery1->reopen(QStringLiteral("select * from 部门 where 名称 = :mc"), {{QStringLiteral("mc"), text}});
    };
    conn::runSerialised(*ADOQuery1->connection(), QStringLiteral("部门"), [&] {
        lookUp(typed);
        if (ADOQuery1->isEmpty() && name != typed)
            lookUp(name);
        if (ADOQuery1->isEmpty()) {
            ADOQuery1->append();
        } else {
            ADOQuery1->first();
            ADOQuery1->edit();
        }
        ADOQuery1->setFieldValue(QStringLiteral("名称"), name);
        ADOQuery1->post();
    });
    openList();
}

// The selected row leaves the database and the grid, if it is still as the grid shows it; the other
// rows keep their places.
void TformYX::deleteConfirmed() { ADOQuery1->deleteCurrent(); }
