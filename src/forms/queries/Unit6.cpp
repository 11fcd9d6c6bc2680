// Accommodation query: where a trainee lives, and who lives in a room.
#include "forms/queries/Unit6.h"
#include "data/datamodule.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Answers two questions about the zs allocation table: which building and room a trainee has,
// written as a line in a memo, and who occupies a chosen building and room, listed in a grid. The
// two trainee lookups share roomOf and borrow dm->ADOQuery6, which each handler closes once its
// line is written. The room lookup runs on the window's own ADOQuery1 instead, so its result can
// stay open behind the grid. FormShow resets the inputs and memo and refills both lists from
// sskxx. Enter in a field clicks the matching button, so both routes run the same handler.
Tzscx *zscx = nullptr;

namespace {
// Pixel widths by position for the eight columns selected in FlatSpeedButton3Click, so 学号 gets 65,
// 性别 30 and 班级 80. Adding or dropping a selected column means changing this array and the loop
// bound there as well.
const int kOccupantWidths[] = {65, 65, 30, 90, 120, 140, 80, 80};
} // namespace

Tzscx::Tzscx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("zscx"));
    setWindowTitle(QStringLiteral("住宿查询"));
    buildOrDefer();
}

void Tzscx::build()
{
    // The window's own query runs on dm's connection.
    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    // The grid is fed through a chain: ADOQuery1, then DataSource1, then DBGrid1. Both ends of the
    // source must exist before setDataSource is called further down.
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));

    FlatPanel1 = ui::newPanel(this, QStringLiteral("FlatPanel1"), QFrame::Box);
    Label1 = ui::newLabel(FlatPanel1, QStringLiteral("Label1"), QStringLiteral("查询学生住宿位置"));
    Label2 = ui::newLabel(FlatPanel1, QStringLiteral("Label2"), QStringLiteral("按学号查询"));
    FlatEdit1 = ui::newEdit(FlatPanel1, QStringLiteral("FlatEdit1"));
    FlatSpeedButton1 = ui::newButton(FlatPanel1, QStringLiteral("FlatSpeedButton1"), QStringLiteral("查询"));
    Label3 = ui::newLabel(FlatPanel1, QStringLiteral("Label3"), QStringLiteral("按姓名查询"));
    FlatEdit2 = ui::newEdit(FlatPanel1, QStringLiteral("FlatEdit2"));
    FlatSpeedButton2 = ui::newButton(FlatPanel1, QStringLiteral("FlatSpeedButton2"), QStringLiteral("查询"));
    FlatMemo1 = new QPlainTextEdit(FlatPanel1);
    FlatMemo1->setObjectName(QStringLiteral("FlatMemo1"));
    FlatMemo1->setReadOnly(true);
    FlatMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *upper = new QGridLayout(FlatPanel1);
    upper->addWidget(Label1, 0, 0, 1, 3);
    upper->addWidget(Label2, 1, 0);
    upper->addWidget(FlatEdit1, 1, 1);
    upper->addWidget(FlatSpeedButton1, 1, 2);
    upper->addWidget(Label3, 2, 0);
    upper->addWidget(FlatEdit2, 2, 1);
    upper->addWidget(FlatSpeedButton2, 2, 2);
    upper->addWidget(FlatMemo1, 3, 0, 1, 3);
    upper->setColumnStretch(1, 1);

    FlatPanel2 = ui::newPanel(this, QStringLiteral("FlatPanel2"), QFrame::Box);
    Label4 = ui::newLabel(FlatPanel2, QStringLiteral("Label4"), QStringLiteral("查询宿舍住宿情况"));
    Label5 = ui::newLabel(FlatPanel2, QStringLiteral("Label5"), QStringLiteral("宿舍楼号"));
    FlatComboBox1 = ui::newCombo(FlatPanel2, QStringLiteral("FlatComboBox1"), false);
    Label6 = ui::newLabel(FlatPanel2, QStringLiteral("Label6"), QStringLiteral("宿   舍  号"));
    FlatComboBox2 = ui::newCombo(FlatPanel2, QStringLiteral("FlatComboBox2"), false);
    FlatSpeedButton3 = ui::newButton(FlatPanel2, QStringLiteral("FlatSpeedButton3"), QStringLiteral("查询"));
    DBGrid1 = new ui::DataGrid(FlatPanel2, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);

    auto *lower = new QGridLayout(FlatPanel2);
    lower->addWidget(Label4, 0, 0, 1, 5);
    lower->addWidget(Label5, 1, 0);
    lower->addWidget(FlatComboBox1, 1, 1);
    lower->addWidget(Label6, 1, 2);
    lower->addWidget(FlatComboBox2, 1, 3);
    lower->addWidget(FlatSpeedButton3, 1, 4);
    lower->addWidget(DBGrid1, 2, 0, 1, 5);
    lower->setColumnStretch(1, 1);
    lower->setColumnStretch(3, 1);
    lower->setRowStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FlatPanel1);
    layout->addWidget(FlatPanel2, 1);
    resize(720, 560);

    // Without a focus policy the buttons are skipped by Tab, and clicking one leaves the keyboard
    // in the field being used.
    for (QPushButton *b : {FlatSpeedButton1, FlatSpeedButton2, FlatSpeedButton3})
        b->setFocusPolicy(Qt::NoFocus);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tzscx::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Tzscx::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Tzscx::FlatSpeedButton3Click);
    ui::onEnter(FlatEdit1, [this] { FlatEdit1KeyPress(); });
    ui::onEnter(FlatEdit2, [this] { FlatEdit2KeyPress(); });
    ui::onEnter(FlatComboBox2, [this] { FlatComboBox2KeyPress(); });
}

void Tzscx::FormShow()
{
    // A result still open from an earlier showing comes back at the default widths.
    DBGrid1->clearColumns();
    FlatEdit1->clear();
    FlatEdit2->clear();
    // The heading, then the carriage-return line (a text document turns a lone carriage
    // return into a line break, so it shows as one empty line).
    FlatMemo1->setPlainText(QStringLiteral("查询结果显示"));
    FlatMemo1->appendPlainText(QString());
    // The room list is read on its own and is not narrowed by the chosen building, so a pair with
    // no occupants can be picked; the grid then has no rows.
    ui::fillPickList(FlatComboBox1, *dm->ADOQuery6, QStringLiteral("select distinct sslh from sskxx"));
    ui::fillPickList(FlatComboBox2, *dm->ADOQuery6, QStringLiteral("select distinct ssh from sskxx"));
}

// The statement must select the building as column 0 and the room as column 1, and name its
// parameter as given in param. The value is bound, so a quote typed in a name cannot change the
// SQL text. The query is left open on return, and closing it is up to the caller.
QPair<QString, QString> Tzscx::roomOf(const QString &statement, const QString &param, const QString &value)
{
    Query *q = dm->ADOQuery6;
    q->reopen(statement, {{param, value}});
    q->first();
    QPair<QString, QString> room;
    // Being at the end right after first() means there are no rows, so the fields are not read and
    // both texts stay empty. With several rows only the first is used, and as the statements have
    // no order by, they do not settle which one that is.
    if (!q->eof())
        room = {q->asText(0), q->asText(1)};
    return room;
}

void Tzscx::FlatSpeedButton1Click()
{
    const auto room = roomOf(QStringLiteral("select sslh,ssh from zs where xh = :xh"), QStringLiteral("xh"),
                             FlatEdit1->text());
    // Building 3 and room 201 give "该生住在3号楼   201宿舍". Answers pile up below the heading until
    // FormShow resets the memo.
    FlatMemo1->appendPlainText(QStringLiteral("该生住在") + room.first + QStringLiteral("号楼   ") + room.second
                               + QStringLiteral("宿舍"));
    // The texts are already held in room, so the shared query can be released here.
    dm->ADOQuery6->close();
}

void Tzscx::FlatSpeedButton2Click()
{
    // The name is first turned into numbers by the subquery. Namesakes all enter the in list, yet
    // roomOf reports a single row.
    const auto room = roomOf(
        QStringLiteral("select sslh,ssh from zs where xh in (select xh from 受训人员信息 where xm = :xm)"),
        QStringLiteral("xm"), trimBlanks(FlatEdit2->text()));
    FlatMemo1->appendPlainText(QStringLiteral("该生住在 ") + room.first + QStringLiteral(" 号楼   ") + room.second
                               + QStringLiteral(" 宿舍"));
    dm->ADOQuery6->close();
}

void Tzscx::FlatSpeedButton3Click()
{
    // The in subquery yields a trainee once even if zs repeats the number for that room. Both
    // editions select the same eight fields in the same order and differ only in two titles, so
    // one set of widths serves both.
    ADOQuery1->reopen(
        // A trainee's yx and zy are the vehicle and the licence grade: the school's edition titles them so.
        (edition::school() ? QStringLiteral("select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 驾照等级,nj as 级别,bj as 班级 ")
                           : QStringLiteral("select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 部门,zy as 教练,nj as 级别,bj as 班级 "))
            + QStringLiteral("from 受训人员信息 where xh in (select xh from zs where sslh = :sslh and ssh = :ssh)"),
        {{QStringLiteral("sslh"), FlatComboBox1->currentText()}, {QStringLiteral("ssh"), FlatComboBox2->currentText()}});
    for (int i = 0; i < 8; ++i)
        DBGrid1->setColumnWidthPx(i, kOccupantWidths[i]);
}

// click() goes through the button itself, so Enter does nothing while the button is disabled.
void Tzscx::FlatEdit1KeyPress() { FlatSpeedButton1->click(); }
void Tzscx::FlatEdit2KeyPress() { FlatSpeedButton2->click(); }
void Tzscx::FlatComboBox2KeyPress() { FlatSpeedButton3->click(); }

void Tzscx::FormClose()
{
    askLauncherToClose();
}
