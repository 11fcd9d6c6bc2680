// The department register: lists the departments, adds one by name, deletes the selected one.
#include "forms/registers/pingding.h"
#include "data/dberror.h"
#include "forms/registers/buttoncolumn.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QVBoxLayout>

TformYX *formYX = nullptr;

namespace {
const QString kListSql = QStringLiteral("select * from 部门");

// The list query; a deleted row leaves it in place, the other rows keep their positions.
class DepartmentQuery : public Query {
public:
    using Query::Query;
    void dropRow(int row) { removeRow(row); }
};

} // namespace

TformYX::TformYX(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("formYX"));
    setWindowTitle(QStringLiteral("部门管理"));

    ADOQuery1 = new DepartmentQuery(nullptr, this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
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

void TformYX::DBGrid1CellClick() { Edit1->setText(ADOQuery1->asText(QStringLiteral("名称")).trimmed()); }

void TformYX::b_bcClick()
{
    // Look the name up first: an existing department is written back, never added twice.
    ADOQuery1->close();
    ADOQuery1->clearSql();
    ADOQuery1->setSql(QStringLiteral("select * from 部门 where 名称 = :mc"));
    ADOQuery1->setParam(QStringLiteral("mc"), Edit1->text());
    ADOQuery1->open();

    const QString name = Edit1->text().trimmed();
    Connection *c = ADOQuery1->connection();
    if (!ADOQuery1->isEmpty()) {
        c->runOnOneRow(QStringLiteral("update 部门 set 名称 = :mc where jx_rowid = :k"),
                    {{QStringLiteral("mc"), name}, {QStringLiteral("k"), ADOQuery1->rawValue(0, kHiddenKeyColumn)}});
    } else {
        c->run(QStringLiteral("insert into 部门(名称) values(:mc)"), {{QStringLiteral("mc"), name}});
    }
    OpenList();
}

void TformYX::b_scClick()
{
    if (!ui::confirmDelete(this))
        return;
    const int row = ADOQuery1->currentRow();
    if (!ADOQuery1->isOpen() || ADOQuery1->isEmpty() || row < 0 || row >= ADOQuery1->recordCount())
        throw DbError(QStringLiteral("数据集为空，无法执行删除操作"));
    ADOQuery1->connection()->runOnOneRow(QStringLiteral("delete from 部门 where jx_rowid = :k"),
                {{QStringLiteral("k"), ADOQuery1->rawValue(row, kHiddenKeyColumn)}});
    static_cast<DepartmentQuery *>(ADOQuery1)->dropRow(row);
}

void TformYX::Button1Click() { close(); }
