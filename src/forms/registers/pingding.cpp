// The department register: lists the departments, adds one by name, deletes the selected one.
#include "forms/registers/pingding.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QSqlQuery>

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
// the same name at once still give one row. Both names are asked in one look-up, and the write,
// which nothing in the transaction reads, goes with the commit.
void TformYX::b_bcClick()
{
    ui::checkInput({Edit1});
    const QString typed = Edit1->text();
    const QString name = trimBlanks(typed);
    Connection &c = *ADOQuery1->connection();
    conn::runSerialised(c, QStringLiteral("部门"), [&] {
        QStringList found;
        conn::execute(c, QStringLiteral("select 名称 from 部门 where 名称 = :typed or 名称 = :name"),
                      {{QStringLiteral("typed"), typed}, {QStringLiteral("name"), name}}, [&](QSqlQuery &q) {
                          while (q.next())
                              found << q.value(0).toString();
                      });
        // The name as typed wins over the trimmed one; names are unique, so each finds one row at
        // most (a database comparing without case or trailing blanks may find it under another spelling).
        const QString stored = found.contains(typed) ? typed : found.contains(name) ? name : found.value(0);
        if (found.isEmpty())
            changelog::rerunAtCommit(*dm->ADOQuery1, QStringLiteral("部门"),
                                     QStringLiteral("insert into 部门(名称) values(:mc)"), {{QStringLiteral("mc"), name}});
        else
            changelog::rerunAtCommit(*dm->ADOQuery1, QStringLiteral("部门"),
                                     QStringLiteral("update 部门 set 名称 = :mc where 名称 = :was"),
                                     {{QStringLiteral("mc"), name}, {QStringLiteral("was"), stored}});
    });
    // The list, read again, stands on the department written, which the box then names as stored.
    openList();
    const int row = ADOQuery1->findRow({{QStringLiteral("名称"), name}});
    if (row > 0)
        ADOQuery1->setCurrentRow(row);
    else if (row == 0)
        DBGrid1CellClick();
}

// The selected row leaves the database and the grid, if it is still as the grid shows it; the other
// rows keep their places.
void TformYX::deleteConfirmed() { ADOQuery1->deleteCurrent(); }
