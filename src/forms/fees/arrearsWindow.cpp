// 欠费: the trainees in arrears, read whole into a grid.
#include "forms/fees/arrearsWindow.h"
#include "data/dialect.h"
#include "data/fees.h"
#include "data/query.h"
#include "data/school.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QHBoxLayout>
#include <QVBoxLayout>

// Shows the trainees in arrears by running one statement composed by the fee code and letting a
// data-bound grid display its rows. build() links query, data source and grid; after that every
// load goes through Button1Click(), so showing the window and pressing 刷新 fill the list in the
// same way. No balance is worked out here.
TarrearsWindow *arrearsWindow = nullptr;

TarrearsWindow::TarrearsWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("arrearsWindow"));
    setWindowTitle(QStringLiteral("欠费"));
    buildOrDefer();
}

void TarrearsWindow::build()
{
    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("余额大于零的学员，应缴分期逾期最久的在前"));
    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));
    DBGridEh1 = new ui::DataGrid(this, QStringLiteral("DBGridEh1"));
    // The first string of an entry has to match a column that fees::arrearsStatement() returns;
    // the second, where given, is a heading that adds the unit.
    DBGridEh1->setColumns({{QStringLiteral("学号"), {}, 100},
                           {QStringLiteral("姓名"), {}, 100},
                           {QStringLiteral("等级"), {}, 60},
                           {QStringLiteral("欠费"), QStringLiteral("欠费(元)"), 110},
                           {QStringLiteral("应缴日期"), {}, 100},
                           {QStringLiteral("应缴"), QStringLiteral("应缴分期(元)"), 110}});
    DBGridEh1->setDataSource(DataSource1);
    Button1 = ui::newButton(this, QStringLiteral("Button1"), QStringLiteral("刷新"));
    Button2 = ui::newButton(this, QStringLiteral("Button2"), QStringLiteral("打印"));
    Button3 = ui::newButton(this, QStringLiteral("Button3"), QStringLiteral("退出"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Label1, 1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto *frame = new QVBoxLayout(this);
    frame->addWidget(DBGridEh1, 1);
    frame->addLayout(buttons);
    resize(640, 520);
    ui::on(Button1, &QPushButton::clicked, this, &TarrearsWindow::Button1Click);
    ui::on(Button2, &QPushButton::clicked, this, &TarrearsWindow::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &QDialog::close);
}

void TarrearsWindow::FormShow()
{
    // Comes before the load because the statement reads the school's tables.
    school::requireTables(*ADOQuery1->connection());
    Button1Click();
}

void TarrearsWindow::Button1Click()
{
    // arrearsStatement() fills params while composing the text, so the two belong together and go
    // to reopen() as a pair. The dialect comes from the query's own connection, which is the one
    // that runs the text.
    SqlParams params;
    const QString sql = fees::arrearsStatement(SqlDialect::of(ADOQuery1->connection()), params);
    ADOQuery1->reopen(sql, params);
}

void TarrearsWindow::Button2Click() { DBGridEh1->printShown(); }
