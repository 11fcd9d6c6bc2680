// The vehicle register: lists the vehicles, registers one against a department and a coach, deletes one.
#include "forms/registers/UnitBJ.h"
#include "forms/registers/buttoncolumn.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QVBoxLayout>

TfrmBj *frmBj = nullptr;

namespace {
const QString kListSql = QStringLiteral("select * from 车辆");
} // namespace

TfrmBj::TfrmBj(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("frmBj"));
    setWindowTitle(QStringLiteral("车辆管理"));

    ADOQuery1 = new Query(nullptr, this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DataSource1 = new DataSource(ADOQuery1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns({
        {QStringLiteral("yx"), QStringLiteral("部门"), 120},
        {QStringLiteral("zy"), QStringLiteral("教练"), 120},
        {QStringLiteral("bj"), QStringLiteral("车型"), 80},
        {QStringLiteral("nj"), QStringLiteral("牌照"), 80},
    });
    QPalette cream = DBGrid1->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 240));
    DBGrid1->setPalette(cream);
    DBGrid1->setMinimumSize(440, 240);

    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("部门"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), true);
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("教练"));
    FlatComboBox2 = ui::newCombo(this, QStringLiteral("FlatComboBox2"), true);
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("车型"));
    Edit1 = ui::newEdit(this, QStringLiteral("Edit1"));
    Edit1->setText(QStringLiteral("小型货车"));
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("牌照"));
    Edit2 = ui::newEdit(this, QStringLiteral("Edit2"));
    Edit2->setText(QStringLiteral("A00001"));

    gb_2 = registers::newButtonColumn(this, &b_bc, &b_sc, &Button1);

    auto *grid = new QGridLayout(this);
    grid->addWidget(DBGrid1, 0, 0, 1, 4);
    grid->addWidget(gb_2, 0, 4);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(FlatComboBox1, 1, 1);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(Edit1, 1, 3);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(FlatComboBox2, 2, 1);
    grid->addWidget(Label1, 2, 2);
    grid->addWidget(Edit2, 2, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    ui::on(DBGrid1, &ui::DataGrid::cellClick, this, &TfrmBj::DBGrid1CellClick);
    ui::on(b_bc, &QPushButton::clicked, this, &TfrmBj::b_bcClick);
    ui::on(b_sc, &QPushButton::clicked, this, &TfrmBj::b_scClick);
    ui::on(Button1, &QPushButton::clicked, this, &TfrmBj::Button1Click);

    ui::guarded([this] { FormCreate(); });
}

void TfrmBj::OpenList()
{
    ADOQuery1->close();
    ADOQuery1->clearSql();
    ADOQuery1->setSql(kListSql);
    ADOQuery1->open();
}

void TfrmBj::FormCreate()
{
    // Department and coach names are the first column of their tables.
    const std::pair<QString, QComboBox *> lists[] = {
        {QStringLiteral("select * from 部门"), FlatComboBox1},
        {QStringLiteral("select * from 教练"), FlatComboBox2},
    };
    for (const auto &[sql, combo] : lists) {
        ADOQuery1->close();
        ADOQuery1->clearSql();
        ADOQuery1->setSql(sql);
        ADOQuery1->open();
        ui::fillPickList(combo, ADOQuery1->columnTexts(0));
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    }
    OpenList();
}

void TfrmBj::DBGrid1CellClick()
{
    Edit2->setText(ADOQuery1->asText(QStringLiteral("nj")).trimmed());
    Edit1->setText(ADOQuery1->asText(QStringLiteral("bj")).trimmed());
    FlatComboBox1->setEditText(ADOQuery1->asText(QStringLiteral("yx")).trimmed());
    FlatComboBox2->setEditText(ADOQuery1->asText(QStringLiteral("zy")).trimmed());
}

void TfrmBj::RunThenList(const QString &sql)
{
    ADOQuery1->close();
    ADOQuery1->clearSql();
    ADOQuery1->setSql(sql);
    ADOQuery1->setParam(QStringLiteral("nj"), Edit2->text());
    ADOQuery1->setParam(QStringLiteral("bj"), Edit1->text());
    ADOQuery1->setParam(QStringLiteral("yx"), FlatComboBox1->currentText());
    ADOQuery1->setParam(QStringLiteral("zy"), FlatComboBox2->currentText());
    // A refused statement shows its error first; the grid then shows the table again either way.
    ui::guarded([this] { ADOQuery1->execSql(); });
    OpenList();
}

void TfrmBj::b_bcClick() { RunThenList(QStringLiteral("insert into 车辆(nj,bj,yx,zy) values(:nj,:bj,:yx,:zy)")); }

void TfrmBj::b_scClick()
{
    if (!ui::confirmDelete(this))
        return;
    RunThenList(QStringLiteral("delete from 车辆 where nj = :nj and bj = :bj and yx = :yx and zy = :zy"));
}

void TfrmBj::Button1Click() { close(); }
