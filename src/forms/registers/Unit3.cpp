// The trainee entry window: enters new trainees, deletes the selected one, lists them all.
#include "forms/registers/Unit3.h"
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

Txsxxll *xsxxll = nullptr;

Txsxxll::Txsxxll(QWidget *parent) : forms::ListForm(parent, "xsxxll", "新生信息操作")
{
    buildOrDefer();
}

void Txsxxll::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("编号"));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("姓名"));
    FlatEdit2 = ui::newEdit(this, QStringLiteral("FlatEdit2"));
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("性别"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), false,
                                 {QStringLiteral("男"), QStringLiteral("女")});
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("籍贯"));
    FlatEdit3 = ui::newEdit(this, QStringLiteral("FlatEdit3"));
    Label5 = ui::newLabel(this, QStringLiteral("Label5"), QStringLiteral("车辆信息"));
    FlatComboBox2 = ui::newCombo(this, QStringLiteral("FlatComboBox2"), false);
    Label7 = ui::newLabel(this, QStringLiteral("Label7"), QStringLiteral("驾照等级"));
    FlatComboBox3 = ui::newCombo(this, QStringLiteral("FlatComboBox3"), false);
    Label6 = ui::newLabel(this, QStringLiteral("Label6"), QStringLiteral("电话"));
    FlatEdit4 = ui::newEdit(this, QStringLiteral("FlatEdit4"));
    Label8 = ui::newLabel(this, QStringLiteral("Label8"), QStringLiteral("出生年月"));
    FlatEdit5 = ui::newEdit(this, QStringLiteral("FlatEdit5"));

    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("添加入库"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("删         除"));
    FlatSpeedButton2->setToolTip(QStringLiteral("选中要删除的记录,点击删除"));
    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("关闭窗口"));

    // Each box is limited to the width of the column it writes.
    const auto bind = [](QWidget *box, QLabel *caption, const QString &column) {
        ui::bindToColumn(box, caption, QStringLiteral("受训人员信息"), column);
    };
    bind(FlatEdit1, Label1, QStringLiteral("xh"));
    bind(FlatEdit2, Label2, QStringLiteral("xm"));
    bind(FlatComboBox1, Label3, QStringLiteral("xb"));
    bind(FlatEdit3, Label4, QStringLiteral("jg"));
    bind(FlatComboBox2, Label5, QStringLiteral("yx"));
    bind(FlatComboBox3, Label7, QStringLiteral("zy"));
    bind(FlatEdit4, Label6, QStringLiteral("电话"));
    bind(FlatEdit5, Label8, QStringLiteral("出生年月"));

    makeList();
    DBGrid1->setMinimumSize(560, 260);
    setUpList({QStringLiteral("select xh as 编号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 等级 "
                              "from 受训人员信息"),
               {},
               {60, 60, 40, 80, 100, 150},
               {},
               QStringLiteral("受训人员信息"),
               {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("jg"),
                QStringLiteral("yx"), QStringLiteral("zy")}});

    setUpDelete(FlatSpeedButton2,
                {QStringLiteral("学员"), {QStringLiteral("编号"), QStringLiteral("姓名")}, QStringLiteral("受训人员信息")},
                false);

    auto *inputs = new QGridLayout;
    const std::pair<QLabel *, QWidget *> left[] = {
        {Label1, FlatEdit1}, {Label2, FlatEdit2}, {Label3, FlatComboBox1}, {Label4, FlatEdit3}};
    const std::pair<QLabel *, QWidget *> right[] = {
        {Label5, FlatComboBox2}, {Label7, FlatComboBox3}, {Label6, FlatEdit4}, {Label8, FlatEdit5}};
    for (int i = 0; i < 4; ++i) {
        inputs->addWidget(left[i].first, i, 0);
        inputs->addWidget(left[i].second, i, 1);
        inputs->addWidget(right[i].first, i, 2);
        inputs->addWidget(right[i].second, i, 3);
    }
    inputs->setColumnStretch(1, 1);
    inputs->setColumnStretch(3, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(FlatSpeedButton1);
    buttons->addWidget(FlatSpeedButton2);
    buttons->addWidget(FlatSpeedButton3);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(inputs, 1);
    top->addLayout(buttons);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(DBGrid1, 1);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Txsxxll::FlatSpeedButton3Click);
}

void Txsxxll::ClearInputs()
{
    FlatEdit1->clear();
    FlatEdit2->clear();
    FlatEdit3->clear();
    FlatEdit4->clear();
    FlatEdit5->clear();
    FlatComboBox1->setCurrentIndex(0);
    ui::fillPickList(FlatComboBox2, {});
    ui::fillPickList(FlatComboBox3, {});
}

void Txsxxll::FormShow()
{
    ClearInputs();

    // Vehicle plates are the third column of 车辆, grades the first column of 等级.
    ui::fillPickList(FlatComboBox2, *dm->ADOQuery2, QStringLiteral("select * from 车辆"), {}, 2);
    ui::fillPickList(FlatComboBox3, *dm->ADOQuery2, QStringLiteral("select *  from 等级"));

    openList();
}

void Txsxxll::DetectOptionalColumns()
{
    if (columnsKnown_)
        return;
    Query probe(nullptr);
    probe.setSql(QStringLiteral("select * from 受训人员信息 where 1=0"));
    probe.open();
    hasPhone_ = probe.fieldIndex(QStringLiteral("电话")) >= 0;
    hasBirth_ = probe.fieldIndex(QStringLiteral("出生年月")) >= 0;
    columnsKnown_ = true;
}

void Txsxxll::FlatSpeedButton1Click()
{
    ui::checkInput(
        {FlatEdit1, FlatEdit2, FlatComboBox1, FlatEdit3, FlatComboBox2, FlatComboBox3, FlatEdit4, FlatEdit5});
    const QString number = trimBlanks(FlatEdit1->text());
    const QString name = trimBlanks(FlatEdit2->text());
    const QString sex = FlatComboBox1->currentText();
    const QString vehicle = FlatComboBox2->currentText();
    const QString grade = FlatComboBox3->currentText();
    const QString place = FlatEdit3->text().isEmpty() ? QStringLiteral("未输入") : trimBlanks(FlatEdit3->text());

    Query *count = dm->ADOQuery2;
    count->reopen(QStringLiteral("select count(*) as jl from 受训人员信息 where xh = :xh"),
                  {{QStringLiteral("xh"), number}});
    if (count->asText(QStringLiteral("jl")).toInt() > 0) {
        ui::showMessage(QStringLiteral("错误，编号为：'") + number + QStringLiteral("'的记录已经存在！请重新录入！"));
        return;
    }
    if (FlatEdit1->text().isEmpty()) {
        ui::showMessage(QStringLiteral("必须输入数据，请重新输入"));
        return;
    }

    DetectOptionalColumns();
    QString columns = QStringLiteral("xh,xm,jg,xb,yx,zy,nj,bj");
    QString values = QStringLiteral(":xh,:xm,:jg,:xb,:yx,:zy,:nj,:bj");
    if (hasPhone_) {
        columns += QStringLiteral(",电话");
        values += QStringLiteral(",:dh");
    }
    if (hasBirth_) {
        columns += QStringLiteral(",出生年月");
        values += QStringLiteral(",:csny");
    }
    Query *insert = dm->ADOQuery1;
    changelog::rerun(*insert, QStringLiteral("受训人员信息"),
                     QStringLiteral("insert into 受训人员信息(%1) values(%2)").arg(columns, values),
                  {{QStringLiteral("xh"), number},
                   {QStringLiteral("xm"), name},
                   {QStringLiteral("jg"), place},
                   {QStringLiteral("xb"), sex},
                   {QStringLiteral("yx"), vehicle},
                   {QStringLiteral("zy"), grade},
                   {QStringLiteral("nj"), QString()},
                   {QStringLiteral("bj"), QString()},
                   {QStringLiteral("dh"), FlatEdit4->text()},
                   {QStringLiteral("csny"), FlatEdit5->text()}});

    ui::showMessage(QStringLiteral("数据添加成功,按确定返回"));

    count->close();
    insert->close();
    FormShow();
}

void Txsxxll::FlatSpeedButton2Click()
{
    // The selected trainee's number (the first column); with no row selected there is nothing to delete.
    if (ADOQuery1->eof() || !askDelete(ADOQuery1->currentRow()))
        return;
    const QString number = ADOQuery1->asText(0);
    // The trainee goes, if still as the list shows it, and the trainee's room allocation with it, in
    // one transaction: a room is never left allocated to a trainee who no longer exists.
    try {
        ADOQuery1->connection()->runInTransaction([&] {
            ADOQuery1->deleteCurrent();
            changelog::rerun(*dm->ADOQuery1, QStringLiteral("zs"), QStringLiteral("delete from zs where xh = :xh"),
                             {{QStringLiteral("xh"), number}});
        });
    } catch (const RowConflict &) {
        throw; // the list shows the trainee as now stored, or no longer
    } catch (...) {
        // Nothing was deleted: the error shows, then the list again, as the vehicle window does.
        ui::reportException(std::current_exception(), this);
        openList();
        return;
    }
    FormShow();
    ui::messageBox(this, QStringLiteral("删除成功"), QStringLiteral("提示"), QMessageBox::Information);
}

void Txsxxll::FlatSpeedButton3Click() { close(); }

void Txsxxll::FormClose()
{
    askLauncherToClose();
}
