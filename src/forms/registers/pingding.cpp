// The department register: lists the departments, adds one by name, deletes the selected one.
#include "forms/registers/pingding.h"
#include "data/text.h"
#include "forms/registers/buttoncolumn.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QVBoxLayout>

TformYX *formYX = nullptr;

namespace {
const QString kListSql = QStringLiteral("select * from 部门");
} // namespace

TformYX::TformYX(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("formYX"));
    setWindowTitle(QStringLiteral("部门管理"));

    ADOQuery1 = new Query(nullptr, this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->setUpdateTable(QStringLiteral("部门"));
    DataSource1 = new DataSource(ADOQuery1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
    QPalette cream = DBGrid1->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 240));
    DBGrid1->setPalette(cream);
    DBGrid1->setMinimumSize(320, 240);

    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("部门"));
    Edit1 = ui::newEdit(this, QStringLiteral("Edit1"));
    Edit1->setText(QStringLiteral("新增测试"));

    gb_2 = registers::newButtonColumn(this, &b_bc, &b_sc, &Button1);

    auto *grid = new QGridLayout(this);
    grid->addWidget(DBGrid1, 0, 0, 1, 2);
    grid->addWidget(gb_2, 0, 2);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->setColumnStretch(1, 1);

    ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &TformYX::DBGrid1CellClick);
    ui::on(b_bc, &QPushButton::clicked, this, &TformYX::b_bcClick);
    ui::on(b_sc, &QPushButton::clicked, this, &TformYX::b_scClick);
    ui::on(Button1, &QPushButton::clicked, this, &TformYX::Button1Click);

    ui::guarded([this] { FormCreate(); });
}

void TformYX::OpenList()
{
    ADOQuery1->close();
    ADOQuery1->clearSql();
    ADOQuery1->setSql(kListSql);
    ADOQuery1->open();
}

void TformYX::FormCreate() { OpenList(); }

void TformYX::DBGrid1CellClick() { Edit1->setText(trimBlanks(ADOQuery1->asText(QStringLiteral("名称")))); }

// 增加: the name is looked up as typed first, so an existing department is written back (trimmed)
// and never added twice.
void TformYX::b_bcClick()
{
    ADOQuery1->reopen(QStringLiteral("select * from 部门 where 名称 = :mc"), {{QStringLiteral("mc"), Edit1->text()}});
    if (ADOQuery1->isEmpty()) {
        ADOQuery1->append();
    } else {
        ADOQuery1->first();
        ADOQuery1->edit();
    }
    ADOQuery1->setFieldValue(QStringLiteral("名称"), trimBlanks(Edit1->text()));
    ADOQuery1->post();
    OpenList();
}

// 删除: the selected row leaves the database and the grid; the other rows keep their places.
void TformYX::b_scClick()
{
    if (!ui::confirmDelete(this))
        return;
    ADOQuery1->deleteCurrent();
}

void TformYX::Button1Click() { close(); }
