// Student query: trainees looked up by number, name, department or coach.
#include "forms/queries/Unit7.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/distinctvalues.h"
#include "data/edition.h"
#include "data/query.h"
#include "data/text.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Lists trainees from 受训人员信息 in one grid: the full table on showing, then the rows matching one
// exact value of number, name, yx or zy. Each search handler passes a column and a value to
// queryBy, which adds a where clause to columns() and reopens ADOQuery1, replacing the rows shown.
// Searches do not combine, as each starts again from the whole table. FormShow hands its reads to
// conn::readAhead before it fills the lists through dm->ADOQuery5 and opens the full list, and
// that order must be kept for the batch to be of use.
Txskxxcx *xskxxcx = nullptr;

namespace {
// The text ends at the table name because queryBy appends its where clause there. Both variants
// must keep eight columns in the same order for kQueryWidths, and the 学号 title, which build()
// gives to setPageKey.
const QString kColumns = QStringLiteral(
    "select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯, yx as 部门,zy as 教练, nj as 年级, bj as 班级 from 受训人员信息");
// A trainee's yx and zy are the vehicle and the licence grade: the school's edition titles them so.
const QString kSchoolColumns = QStringLiteral(
    "select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯, yx as 车牌号,zy as 驾照等级, nj as 年级, bj as 班级 from 受训人员信息");
QString columns() { return edition::school() ? kSchoolColumns : kColumns; }
const int kQueryWidths[] = {65, 65, 50, 90, 120, 140, 80, 80};

// Drops the selection as well as any typed text, while the items stay in the list for the next
// search.
void emptyComboText(QComboBox *combo)
{
    combo->setCurrentIndex(-1);
    combo->clearEditText();
}
} // namespace

Txskxxcx::Txskxxcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("xskxxcx"));
    setWindowTitle(QStringLiteral("学生查询"));
    buildOrDefer();
}

void Txskxxcx::build()
{
    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));

    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("按学号查询"));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"));
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("查询"));
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("按姓名查询"));
    FlatEdit2 = ui::newEdit(this, QStringLiteral("FlatEdit2"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("查询"));
    Label3 = ui::newLabel(this, QStringLiteral("Label3"), QStringLiteral("按院系查询"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), true);
    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("查询"));
    Label4 = ui::newLabel(this, QStringLiteral("Label4"), QStringLiteral("按专业查询"));
    // The captions follow the titles in kSchoolColumns: Label3 goes with yx, searched by
    // FlatSpeedButton3, and Label4 with zy, searched by FlatSpeedButton4. The columns searched are
    // the same in both editions.
    if (edition::school()) {
        Label3->setText(QStringLiteral("按车牌号查询"));
        Label4->setText(QStringLiteral("按驾照等级查询"));
    }
    FlatComboBox2 = ui::newCombo(this, QStringLiteral("FlatComboBox2"), true);
    FlatSpeedButton4 = ui::newButton(this, QStringLiteral("FlatSpeedButton4"), QStringLiteral("查询"));
    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
    // On a server the lists are read a page at a time in the order of the number, the table's
    // primary key, instead of every trainee at the showing.
    ADOQuery1->setPageKey(QStringLiteral("学号"));

    auto *search = new QGridLayout;
    search->addWidget(Label1, 0, 0);
    search->addWidget(FlatEdit1, 0, 1);
    search->addWidget(FlatSpeedButton1, 0, 2);
    search->addWidget(Label3, 0, 4);
    search->addWidget(FlatComboBox1, 0, 5);
    search->addWidget(FlatSpeedButton3, 0, 6);
    search->addWidget(Label2, 1, 0);
    search->addWidget(FlatEdit2, 1, 1);
    search->addWidget(FlatSpeedButton2, 1, 2);
    search->addWidget(Label4, 1, 4);
    search->addWidget(FlatComboBox2, 1, 5);
    search->addWidget(FlatSpeedButton4, 1, 6);
    // Grid column 3 holds no widget; its 24 pixels separate the left pair of searches from the
    // right pair.
    search->setColumnMinimumWidth(3, 24);
    search->setColumnStretch(1, 1);
    search->setColumnStretch(5, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(DBGrid1, 1);
    resize(760, 460);

    // Tab moves across the rows as laid out: number, yx list, name, zy list, then the grid.
    // Creation order would visit both edits before the lists.
    setTabOrder(FlatEdit1, FlatComboBox1);
    setTabOrder(FlatComboBox1, FlatEdit2);
    setTabOrder(FlatEdit2, FlatComboBox2);
    setTabOrder(FlatComboBox2, DBGrid1);
    for (QPushButton *b : {FlatSpeedButton1, FlatSpeedButton2, FlatSpeedButton3, FlatSpeedButton4})
        b->setFocusPolicy(Qt::NoFocus);

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Txskxxcx::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Txskxxcx::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Txskxxcx::FlatSpeedButton3Click);
    ui::on(FlatSpeedButton4, &QPushButton::clicked, this, &Txskxxcx::FlatSpeedButton4Click);
    ui::onEnter(FlatEdit1, [this] { FlatEdit1KeyPress(); });
    ui::onEnter(FlatEdit2, [this] { FlatEdit2KeyPress(); });
    ui::onEnter(FlatComboBox1, [this] { FlatComboBox1KeyPress(); });
    ui::onEnter(FlatComboBox2, [this] { FlatComboBox2KeyPress(); });
}

void Txskxxcx::FormShow()
{
    FlatEdit1->clear();
    FlatEdit2->clear();
    for (QComboBox *combo : {FlatComboBox1, FlatComboBox2})
        ui::emptyPickList(combo);
    // The connection is taken from dm's query, so dm must exist by the time the form is shown.
    Connection &c = *dm->ADOQuery5->connection();
    const QString trainees = QStringLiteral("受训人员信息");
    // The results are used by position, so the yx entry must stay first and the zy entry second.
    const QStringList lists = distinctvalues::statements(
        c, {{QStringLiteral("select distinct yx from 受训人员信息"), trainees, QStringLiteral("yx"), QString(),
             QStringLiteral("ix_trainee_yx")},
            {QStringLiteral("select distinct zy from 受训人员信息"), trainees, QStringLiteral("zy"), QString(),
             QStringLiteral("ix_trainee_zy")}});
    // These references point into lists, which lives to the end of the method. The same texts go
    // to readAhead and to fillPickList, so each list asks for the very statement that was read
    // ahead.
    const QString &departments = lists.at(0);
    const QString &coaches = lists.at(1);
    // Both lists and the list's first page with its count go to a server together, one round trip.
    QVector<SqlStatement> reads{{departments, {}}, {coaches, {}}};
    // The batch runs on c, so the grid's first reads join it only if ADOQuery1 uses that same
    // connection. Otherwise the batch holds just the two list statements. The text passed here
    // must equal the one given to reopen below.
    if (ADOQuery1->connection() == &c)
        reads += ADOQuery1->firstReads(columns());
    conn::readAhead(c, reads);
    ui::fillPickList(FlatComboBox1, *dm->ADOQuery5, departments);
    ui::fillPickList(FlatComboBox2, *dm->ADOQuery5, coaches);

    // The full list shows at the grid's default widths.
    ADOQuery1->reopen(columns());
    // Removes the widths set by an earlier search, such as 50 for 性别.
    DBGrid1->clearColumns();
}

// A column name cannot be bound as a parameter, so it is placed into the text and callers must
// pass only fixed names; the value is bound as :v. For xm the statement ends in "where xm = :v".
// The match is exact, and an empty value looks for empty fields rather than bringing back the full
// list.
void Txskxxcx::queryBy(const QString &column, const QString &value)
{
    ADOQuery1->reopen(columns() + QStringLiteral(" where %1 = :v").arg(column), {{QStringLiteral("v"), value}});
    // The bound of 8 is the length of kQueryWidths and the number of columns in both select lists.
    for (int i = 0; i < 8; ++i)
        DBGrid1->setColumnWidthPx(i, kQueryWidths[i]);
}

void Txskxxcx::FlatSpeedButton1Click() { queryBy(QStringLiteral("xh"), trimBlanks(FlatEdit1->text())); }

void Txskxxcx::FlatSpeedButton2Click() { queryBy(QStringLiteral("xm"), trimBlanks(FlatEdit2->text())); }

void Txskxxcx::FlatSpeedButton3Click()
{
    // The choice has to be read before the lists are emptied. Both are then blanked, so no earlier
    // choice remains beside the new result; the two edits keep their text.
    queryBy(QStringLiteral("yx"), FlatComboBox1->currentText());
    emptyComboText(FlatComboBox1);
    emptyComboText(FlatComboBox2);
}

void Txskxxcx::FlatSpeedButton4Click()
{
    queryBy(QStringLiteral("zy"), trimBlanks(FlatComboBox2->currentText()));
    emptyComboText(FlatComboBox1);
    emptyComboText(FlatComboBox2);
}

// Enter takes the same path as the mouse, including the emptying of the lists after a yx or zy
// search.
void Txskxxcx::FlatEdit1KeyPress() { FlatSpeedButton1->click(); }
void Txskxxcx::FlatEdit2KeyPress() { FlatSpeedButton2->click(); }
void Txskxxcx::FlatComboBox1KeyPress() { FlatSpeedButton3->click(); }
void Txskxxcx::FlatComboBox2KeyPress() { FlatSpeedButton4->click(); }

void Txskxxcx::FormClose()
{
    askLauncherToClose();
}
