// The table-editor windows: the pattern's steps through the coach window, the licence grade
// window's trimmed copy, the mended faults (NULL copy, refused post), and where the rewards,
// regulations, housekeeping and grades windows differ from the coach window.
#include "data/datamodule.h"
#include "data/connectionuse.h"
#include "data/dialect.h"
#include "data/table.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/editors/Unit15.h"
#include "forms/editors/Unit20.h"
#include "forms/editors/Unit22.h"
#include "forms/editors/Unit23.h"
#include "report/reportpreview.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// The controls of an editor window, found by their names.
struct Controls {
    QWidget *window;
    QLineEdit *edit(const char *name) const { return find<QLineEdit>(name); }
    QComboBox *combo(const char *name) const { return find<QComboBox>(name); }
    ui::DataGrid *grid(const char *name = "DBGridEh1") const { return find<ui::DataGrid>(name); }
    void click(const char *name) const { find<QPushButton>(name)->click(); }
    // Every cell of a grid as shown.
    QList<QStringList> cells(const char *name = "DBGridEh1") const
    {
        ui::DataGrid *g = grid(name);
        QList<QStringList> out;
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < g->columnCountShown(); ++c)
                row << g->cellText(r, c);
            out << row;
        }
        return out;
    }
    int currentRow(const char *name = "DBGridEh1") const { return grid(name)->dataSet()->currentRow(); }
    template <class T> T *find(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
};

QStringList row(std::initializer_list<const char *> texts)
{
    QStringList r;
    for (const char *t : texts)
        r << QString::fromUtf8(t);
    return r;
}

// Inserts rows through the check connection; an invalid QVariant is a NULL.
void insert(TestDatabase &db, const QString &table, const QStringList &columns, const QList<QVariantList> &rows)
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral(":p%1").arg(i);
    const QString sql = QStringLiteral("insert into %1(%2) values(%3)")
                            .arg(SqlDialect::of(&db.check()).quoteIdentifier(table), columns.join(QLatin1Char(',')),
                                 marks.join(QLatin1Char(',')));
    for (const QVariantList &values : rows) {
        SqlParams params;
        for (int i = 0; i < values.size(); ++i)
            params.append({QStringLiteral("p%1").arg(i), values.at(i)});
        db.exec(sql, params);
    }
}

const QStringList kCoachColumns{QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("性别")};
const QString kCoachRows = QStringLiteral("select 名称, 电话, 性别 from 教练 order by jx_rowid");

} // namespace

class TestEditors : public QObject {
    Q_OBJECT
private slots:
    // Every test runs once per backend.
    void initTestCase_data() { jxtest::addBackendRows(); }
    void conversions_data();
    void conversions();

    // The pattern's steps, through the coach window.
    void coachAddAndSave();
    void coachSaveTakesCurrentRow();
    void coachDeleteAndShowing();

    // The mended faults.
    void otherClerk_data();
    void otherClerk();
    void oneStatementEach();
    void exactCopyOfNull();
    void refusedPostDiscarded_data();
    void refusedPostDiscarded();

    // Where the other windows differ from the coach window.
    void gradeTrimmedCopy();
    void rewardsAppendOnly();
    void regulationsKeepSixBoxes();
    void housekeepingViolations();
    void gradesMappingAndId();

    // Every window's grid and report.
    void gridColumns();
    void columnsWithoutAWidthFitTheirContent();
    void printReports();
};

void TestEditors::conversions_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("exact");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("null") << QVariant() << QString() << QString();
    QTest::newRow("padded") << QVariant(QStringLiteral("  李四  ")) << QStringLiteral("  李四  ")
                            << QStringLiteral("李四");
    QTest::newRow("controls") << QVariant(QStringLiteral("\t\r\nB2\x01 \n")) << QStringLiteral("\t\r\nB2\x01 \n")
                              << QStringLiteral("B2");
    QTest::newRow("inner blanks") << QVariant(QStringLiteral(" a  b ")) << QStringLiteral(" a  b ")
                                  << QStringLiteral("a  b");
    QTest::newRow("ideographic blank kept") << QVariant(QStringLiteral("\u3000甲\u3000"))
                                            << QStringLiteral("\u3000甲\u3000") << QStringLiteral("\u3000甲\u3000");
    QTest::newRow("number") << QVariant(3500.5) << QStringLiteral("3500.5") << QStringLiteral("3500.5");
    QTest::newRow("integer") << QVariant(qlonglong(42)) << QStringLiteral("42") << QStringLiteral("42");
    QTest::newRow("blanks only") << QVariant(QStringLiteral("   ")) << QStringLiteral("   ") << QString();
}

void TestEditors::conversions()
{
    QFETCH(QVariant, value);
    QFETCH(QString, exact);
    QFETCH(QString, trimmed);
    QCOMPARE(forms::exactText(value), exact);
    QCOMPARE(forms::trimmedText(value), trimmed);
}

// Guards, blanks passing, typed combo text, 保存 on an empty table, and the new row being current.
void TestEditors::coachAddAndSave()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    QCOMPARE(w.windowTitle(), QStringLiteral("教练用操作"));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("男"));

    // Either guard box empty: both buttons do nothing and say nothing.
    for (const auto &[name, phone] : {std::pair{"张三", ""}, std::pair{"", "13800000000"}}) {
        c.edit("Edit1")->setText(QString::fromUtf8(name));
        c.edit("Edit2")->setText(QString::fromUtf8(phone));
        c.click("Button1");
        c.click("Button2");
        QCOMPARE(c.edit("Edit1")->text(), QString::fromUtf8(name));
        QCOMPARE(c.edit("Edit2")->text(), QString::fromUtf8(phone));
    }
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(db.count(QStringLiteral("教练")), 0);

    // 保存 on an empty table inserts a row.
    c.edit("Edit1")->setText(QStringLiteral("张三"));
    c.edit("Edit2")->setText(QStringLiteral("111"));
    c.click("Button2");
    QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"张三", "111", "男"})});
    QCOMPARE(c.edit("Edit1")->text(), QString());
    QCOMPARE(c.edit("Edit2")->text(), QString());

    // A name of blanks passes the guard; the combo's typed text is stored as typed, also when empty.
    c.edit("Edit1")->setText(QStringLiteral("   "));
    c.edit("Edit2")->setText(QStringLiteral("222"));
    c.combo("ComboBox1")->setEditText(QStringLiteral("未说明 "));
    c.click("Button1");
    c.edit("Edit1")->setText(QStringLiteral("李四"));
    c.edit("Edit2")->setText(QStringLiteral("333"));
    c.combo("ComboBox1")->setEditText(QString());
    c.click("Button1");
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(c.combo("ComboBox1")->currentText(), QString());
    QCOMPARE(c.currentRow(), 2);

    // The row just added is current: 保存 overwrites it.
    c.edit("Edit1")->setText(QStringLiteral("王五"));
    c.edit("Edit2")->setText(QStringLiteral("444"));
    c.combo("ComboBox1")->setCurrentIndex(1);
    c.click("Button2");
    const QList<QStringList> expected{row({"张三", "111", "男"}), row({"   ", "222", "未说明 "}),
                                      row({"王五", "444", "女"})};
    QCOMPARE(db.rows(kCoachRows), expected);
    QCOMPARE(c.cells(), expected);
    QCOMPARE(c.grid()->columnCountShown(), 3);
    QCOMPARE(c.grid()->columnTitle(0), QStringLiteral("名称"));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("女"));
    QCOMPARE(boxes.count(), 0);
}

// 保存 acts on whichever row is current: the first after the first showing, and the row that the
// arrow keys moved to after a click, which is written with the clicked row's (edited) texts.
void TestEditors::coachSaveTakesCurrentRow()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "女"}, {"乙", "1", "女"}, {"丙", "1", "女"}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    QCOMPARE(c.cells().size(), 3);
    QCOMPARE(c.currentRow(), 0);

    c.edit("Edit1")->setText(QStringLiteral("新"));
    c.edit("Edit2")->setText(QStringLiteral("9"));
    c.click("Button2");
    QCOMPARE(db.rows(kCoachRows).first(), row({"新", "9", "男"}));

    c.grid()->clickCell(1, 2);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("女"));
    c.edit("Edit2")->setText(QStringLiteral("8"));
    // Moving with the keys shows the row moved to, as a click on it does: 保存 never writes one
    // row's values over another.
    QTest::keyClick(c.grid(), Qt::Key_Down);
    QCOMPARE(c.currentRow(), 2);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("丙"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("1"));
    c.edit("Edit2")->setText(QStringLiteral("8"));
    c.click("Button2");
    QCOMPARE(db.rows(kCoachRows),
             (QList<QStringList>{row({"新", "9", "男"}), row({"乙", "1", "女"}), row({"丙", "8", "女"})}));
    QCOMPARE(c.cells().at(2), row({"丙", "8", "女"}));
    QCOMPARE(boxes.count(), 0);

    // After 删除 the grid and the boxes show the row that took the deleted one's place, and 保存
    // writes that row as it is shown.
    QTest::keyClick(c.grid(), Qt::Key_Up);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(c.currentRow(), 1);
    QCOMPARE(c.grid()->currentIndex().row(), 1);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("丙"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("8"));
    c.click("Button2");
    QCOMPARE(db.rows(kCoachRows), (QList<QStringList>{row({"新", "9", "男"}), row({"丙", "8", "女"})}));
    // The last row deleted: the row before it is current and shown; none left: the boxes empty.
    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("新"));
    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(c.edit("Edit1")->text(), QString());
    QCOMPARE(db.count(QStringLiteral("教练")), 0);
}

// 删除 asks first; No changes nothing. A second showing reads nothing and keeps the boxes.
void TestEditors::coachDeleteAndShowing()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "男"}, {"乙", "2", "女"}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(1, 0);
    c.edit("Edit2")->setText(QStringLiteral("typed"));

    boxes.answer(QMessageBox::No);
    c.click("Button5");
    QCOMPARE(boxes.count(), 1);
    const jxtest::SeenBox &question = boxes.last();
    QCOMPARE(QStringList({question.text, question.caption}), QStringList({"你确定删除吗？", "提示"}));
    QVERIFY(question.icon == QMessageBox::Question && question.parent == &w);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(db.count(QStringLiteral("教练")), 2);
    QCOMPARE(c.cells().size(), 2);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("typed"));

    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.cells(), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("甲")); // the boxes show the row now current

    // 退出 closes; the next showing does not read the row added meanwhile.
    c.click("Button3");
    QVERIFY(!w.isVisible());
    QVERIFY(w.ADOTable1->isOpen());
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"丙", "3", "男"}});
    w.show();
    QCOMPARE(c.cells(), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("甲"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("1"));

    // Deleting from an empty table is the data layer's error, after the question.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(boxes.count(), 3);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(db.count(QStringLiteral("教练")), 1); // 丙, never seen by the window
}

void TestEditors::otherClerk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("theyDelete");
    QTest::addColumn<QString>("message");
    const QString changed = QStringLiteral("该记录已被其他用户修改，请刷新后重试");
    const QString deleted = QStringLiteral("该记录已被其他用户删除，请刷新后重试");
    QTest::newRow("save, changed") << QStringLiteral("Button2") << false << changed;
    QTest::newRow("save, deleted") << QStringLiteral("Button2") << true << deleted;
    QTest::newRow("delete, changed") << QStringLiteral("Button5") << false << changed;
    QTest::newRow("delete, deleted") << QStringLiteral("Button5") << true << deleted;
}

// Two clerks on one database: 保存 and 删除 write only while the row holds what the window read.
// When another clerk has changed or deleted it since, nothing is written, a warning says so, the
// grid shows the row as it now is (or no longer), and the boxes keep what was typed.
void TestEditors::otherClerk()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, button);
    QFETCH(bool, theyDelete);
    QFETCH(QString, message);
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "男"}, {"乙", "2", "女"}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(0, 0);
    c.edit("Edit2")->setText(QStringLiteral("3"));

    if (theyDelete)
        db.exec(QStringLiteral("delete from 教练 where 名称 = '甲'"));
    else
        db.exec(QStringLiteral("update 教练 set 电话 = '9' where 名称 = '甲'"));
    if (button == QLatin1String("Button5"))
        boxes.answer(QMessageBox::Yes);
    boxes.clear();
    c.click(qPrintable(button));

    QCOMPARE(boxes.texts().last(), message);
    const jxtest::SeenBox &box = boxes.last();
    QCOMPARE(box.caption, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::Ok);
    QCOMPARE(box.parent, &w);
    const QList<QStringList> now = theyDelete ? QList<QStringList>{row({"乙", "2", "女"})}
                                              : QList<QStringList>{row({"甲", "9", "男"}), row({"乙", "2", "女"})};
    QCOMPARE(db.rows(kCoachRows), now);
    QCOMPARE(c.cells(), now);
    // A row still there keeps what was typed; when it is gone, the boxes show the row now current,
    // which 保存 and 删除 would take.
    QCOMPARE(c.edit("Edit1")->text(), QString::fromUtf8(theyDelete ? "乙" : "甲"));
    QCOMPARE(c.edit("Edit2")->text(), QString::fromUtf8(theyDelete ? "2" : "3"));

    // Seen as it now is, the row is saved.
    if (!theyDelete && button == QLatin1String("Button2")) {
        c.click("Button2");
        QCOMPARE(db.rows(kCoachRows), (QList<QStringList>{row({"甲", "3", "男"}), row({"乙", "2", "女"})}));
    }
}

// Without a conflict, an add, a save and a delete are one statement each, the check included; so
// is a save in the housekeeping window, whose rows hold a time of the database's.
void TestEditors::oneStatementEach()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "男"}});
    insert(db, QStringLiteral("内务信息表"), {"学号", "个人评定", "寝室评定"}, {{"S1", "合格", "差"}});
    ModalAnswerer boxes;
    Connection *connection = dm->ADOConnection1;
    const auto statements = [&](auto &&action) {
        const quint64 before = conn::statementCount(*connection);
        action();
        return conn::statementCount(*connection) - before;
    };
    TForm14 coaches;
    coaches.show();
    Controls c{&coaches};
    c.edit("Edit1")->setText(QStringLiteral("乙"));
    c.edit("Edit2")->setText(QStringLiteral("2"));
    QCOMPARE(statements([&] { c.click("Button1"); }), quint64(1));
    c.edit("Edit1")->setText(QStringLiteral("丙"));
    c.edit("Edit2")->setText(QStringLiteral("3"));
    QCOMPARE(statements([&] { c.click("Button2"); }), quint64(1));
    boxes.answer(QMessageBox::Yes);
    QCOMPARE(statements([&] { c.click("Button5"); }), quint64(1));
    QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"甲", "1", "男"})});

    Tf22 housekeeping;
    housekeeping.show();
    Controls h{&housekeeping};
    const QString time = db.scalar(QStringLiteral("select 评定时间 from 内务信息表"));
    h.grid()->clickCell(0, 0);
    h.combo("ComboBox1")->setEditText(QStringLiteral("良好"));
    QCOMPARE(statements([&] { h.click("Button2"); }), quint64(1));
    QCOMPARE(db.rows(QStringLiteral("select 学号, 个人评定, 评定时间 from 内务信息表")),
             QList<QStringList>{QStringList({QStringLiteral("S1"), QStringLiteral("良好"), time})});
    QCOMPARE(boxes.count(), 1);
}

// Exact-text copy meeting a NULL copies an empty text and shows nothing; the boxes all come from
// the clicked row, so a following 保存 writes no mix of two rows.
void TestEditors::exactCopyOfNull()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("drop table 教练"));
    db.exec(QStringLiteral("create table 教练 (名称 varchar(50), 电话 varchar(50), 性别 varchar(50))"));
    insert(db, QStringLiteral("教练"), kCoachColumns, {{" 甲 ", "1", "男"}, {"乙", QVariant(), QVariant()}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(0, 0);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral(" 甲 "));
    c.grid()->clickCell(1, 1);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    QCOMPARE(c.edit("Edit2")->text(), QString());
    QCOMPARE(c.combo("ComboBox1")->currentText(), QString());
}

void TestEditors::refusedPostDiscarded_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("table dropped") << QStringLiteral("drop");
    QTest::newRow("name too long") << QStringLiteral("long");
}

// A refused add or save shows the database's error; the grid keeps only the rows the database
// holds, the current row keeps its stored values, and the boxes keep what was typed.
void TestEditors::refusedPostDiscarded()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, fault);
    if (fault == QLatin1String("long") && backend == QLatin1String("sqlite"))
        QSKIP("SQLite keeps texts longer than their column's width");
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "男"}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    const QString name = fault == QLatin1String("long") ? QString(51, QLatin1Char('x')) : QStringLiteral("乙");
    if (fault == QLatin1String("drop"))
        db.exec(QStringLiteral("drop table 教练"));

    for (const char *button : {"Button1", "Button2"}) {
        c.edit("Edit1")->setText(name);
        c.edit("Edit2")->setText(QStringLiteral("2"));
        boxes.clear();
        c.click(button);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY(!boxes.last().text.isEmpty());
        QCOMPARE(c.cells(), QList<QStringList>{row({"甲", "1", "男"})});
        QCOMPARE(w.ADOTable1->state(), Table::State::Browse);
        QCOMPARE(c.edit("Edit1")->text(), name);
        QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("2"));
    }
    if (fault == QLatin1String("long")) {
        QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"甲", "1", "男"})});
        // The window goes on working: a fitting name is written to the same row.
        c.edit("Edit1")->setText(QStringLiteral("乙"));
        c.click("Button2");
        QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"乙", "2", "男"})});
        QCOMPARE(c.cells(), QList<QStringList>{row({"乙", "2", "男"})});
    }
}

// The licence grade window copies trimmed: surrounding blanks and control characters go, a NULL
// or numeric amount comes over as text without an error, and 保存 writes the trimmed name back.
void TestEditors::gradeTrimmedCopy()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, {{" \tC1 \r\n", QVariant()}});
    ModalAnswerer boxes;
    {
        TnwFrm w;
        w.show();
        Controls c{&w};
        QCOMPARE(w.windowTitle(), QStringLiteral("等级信息"));
        c.edit("Edit2")->setText(QStringLiteral("old"));
        c.grid()->clickCell(0, 1);
        QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("C1"));
        QCOMPARE(c.edit("Edit2")->text(), QString());
        QCOMPARE(boxes.count(), 0);
        c.click("Button2"); // guard: the amount is empty
        QCOMPARE(db.rows(QStringLiteral("select 名称 from 等级")).first().first(), QStringLiteral(" \tC1 \r\n"));
        c.edit("Edit2")->setText(QStringLiteral("3000"));
        c.click("Button2");
        QCOMPARE(db.rows(QStringLiteral("select 名称, 金额 from 等级")), QList<QStringList>{row({"C1", "3000"})});
        QCOMPARE(c.edit("Edit1")->text(), QString());
        QCOMPARE(c.edit("Edit2")->text(), QString());
    }
    // An amount held as a number comes over in its decimal text form.
    db.exec(QStringLiteral("drop table 等级"));
    db.exec(QStringLiteral("create table 等级 (名称 varchar(50), 金额 numeric)"));
    insert(db, QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, {{"B2", 3500.5}});
    TnwFrm w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(0, 0);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("B2"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("3500.5"));
    QCOMPARE(boxes.count(), 0);
}

// 确定 appends with an empty reason and clears the three edit boxes; 取消 empties them and keeps the
// kind; a click on the grid copies nothing.
void TestEditors::rewardsAppendOnly()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    ModalAnswerer boxes;
    TForm15 w;
    w.show();
    Controls c{&w};
    QCOMPARE(c.combo("ComboBox1")->currentIndex(), 0);
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("加分"));
    QVERIFY(!w.findChild<QPushButton *>(QStringLiteral("Button5")));

    c.edit("Edit1")->setText(QStringLiteral("101"));
    c.edit("Edit3")->setText(QStringLiteral("干净"));
    c.click("Button1"); // no points: nothing
    QCOMPARE(db.count(QStringLiteral("tab2")), 0);
    c.edit("Edit2")->setText(QStringLiteral("5"));
    c.edit("Edit3")->clear();
    c.click("Button1");
    c.edit("Edit1")->setText(QStringLiteral("102"));
    c.edit("Edit2")->setText(QStringLiteral("3"));
    c.edit("Edit3")->setText(QStringLiteral("吵闹"));
    c.combo("ComboBox1")->setEditText(QStringLiteral("扣分 "));
    c.click("Button1");
    const QList<QStringList> expected{row({"101", "加分", "5", ""}), row({"102", "扣分 ", "3", "吵闹"})};
    QCOMPARE(db.rows(QStringLiteral("select ssh, num2, num3, num4 from tab2 order by jx_rowid")), expected);
    QCOMPARE(c.cells(), expected);
    for (const char *e : {"Edit1", "Edit2", "Edit3"})
        QCOMPARE(c.edit(e)->text(), QString());

    c.grid()->clickCell(0, 0);
    QCOMPARE(c.edit("Edit1")->text(), QString());
    for (const char *e : {"Edit1", "Edit2", "Edit3"})
        c.edit(e)->setText(QStringLiteral("x"));
    c.combo("ComboBox1")->setCurrentIndex(1);
    c.click("Button2");
    for (const char *e : {"Edit1", "Edit2", "Edit3"})
        QCOMPARE(c.edit(e)->text(), QString());
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("减分"));
    QCOMPARE(db.count(QStringLiteral("tab2")), 2);
    QCOMPARE(boxes.count(), 0);
}

// A write clears only the first two of the eight boxes, so the six others repeat in the next row;
// 保存 writes all eight; a NULL copies as an empty text with no error.
void TestEditors::regulationsKeepSixBoxes()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    const QStringList columns{"管理制度条例", "具体管理制度", "卫生标准", "卫生标准内容",
                              "卫生评分",     "违章",         "违章处理办法", "违章评分"};
    insert(db, QStringLiteral("条例表"), columns, {{"条例", "制度", "标准", "内容", QVariant(), "违章", "办法 ", "2"}});
    const QString select = QStringLiteral("select %1 from 条例表 order by jx_rowid").arg(columns.join(QLatin1Char(',')));
    ModalAnswerer boxes;
    Tf20 w;
    w.show();
    Controls c{&w};
    const char *edits[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8"};

    c.edit("Edit5")->setText(QStringLiteral("old"));
    c.grid()->clickCell(0, 3);
    QCOMPARE(boxes.count(), 0);
    QStringList copied;
    for (const char *e : edits)
        copied << c.edit(e)->text();
    QCOMPARE(copied, row({"条例", "制度", "标准", "内容", "", "违章", "办法 ", "2"}));

    // Only the guard boxes filled: six empty texts, not NULLs.
    for (const char *e : edits)
        c.edit(e)->clear();
    c.edit("Edit1")->setText(QStringLiteral("一"));
    c.edit("Edit2")->setText(QStringLiteral("二"));
    c.click("Button1");
    QCOMPARE(db.rows(select).at(1), row({"一", "二", "", "", "", "", "", ""}));
    // The six kept texts repeat in the next row.
    for (int i = 2; i < 8; ++i)
        c.edit(edits[i])->setText(QStringLiteral("k%1").arg(i + 1));
    c.edit("Edit1")->setText(QStringLiteral("甲"));
    c.edit("Edit2")->setText(QStringLiteral("乙"));
    c.click("Button1");
    QCOMPARE(c.edit("Edit1")->text(), QString());
    QCOMPARE(c.edit("Edit2")->text(), QString());
    QCOMPARE(c.edit("Edit8")->text(), QStringLiteral("k8"));
    c.edit("Edit1")->setText(QStringLiteral("丙"));
    c.edit("Edit2")->setText(QStringLiteral("丁"));
    c.click("Button1");
    const QStringList kept = row({"k3", "k4", "k5", "k6", "k7", "k8"});
    QCOMPARE(db.rows(select).at(2), QStringList({"甲", "乙"}) + kept);
    QCOMPARE(db.rows(select).at(3), QStringList({"丙", "丁"}) + kept);

    // 保存 overwrites all eight columns of the current row (the one just added).
    c.edit("Edit1")->setText(QStringLiteral("戊"));
    c.edit("Edit2")->setText(QStringLiteral("己"));
    c.edit("Edit8")->setText(QStringLiteral("9"));
    c.click("Button2");
    QCOMPARE(db.rows(select).at(3), row({"戊", "己", "k3", "k4", "k5", "k6", "k7", "9"}));
    QCOMPARE(db.count(QStringLiteral("条例表")), 4);
    QCOMPARE(boxes.count(), 0);
}

// One guard box; the database stamps the time; the violation grid is read at the first search and
// filtered by the number exactly as typed; a click on either grid copies the current evaluation
// trimmed and searches its number.
void TestEditors::housekeepingViolations()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("内务信息表"), {"学号", "个人评定", "寝室评定"}, {{"S1", "合格", "差"}, {" S2\t", "良好", "较差"}});
    insert(db, QStringLiteral("违章情况表"), {"学号", "违章"},
           {{"S1", "晚归"}, {"S1 ", "带尾空格"}, {" S1", "带首空格"}, {"S2", "吸烟"}, {"", "无学号"},
            {QVariant(), "学号为NULL"}});
    ModalAnswerer boxes;
    Tf22 w;
    w.show();
    Controls c{&w};
    QVERIFY(w.ADOTable1->isOpen());
    QVERIFY(!w.ADOTable2->isOpen());
    QCOMPARE(c.cells("DBGridEh2"), QList<QStringList>());

    // The number exactly as typed: not trimmed, not a pattern; an empty box finds the empty number,
    // never a missing (NULL) one.
    const QList<std::pair<const char *, QList<QStringList>>> searches{
        {"S1", {row({"S1", "晚归"})}},
        {"S1 ", {row({"S1 ", "带尾空格"})}},
        {"S%", {}},
        {"", {row({"", "无学号"})}},
    };
    for (const auto &[number, shown] : searches) {
        c.edit("Edit1")->setText(QString::fromUtf8(number));
        c.click("Button6");
        QCOMPARE(c.cells("DBGridEh2"), shown);
    }
    // Read once: a violation recorded after the first search is not seen.
    insert(db, QStringLiteral("违章情况表"), {"学号", "违章"}, {{"S2", "新记录"}});

    // A click on an evaluation copies it trimmed and shows that trainee's violations.
    c.grid()->clickCell(1, 0);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("S2"));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("良好"));
    QCOMPARE(c.combo("ComboBox2")->currentText(), QStringLiteral("较差"));
    QCOMPARE(c.cells("DBGridEh2"), QList<QStringList>{row({"S2", "吸烟"})});
    // A click on a violation puts the boxes back to the current evaluation and searches again.
    c.edit("Edit1")->setText(QStringLiteral("S1"));
    c.combo("ComboBox1")->setEditText(QStringLiteral("差"));
    c.click("Button6");
    QCOMPARE(c.cells("DBGridEh2").size(), 1);
    c.grid("DBGridEh2")->clickCell(0, 1);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("S2"));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("良好"));
    QCOMPARE(c.cells("DBGridEh2"), QList<QStringList>{row({"S2", "吸烟"})});

    // Edit1 alone guards; a new row gets its time from the database; only Edit1 is cleared.
    c.edit("Edit1")->clear();
    c.click("Button1");
    c.click("Button2");
    QCOMPARE(db.count(QStringLiteral("内务信息表")), 2);
    c.edit("Edit1")->setText(QStringLiteral("S3"));
    c.combo("ComboBox2")->setEditText(QString());
    c.click("Button1");
    const auto added = db.rows(QStringLiteral("select 学号, 个人评定, 寝室评定, 评定时间 from 内务信息表 where 学号 = 'S3'"));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().mid(0, 3), row({"S3", "良好", ""}));
    QVERIFY(added.first().at(3) != QLatin1String("<NULL>"));
    QCOMPARE(c.cells().last().mid(0, 3), row({"S3", "良好", ""}));
    QVERIFY(!c.cells().last().at(3).isEmpty());
    QCOMPARE(c.edit("Edit1")->text(), QString());
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("良好"));
    QCOMPARE(boxes.count(), 0);
    // The new row is the current one, and its trainee's violations show (none).
    QCOMPARE(c.cells("DBGridEh2"), QList<QStringList>{});
    c.grid()->clickCell(1, 0);

    // Hiding and showing keeps the violation grid's filter and reads nothing.
    w.hide();
    w.show();
    QCOMPARE(c.cells("DBGridEh2"), QList<QStringList>{row({"S2", "吸烟"})});
}

// The boxes map to the columns in the mapping's order (not the screen's); id is the database's.
void TestEditors::gradesMappingAndId()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    ModalAnswerer boxes;
    Tf23 w;
    w.show();
    Controls c{&w};
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("寝室"));
    const char *edits[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"};
    auto fill = [&](const QStringList &texts) {
        for (int i = 0; i < 5; ++i)
            c.edit(edits[i])->setText(texts.at(i));
    };
    const QString select = QStringLiteral("select id, 名称, 类型, 周数, 学期数, 安全成绩, 综合成绩 from 成绩 order by id");

    fill(row({"101室", "", "2", "90", "85"})); // no weeks: nothing
    c.click("Button1");
    c.click("Button2");
    QCOMPARE(db.count(QStringLiteral("成绩")), 0);
    fill(row({"101室", "3", "", "", ""}));
    c.click("Button1");
    fill(row({"2号楼", "4", "1", "95", "88"}));
    c.combo("ComboBox1")->setCurrentIndex(1);
    c.click("Button1");
    QList<QStringList> rows = db.rows(select);
    QCOMPARE(rows.size(), 2);
    QVERIFY(!rows.at(0).at(0).isEmpty() && rows.at(0).at(0) != rows.at(1).at(0));
    QCOMPARE(rows.at(0).mid(1), row({"101室", "寝室", "3", "", "", ""}));
    QCOMPARE(rows.at(1).mid(1), row({"2号楼", "楼", "4", "1", "95", "88"}));
    QCOMPARE(c.cells(), rows);
    for (const char *e : edits)
        QCOMPARE(c.edit(e)->text(), QString());
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("楼"));

    // The copy fills the boxes by the mapping; 保存 rewrites the six columns and keeps the id.
    c.grid()->clickCell(0, 0);
    QStringList copied;
    for (const char *e : edits)
        copied << c.edit(e)->text();
    QCOMPARE(copied, row({"101室", "3", "", "", ""}));
    QCOMPARE(c.combo("ComboBox1")->currentText(), QStringLiteral("寝室"));
    fill(row({"102室", "5", "2", "70", "75"}));
    c.combo("ComboBox1")->setEditText(QStringLiteral("个人"));
    c.click("Button2");
    const QList<QStringList> after = db.rows(select);
    QCOMPARE(after.at(0), QStringList({rows.at(0).at(0)}) + row({"102室", "个人", "5", "2", "70", "75"}));
    QCOMPARE(after.at(1), rows.at(1));
    QCOMPARE(c.cells().at(0), after.at(0));
    QCOMPARE(boxes.count(), 0);
}

// Each window's fixed grid columns: fields, titles and widths, also the columns of its report.
void TestEditors::gridColumns()
{
    TForm15 rewards;
    Tf20 regulations;
    Tf22 housekeeping;
    Tf23 grades;
    auto columns = [](ui::DataGrid *g) {
        QStringList out;
        for (int i = 0; i < g->columnCountShown(); ++i)
            out << QStringLiteral("%1/%2/%3").arg(g->columns().at(i).field, g->columnTitle(i)).arg(g->columnWidthPx(i));
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(columns(rewards.DBGridEh1), QStringLiteral("ssh/宿舍号/140 num2/操作类型/100 num3/分值/100 num4/原因/150"));
    QCOMPARE(columns(regulations.DBGridEh1),
             QStringLiteral("管理制度条例/管理制度条例/140 具体管理制度/具体管理制度/100 卫生标准/卫生标准/100 "
                            "卫生标准内容/卫生标准内容/100 卫生评分/卫生评分/100 违章/违章/100 "
                            "违章处理办法/违章处理办法/100 违章评分/违章评分/100"));
    QCOMPARE(columns(housekeeping.DBGridEh1),
             QStringLiteral("学号/学号/100 个人评定/个人评定/100 寝室评定/寝室评定/100 评定时间/评定时间/100"));
    QCOMPARE(columns(housekeeping.DBGridEh2), QStringLiteral("学号/学号/140 违章/违章/200"));
    QCOMPARE(columns(grades.DBGridEh1), QStringLiteral("id/id/60 名称/名称/80 类型/类型/60 周数/周数/80 学期数/学期数/60 "
                                                       "安全成绩/安全成绩/60 综合成绩/综合成绩/60"));
}

// A column given no width is as wide as the default, or as its values on screen need.
void TestEditors::columnsWithoutAWidthFitTheirContent()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    const QString phone = QStringLiteral("13800001234138000012341380");
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", phone, "男"}});
    TForm14 w;
    w.show();
    const int needed = w.DBGridEh1->fontMetrics().horizontalAdvance(phone);
    QVERIFY2(w.DBGridEh1->columnWidthPx(1) > needed, qPrintable(QString::number(w.DBGridEh1->columnWidthPx(1))));
    QCOMPARE(w.DBGridEh1->columnWidthPx(0), ui::DataGrid::kDefaultColumnWidth);
    QCOMPARE(w.DBGridEh1->cellText(0, 1), phone);
}

// 打印 opens the report preview of the window's (first) grid under the window's caption.
void TestEditors::printReports()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    insert(db, QStringLiteral("教练"), kCoachColumns, {{"甲", "1", "男"}, {"乙", "2", "女"}});
    ModalAnswerer boxes;
    std::unique_ptr<QDialog> windows[] = {std::make_unique<TForm14>(), std::make_unique<TnwFrm>(),
                                          std::make_unique<TForm15>(), std::make_unique<Tf20>(),
                                          std::make_unique<Tf22>(),    std::make_unique<Tf23>()};
    const QStringList expected{
        QStringLiteral("教练用操作: 名称 电话 性别; 记录数：2"),
        QStringLiteral("等级信息: 名称 金额; 记录数：0"),
        QStringLiteral("宿舍奖罚操作: 宿舍号 操作类型 分值 原因; 记录数：0"),
        QStringLiteral("条例表操作: 管理制度条例 具体管理制度 卫生标准 卫生标准内容 卫生评分 违章 违章处理办法 违章评分; 记录数：0"),
        QStringLiteral("内务评定: 学号 个人评定 寝室评定 评定时间; 记录数：0"),
        QStringLiteral("成绩情况操作: id 名称 类型 周数 学期数 安全成绩 综合成绩; 记录数：0"),
    };
    QStringList shown;
    for (const auto &w : windows) {
        w->show();
        boxes.handleNextWindow([&](QWidget *preview) {
            auto *p = qobject_cast<report::ReportPreview *>(preview);
            QStringList titles;
            for (const report::ReportColumn &col : p->layout().columns)
                titles << col.title;
            shown << QStringLiteral("%1: %2; %3").arg(p->layout().title, titles.join(QLatin1Char(' ')),
                                                     p->layout().recordCountText);
            p->reject();
        });
        Controls{w.get()}.click("Button4");
        QCOMPARE(boxes.windowsHandled, int(shown.size()));
    }
    QCOMPARE(shown, expected);
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
