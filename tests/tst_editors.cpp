// The table-editor windows: the pattern's steps through the coach window, the licence grade
// window's trimmed copy, and the mended faults (NULL copy, refused post).
#include "app/datamodule.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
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

const QString kCoachRows = QStringLiteral("select 名称, 电话, 性别 from 教练 order by jx_rowid");

} // namespace

class TestEditors : public QObject {
    Q_OBJECT
private slots:
    void conversions_data();
    void conversions();
    void coachAddAndSave_data() { jxtest::addBackendRows(); }
    void coachAddAndSave();
    void coachSaveTakesCurrentRow_data() { jxtest::addBackendRows(); }
    void coachSaveTakesCurrentRow();
    void coachDeleteAndShowing_data() { jxtest::addBackendRows(); }
    void coachDeleteAndShowing();
    void exactCopyOfNull_data() { jxtest::addBackendRows(); }
    void exactCopyOfNull();
    void refusedPostDiscarded_data();
    void refusedPostDiscarded();
    void gradeTrimmedCopy_data() { jxtest::addBackendRows(); }
    void gradeTrimmedCopy();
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
    QCOMPARE(editors::exactText(value), exact);
    QCOMPARE(editors::trimmedText(value), trimmed);
}

// Guards, blanks passing, typed combo text, 保存 on an empty table, and the new row being current.
void TestEditors::coachAddAndSave()
{
    QFETCH(QString, backend);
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
    QFETCH(QString, backend);
    TestDatabase db(backend);
    for (const char *n : {"甲", "乙", "丙"})
        db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values(:n, '1', '女')"),
                {{QStringLiteral("n"), QString::fromUtf8(n)}});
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
    QTest::keyClick(c.grid(), Qt::Key_Down);
    QCOMPARE(c.currentRow(), 2);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙")); // moving copies nothing
    c.click("Button2");
    QCOMPARE(db.rows(kCoachRows),
             (QList<QStringList>{row({"新", "9", "男"}), row({"乙", "1", "女"}), row({"乙", "8", "女"})}));
    QCOMPARE(c.cells().at(2), row({"乙", "8", "女"}));
    QCOMPARE(boxes.count(), 0);
}

// 删除 asks first; No changes nothing. A second showing reads nothing and keeps the boxes.
void TestEditors::coachDeleteAndShowing()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('甲', '1', '男')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('乙', '2', '女')"));
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(1, 0);
    c.edit("Edit2")->setText(QStringLiteral("typed"));

    boxes.answer(QMessageBox::No);
    c.click("Button5");
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("你确定删除吗？"));
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Question);
    QCOMPARE(boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.last().parent, &w);
    QCOMPARE(db.count(QStringLiteral("教练")), 2);
    QCOMPARE(c.cells().size(), 2);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("typed"));

    boxes.answer(QMessageBox::Yes);
    c.click("Button5");
    QCOMPARE(db.rows(kCoachRows), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.cells(), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));

    // 退出 closes; the next showing does not read the row added meanwhile.
    c.click("Button3");
    QVERIFY(!w.isVisible());
    QVERIFY(w.ADOTable1->isOpen());
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('丙', '3', '男')"));
    w.show();
    QCOMPARE(c.cells(), QList<QStringList>{row({"甲", "1", "男"})});
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("乙"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("typed"));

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

// Exact-text copy meeting a NULL copies an empty text and shows nothing; the boxes all come from
// the clicked row, so a following 保存 writes no mix of two rows.
void TestEditors::exactCopyOfNull()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("drop table 教练"));
    db.exec(QStringLiteral("create table 教练 (名称 varchar(50), 电话 varchar(50), 性别 varchar(50))"));
    db.exec(QStringLiteral("insert into 教练 values(' 甲 ', '1', '男')"));
    db.exec(QStringLiteral("insert into 教练 values('乙', null, null)"));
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
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("fault");
    for (const QString &b : jxtest::backends()) {
        QTest::newRow(qPrintable(b + QStringLiteral(" table dropped"))) << b << QStringLiteral("drop");
        if (b == QLatin1String("postgresql"))
            QTest::newRow(qPrintable(b + QStringLiteral(" name too long"))) << b << QStringLiteral("long");
    }
}

// A refused add or save shows the database's error; the grid keeps only the rows the database
// holds, the current row keeps its stored values, and the boxes keep what was typed.
void TestEditors::refusedPostDiscarded()
{
    QFETCH(QString, backend);
    QFETCH(QString, fault);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('甲', '1', '男')"));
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
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values(:n, null)"),
            {{QStringLiteral("n"), QStringLiteral(" \tC1 \r\n")}});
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
    db.exec(QStringLiteral("insert into 等级 values('B2', 3500.5)"));
    TnwFrm w;
    w.show();
    Controls c{&w};
    c.grid()->clickCell(0, 0);
    QCOMPARE(c.edit("Edit1")->text(), QStringLiteral("B2"));
    QCOMPARE(c.edit("Edit2")->text(), QStringLiteral("3500.5"));
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
