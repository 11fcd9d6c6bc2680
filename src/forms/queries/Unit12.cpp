// Advanced query: exact values from ten lists or a keyword, with a choice of the columns shown.
#include "forms/queries/Unit12.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/distinctvalues.h"
#include "data/edition.h"
#include "data/like.h"
#include "data/query.h"
#include "ui/grid.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

Tgjcx *gjcx = nullptr;

namespace {
const QString kHead = QStringLiteral(
    "select distinct 受训人员信息.xh as 学号,受训人员信息.xm as 姓名,受训人员信息.xb as 性别,受训人员信息.jg as 籍贯,");
const QString kTables = QStringLiteral(" from 受训人员信息,zs");
const char *const kFragments[] = {"受训人员信息.yx as 部门", "受训人员信息.zy as 教练", "受训人员信息.nj as 年级",
                                  "受训人员信息.bj as 班级", "zs.sslh as 所住宿舍楼号", "zs.ssh as 所住宿舍号"};
const char *const kPlaceholders[] = {
    "请选择或直接输入学号", "请选择或直接输入姓名", "----------请选择性别----------",
    "----------请选择籍贯----------", "----------请选择院系----------", "----------请选择专业----------",
    "----------请选择年级----------", "----------请选择班级----------", "------请选择宿舍楼号------",
    "--------请选择宿舍号--------"};
// Columns compared by query one, one per list.
const char *const kColumns[] = {"受训人员信息.xh", "受训人员信息.xm", "受训人员信息.xb", "受训人员信息.jg",
                                "受训人员信息.yx", "受训人员信息.zy", "受训人员信息.nj", "受训人员信息.bj",
                                "zs.sslh",         "zs.ssh"};
// Lists 4 to 10: the statements that fill them, and the column each lists with the index that
// leads with it.
struct ListSource {
    const char *statement, *table, *column, *alias, *index;
};
const ListSource kLists[] = {
    {"select distinct jg as 籍贯 from 受训人员信息", "受训人员信息", "jg", "籍贯", "ix_trainee_jg"},
    {"select distinct yx as 部门 from 受训人员信息", "受训人员信息", "yx", "部门", "ix_trainee_yx"},
    {"select distinct zy as 教练 from 受训人员信息", "受训人员信息", "zy", "教练", "ix_trainee_zy"},
    {"select distinct nj as 年级 from 受训人员信息", "受训人员信息", "nj", "年级", "ix_trainee_nj"},
    {"select distinct bj as 班级 from 受训人员信息", "受训人员信息", "bj", "班级", "ix_trainee_bj"},
    {"select distinct sslh as 宿舍楼号 from zs", "zs", "sslh", "宿舍楼号", "ix_zs_room"},
    {"select distinct ssh from zs", "zs", "ssh", "", "ix_zs_ssh"}};
const QString kGetData = QStringLiteral("获     得     数     据");

// A trainee's yx and zy hold the vehicle and the licence grade: the school's edition names them so,
// as the trainee window does, where the dormitory system said 院系 and 专业 (and 部门, 教练).
bool schoolNames() { return edition::school(); }
QString fragment(int i)
{
    static const char *const school[] = {"受训人员信息.yx as 车牌号", "受训人员信息.zy as 驾照等级"};
    return QString::fromUtf8(i < 2 && schoolNames() ? school[i] : kFragments[i]);
}
QString placeholder(int i)
{
    static const char *const school[] = {"---------请选择车牌号---------", "--------请选择驾照等级--------"};
    return QString::fromUtf8(i == 4 || i == 5 ? (schoolNames() ? school[i - 4] : kPlaceholders[i]) : kPlaceholders[i]);
}
} // namespace

Tgjcx::Tgjcx(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("gjcx"));
    setWindowTitle(QStringLiteral("高级查询"));
    buildOrDefer();
}

void Tgjcx::build()
{
    FlatGroupBox1 = new QGroupBox(QStringLiteral("高级查询一"), this);
    FlatGroupBox1->setObjectName(QStringLiteral("FlatGroupBox1"));
    FlatGroupBox1->setFlat(true);
    auto *g1 = new QGridLayout(FlatGroupBox1);
    QComboBox **combos[] = {&FlatComboBox1, &FlatComboBox2, &FlatComboBox3, &FlatComboBox4, &FlatComboBox5,
                            &FlatComboBox6, &FlatComboBox7, &FlatComboBox8, &FlatComboBox9, &FlatComboBox10};
    for (int i = 0; i < 10; ++i) {
        QComboBox *c = ui::newCombo(FlatGroupBox1, QStringLiteral("FlatComboBox%1").arg(i + 1), i < 2);
        c->setMinimumContentsLength(16);
        *combos[i] = c;
        g1->addWidget(c, i / 2, i % 2);
    }
    ui::fillPickList(FlatComboBox3, {placeholder(2), QStringLiteral("男"), QStringLiteral("女")});
    for (int i = 0; i < 10; ++i) {
        if (i != 2)
            ui::fillPickList(*combos[i], {placeholder(i)});
        (*combos[i])->setCurrentIndex(0);
    }
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), kGetData);

    FlatGroupBox3 = new QGroupBox(QStringLiteral("高级查询二"), this);
    FlatGroupBox3->setObjectName(QStringLiteral("FlatGroupBox3"));
    FlatGroupBox3->setFlat(true);
    FlatGroupBox4 = new QGroupBox(QString(37, QLatin1Char(' ')) + QStringLiteral("模糊查询"), FlatGroupBox3);
    FlatGroupBox4->setObjectName(QStringLiteral("FlatGroupBox4"));
    // Only the caption shows: the frame is drawn in the window's own colour.
    FlatGroupBox4->setStyleSheet(QStringLiteral(
        "QGroupBox#FlatGroupBox4 { border: 1px solid palette(window); margin-top: 2ex; }"
        " QGroupBox#FlatGroupBox4::title { subcontrol-origin: margin; left: 0px; padding: 0px; }"));
    FlatRadioButton1 = new QRadioButton(QStringLiteral("学号"), FlatGroupBox4);
    FlatRadioButton1->setObjectName(QStringLiteral("FlatRadioButton1"));
    FlatRadioButton2 = new QRadioButton(QStringLiteral("姓名"), FlatGroupBox4);
    FlatRadioButton2->setObjectName(QStringLiteral("FlatRadioButton2"));
    FlatRadioButton3 = new QRadioButton(QStringLiteral("籍贯"), FlatGroupBox4);
    FlatRadioButton3->setObjectName(QStringLiteral("FlatRadioButton3"));
    FlatRadioButton1->setChecked(true);
    auto *radios = new QHBoxLayout(FlatGroupBox4);
    radios->addWidget(FlatRadioButton1);
    radios->addWidget(FlatRadioButton2);
    radios->addWidget(FlatRadioButton3);
    Label1 = ui::newLabel(FlatGroupBox3, QStringLiteral("Label1"), QStringLiteral("输入关键字"));
    FlatEdit1 = ui::newEdit(FlatGroupBox3, QStringLiteral("FlatEdit1"));
    auto *g3 = new QGridLayout(FlatGroupBox3);
    g3->addWidget(FlatGroupBox4, 0, 0, 1, 2);
    g3->addWidget(Label1, 1, 0);
    g3->addWidget(FlatEdit1, 1, 1);
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), kGetData);

    FlatSpeedButton3 = ui::newButton(this, QStringLiteral("FlatSpeedButton3"), QStringLiteral("关闭窗口"));
    FlatSpeedButton3->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    FlatSpeedButton5 = ui::newButton(this, QStringLiteral("FlatSpeedButton5"), QStringLiteral("显示所有"));
    FlatSpeedButton5->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    for (QPushButton *b : {FlatSpeedButton3, FlatSpeedButton5}) {
        b->setIconSize(QSize(32, 32));
        b->setMinimumSize(96, 64);
    }

    FlatGroupBox2 = new QGroupBox(QStringLiteral("请选择要显示的数据"), this);
    FlatGroupBox2->setObjectName(QStringLiteral("FlatGroupBox2"));
    FlatGroupBox2->setFlat(true);
    auto *strip = new QHBoxLayout(FlatGroupBox2);
    QCheckBox **boxes[] = {&FlatCheckBox5, &FlatCheckBox6, &FlatCheckBox7,  &FlatCheckBox8,
                           &FlatCheckBox9, &FlatCheckBox10, &FlatCheckBox11, &FlatCheckBox12};
    const char *captions[] = {"院系", "专业", "年级", "班级", "所在宿舍楼号", "所在宿舍号", "全选", "全不选"};
    if (schoolNames()) {
        captions[0] = "车牌号";
        captions[1] = "驾照等级";
    }
    for (int i = 0; i < 8; ++i) {
        auto *b = new QCheckBox(QString::fromUtf8(captions[i]), FlatGroupBox2);
        b->setObjectName(QStringLiteral("FlatCheckBox%1").arg(i + 5));
        b->setChecked(i < 7);
        *boxes[i] = b;
        strip->addWidget(b);
    }

    ADOQuery1 = newQuery(this, QStringLiteral("ADOQuery1"));
    DataSource1 = newDataSource(ADOQuery1, this, QStringLiteral("DataSource1"));
    DBGrid1 = new ui::DataGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setMinimumHeight(220);

    auto *q1 = new QVBoxLayout;
    q1->addWidget(FlatGroupBox1);
    q1->addWidget(FlatSpeedButton1);
    auto *q2 = new QVBoxLayout;
    q2->addWidget(FlatGroupBox3);
    q2->addWidget(FlatSpeedButton2);
    q2->addStretch();
    auto *side = new QVBoxLayout;
    side->addWidget(FlatSpeedButton3);
    side->addWidget(FlatSpeedButton5);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(q1, 3);
    top->addLayout(q2, 2);
    top->addLayout(side);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(FlatGroupBox2);
    all->addWidget(DBGrid1, 1);

    ui::on(FlatCheckBox11, &QCheckBox::toggled, this, &Tgjcx::FlatCheckBox11Click);
    ui::on(FlatCheckBox12, &QCheckBox::toggled, this, &Tgjcx::FlatCheckBox12Click);
    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tgjcx::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Tgjcx::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Tgjcx::FlatSpeedButton3Click);
    ui::on(FlatSpeedButton5, &QPushButton::clicked, this, &Tgjcx::FlatSpeedButton5Click);
    for (QComboBox *c : lists())
        ui::onEnter(c, [this] { FlatSpeedButton1->click(); });
    ui::onEnter(FlatEdit1, [this] { FlatSpeedButton2->click(); });

    FlatRadioButton3->setFocus();
    resize(900, 640);
}

QList<QComboBox *> Tgjcx::lists() const
{
    return {FlatComboBox1, FlatComboBox2, FlatComboBox3, FlatComboBox4, FlatComboBox5,
            FlatComboBox6, FlatComboBox7, FlatComboBox8, FlatComboBox9, FlatComboBox10};
}

QList<QCheckBox *> Tgjcx::columnBoxes() const
{
    return {FlatCheckBox5, FlatCheckBox6, FlatCheckBox7, FlatCheckBox8, FlatCheckBox9, FlatCheckBox10};
}

void Tgjcx::FormShow()
{
    const QList<QComboBox *> all = lists();
    // Each list: its placeholder, then the values in the order the database returns them.
    Query *q = dm->ADOQuery7;
    const QString trainees = QStringLiteral("select xh as 学号,xm as 姓名 from 受训人员信息");
    // On a server the trainees are read a page at a time in the order of the number (the primary
    // key), as the popups show them, not all at the showing.
    const QString key = QStringLiteral("学号");
    QVector<distinctvalues::Source> sources;
    for (const ListSource &l : kLists)
        sources.append({QString::fromUtf8(l.statement), QString::fromUtf8(l.table), QString::fromUtf8(l.column),
                        QString::fromUtf8(l.alias), QString::fromUtf8(l.index)});
    Connection &db = *q->connection();
    const QStringList statements = distinctvalues::statements(db, sources);
    // Every list's first read goes to a server together, one round trip.
    QVector<SqlStatement> reads;
    Query probe(&db);
    probe.setPageKey(key);
    reads += probe.firstReads(trainees);
    for (const QString &s : statements)
        reads.append({s, {}});
    conn::readAhead(db, reads);
    ui::fillPickList(FlatComboBox1, *q, trainees, {}, 0, {placeholder(0)}, key);
    ui::fillPickList(FlatComboBox2, *q, trainees, {}, 1, {placeholder(1)}, key);
    for (int i = 0; i < 7; ++i)
        ui::fillPickList(all.at(i + 3), *q, statements.at(i), {}, 0, {placeholder(i + 3)});
    for (QComboBox *c : all)
        c->setCurrentIndex(0);
    DBGrid1->clearColumns();
}

void Tgjcx::FormClose() { ui::bringMainWindowForward(); }

void Tgjcx::FlatCheckBox11Click()
{
    if (!FlatCheckBox11->isChecked())
        return;
    for (QCheckBox *b : columnBoxes())
        b->setChecked(true);
    FlatCheckBox12->setChecked(false);
}

void Tgjcx::FlatCheckBox12Click()
{
    if (!FlatCheckBox12->isChecked())
        return;
    for (QCheckBox *b : columnBoxes())
        b->setChecked(false);
    FlatCheckBox11->setChecked(false);
}

QString Tgjcx::selectPart() const
{
    QString optional;
    const QList<QCheckBox *> boxes = columnBoxes();
    if (FlatCheckBox12->isChecked()) {
        optional = QStringLiteral("' '");
    } else if (FlatCheckBox9->isChecked() && FlatCheckBox10->isChecked() && !FlatCheckBox5->isChecked()
               && !FlatCheckBox6->isChecked() && !FlatCheckBox7->isChecked() && !FlatCheckBox8->isChecked()) {
        optional = QStringLiteral("zs.ssh as 所住宿舍号,zs.sslh as 所住宿舍楼号");
    } else {
        QStringList parts;
        for (int i = 0; i < boxes.size(); ++i)
            if (boxes.at(i)->isChecked())
                parts << fragment(i);
        optional = parts.join(QLatin1Char(','));
    }
    // With no column chosen the four fixed columns stand alone (the head's comma dropped).
    const QString head = optional.isEmpty() ? kHead.left(kHead.size() - 1) : kHead;
    return head + optional + kTables;
}

void Tgjcx::runResult(const QString &statement, const SqlParams &params)
{
    ADOQuery1->reopen(statement, params);
    const int widths[] = {80, 100, 60, 120};
    for (int i = 0; i < 4; ++i)
        DBGrid1->setColumnWidthPx(i, widths[i]);
}

// Both tables are keyed by the trainee's number, so a row of their join is one trainee with their
// one room and every row of a result differs in 学号: DISTINCT removes nothing, and only costs the
// database a pass that keeps every row of the result to compare. Where a database keys them
// otherwise the plain forms run.
bool Tgjcx::oneRowPerTrainee() const
{
    Connection &c = *ADOQuery1->connection();
    const QStringList key{QStringLiteral("xh")};
    return conn::primaryKey(c, QStringLiteral("受训人员信息")) == key && conn::primaryKey(c, QStringLiteral("zs")) == key;
}

// Query one: trainees with a room for whom any of the ten values matches. Written as ten
// alternatives that each repeat the join, the database pairs every room with the trainees each
// alternative finds, and at a million trainees takes seconds. With one row per trainee the same
// rows are those whose own columns match, or whose room is among the rooms that match: one pass
// over the trainees, the rooms looked up once.
QString Tgjcx::queryOneStatement(SqlParams &params) const
{
    const QList<QComboBox *> all = lists();
    for (int i = 0; i < 10; ++i)
        params.append({QStringLiteral("p%1").arg(i + 1), all.at(i)->currentText()});
    QStringList terms;
    if (!oneRowPerTrainee()) {
        for (int i = 0; i < 10; ++i)
            terms << QStringLiteral("受训人员信息.xh=zs.xh and %1=:p%2").arg(QString::fromUtf8(kColumns[i])).arg(i + 1);
        return selectPart() + QStringLiteral(" where ") + terms.join(QStringLiteral(" or "));
    }
    for (int i = 0; i < 8; ++i)
        terms << QStringLiteral("%1=:p%2").arg(QString::fromUtf8(kColumns[i])).arg(i + 1);
    terms << QStringLiteral("受训人员信息.xh in (select r.xh from zs r where r.sslh=:p9 or r.ssh=:p10)");
    return selectPart().replace(QStringLiteral("select distinct "), QStringLiteral("select "))
           + QStringLiteral(" where 受训人员信息.xh=zs.xh and (") + terms.join(QStringLiteral(" or "))
           + QLatin1Char(')');
}

QString Tgjcx::queryTwoStatement(SqlParams &params) const
{
    const QString column = FlatRadioButton1->isChecked()   ? QStringLiteral("受训人员信息.xh")
                           : FlatRadioButton2->isChecked() ? QStringLiteral("受训人员信息.xm")
                                                           : QStringLiteral("受训人员信息.jg");
    // The keyword's own % and _ are wildcards too; anything else in it matches itself.
    const QString keyword = likePattern(FlatEdit1->text(), dialectOf(conn::settings(*ADOQuery1->connection())), Wildcards::Kept);
    params.append({QStringLiteral("keyword"), QLatin1Char('%') + keyword + QLatin1Char('%')});
    QString select = selectPart();
    if (oneRowPerTrainee())
        select.replace(QStringLiteral("select distinct "), QStringLiteral("select "));
    return select + QStringLiteral(" where 受训人员信息.xh=zs.xh and ") + column + QStringLiteral(" like :keyword")
           + likeEscapeClause();
}

void Tgjcx::FlatSpeedButton1Click()
{
    SqlParams params;
    const QString statement = queryOneStatement(params);
    runResult(statement, params);
}

void Tgjcx::FlatSpeedButton2Click()
{
    SqlParams params;
    const QString statement = queryTwoStatement(params);
    runResult(statement, params);
}

void Tgjcx::FlatSpeedButton3Click() { close(); }

void Tgjcx::FlatSpeedButton5Click()
{
    FlatEdit1->setText(QString());
    FlatSpeedButton2->click();
}
