// The school's edition's registers against the plain face: lists read again at every showing (a
// department added in one window is in the next one's pick list, a coach put back by 恢复 is in the
// coach window), 刷新 and F5 on the same record, the delete question naming the row and what refers
// to it, and 删除 waiting for a chosen row.
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/school/examWindow.h"
#include "forms/shell/UnitLog.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/messages.h"
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <memory>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// The program reads SysConfig.ini beside itself; this test has a folder of its own for it.
QString iniPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }

void setSchool(bool on)
{
    QFile::remove(iniPath());
    if (!on)
        return;
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[ui]\nschool = 1\n");
}

// A register window under test: the window, its grid and its 删除 button, found by objectName.
struct Window {
    std::unique_ptr<QWidget> w;
    ui::DataGrid *grid = nullptr;
    QPushButton *remove = nullptr;
    int nameColumn = 0; // the grid column that names a row
};

Window open(const QString &which)
{
    Window out;
    const char *gridName = "DBGrid1";
    const char *removeName = "b_sc";
    if (which == QStringLiteral("部门管理")) {
        out.w = std::make_unique<TformYX>();
    } else if (which == QStringLiteral("车辆管理")) {
        out.w = std::make_unique<TfrmBj>();
        out.nameColumn = 3; // 牌照
    } else if (which == QStringLiteral("教练")) {
        out.w = std::make_unique<TForm14>();
        gridName = "DBGridEh1";
        removeName = "Button5";
    } else if (which == QStringLiteral("等级")) {
        out.w = std::make_unique<TnwFrm>();
        gridName = "DBGridEh1";
        removeName = "Button5";
    } else if (which == QStringLiteral("考试记录")) {
        out.w = std::make_unique<TexamWindow>();
        gridName = "DBGridEh1";
        removeName = "Button5";
    } else {
        out.w = std::make_unique<Txsxxll>();
        removeName = "FlatSpeedButton2";
    }
    out.w->show();
    out.grid = jxtest::child<ui::DataGrid>(out.w.get(), gridName);
    out.remove = jxtest::child<QPushButton>(out.w.get(), removeName);
    return out;
}

int rowOf(const ui::DataGrid *grid, int column, const QString &text) { return jxtest::gridRow(grid, column, text); }

// Two departments, coaches, a grade, trainees; vehicles of 一队 driven by 张三; sessions, an exam
// and a vehicle's dates that name them.
void fill(TestDatabase &db)
{
    db.exec(QStringLiteral("insert into 部门(名称) values('一队'), ('二队')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张三', '1', '男'), ('李四', '2', '男')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '3000'), ('B2', '5000')"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一队', '张三', 'A12345', '小车')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, yx, zy) values('S1', '王五', 'A12345', 'C1'), "
                           "('S2', '赵六', '', 'B2')"));
    for (const char *start : {"08:00", "10:00", "14:00"})
        db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 车牌, 日期, 开始, 结束, 阶段, 分钟) "
                               "values('S1', '张三', 'A12345', '2024-05-01', :s, :e, '第二阶段', 60)"),
                {{QStringLiteral("s"), QString::fromLatin1(start)},
                 {QStringLiteral("e"), QString::fromLatin1(start).replace(QStringLiteral(":00"), QStringLiteral(":50"))}});
    db.exec(QStringLiteral("insert into 考试记录(学号, 科目, 考试日期, 结果) values('S1', '科目一', '2024-04-01', '合格')"));
    db.exec(QStringLiteral("insert into 车辆年检保险(车牌, 年检到期) values('A12345', '2025-01-01')"));
}

} // namespace

class TestSchoolEdition : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { setSchool(false); }
    void deleteQuestion_data();
    void deleteQuestion();
    void deleteActsOnChosenRow_data();
    void deleteActsOnChosenRow();
    void liveListAcrossWindows_data();
    void liveListAcrossWindows();
    void restoredCoachShows_data();
    void restoredCoachShows();
    void refreshKeepsRecord_data();
    void refreshKeepsRecord();
};

void TestSchoolEdition::initTestCase()
{
    QVERIFY2(!QFile::exists(iniPath()), "a SysConfig.ini is left beside the test");
}

// Both faces: what a click on 删除 shows for the row chosen, and whether 删除 waits for that choice.
void TestSchoolEdition::deleteQuestion_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("row");      // the chosen row's name
    QTest::addColumn<QString>("question"); // empty: none is asked
    const struct {
        bool school;
        const char *window, *row, *question;
    } cases[] = {
        {false, "部门管理", "一队", "你确定删除吗？"},
        {true, "部门管理", "一队", "确定删除 部门 一队 吗？\n该部门有 1 辆车"},
        {true, "部门管理", "二队", "确定删除 部门 二队 吗？"},
        {false, "车辆管理", "A12345", "你确定删除吗？"},
        {true, "车辆管理", "A12345", "确定删除 车辆 A12345 吗？\n该车辆有 3 条学时记录、1 条年检保险记录"},
        {false, "教练", "张三", "你确定删除吗？"},
        {true, "教练", "张三", "确定删除 教练 张三 吗？\n该教练有 3 条学时记录、1 辆车"},
        {true, "教练", "李四", "确定删除 教练 李四 吗？"},
        {false, "等级", "C1", "你确定删除吗？"},
        {true, "等级", "C1", "确定删除 等级 C1 吗？\n该等级有 1 名学员"},
        {false, "学员", "S1", ""}, // the plain trainee window deletes without asking
        {true, "学员", "S1", "确定删除 学员 S1 王五 吗？\n该学员有 1 条考试记录、3 条学时记录"},
        {false, "考试记录", "S1", "你确定删除吗？"},
        {true, "考试记录", "S1", "确定删除 考试记录 S1 科目一 2024-04-01 吗？"},
    };
    for (const QString &backend : jxtest::backends())
        for (const auto &c : cases)
            QTest::addRow("%s %s %s %s", qPrintable(backend), c.school ? "school" : "plain", c.window, c.row)
                << backend << c.school << QString::fromUtf8(c.window) << QString::fromUtf8(c.row)
                << QString::fromUtf8(c.question);
}

void TestSchoolEdition::deleteQuestion()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    QFETCH(QString, window);
    QFETCH(QString, row);
    QFETCH(QString, question);
    TestDatabase db(backend);
    fill(db);
    setSchool(school);
    ModalAnswerer boxes;
    Window w = open(window);
    // The school's edition opens with no row chosen and 删除 waiting for one; the plain face as before.
    QCOMPARE(w.grid->dataSet()->eof(), school);
    QCOMPARE(w.remove->isEnabled(), !school);
    const int r = rowOf(w.grid, w.nameColumn, row);
    QVERIFY2(r >= 0, qPrintable(jxtest::gridColumn(w.grid, w.nameColumn).join(QLatin1Char(','))));
    w.grid->clickCell(r, 0);
    QVERIFY(w.remove->isEnabled());
    const int rowsBefore = w.grid->dataSet()->recordCount();
    if (!question.isEmpty())
        boxes.answer(QMessageBox::No);
    w.remove->click();
    if (question.isEmpty()) {
        QVERIFY(boxes.count() == 0 || boxes.seen.first().text != QStringLiteral("你确定删除吗？"));
        return;
    }
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, question);
    QCOMPARE(boxes.last().icon, QMessageBox::Question);
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(w.grid->dataSet()->recordCount(), rowsBefore); // No keeps it
    QVERIFY(rowOf(w.grid, w.nameColumn, row) >= 0);
}

// Yes deletes the row the grid and the boxes show, chosen by a click or by keys, and no other.
void TestSchoolEdition::deleteActsOnChosenRow_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("byKeys");
    for (const QString &backend : jxtest::backends())
        for (const char *window : {"部门管理", "教练", "车辆管理"})
            for (bool byKeys : {false, true})
                QTest::addRow("%s %s %s", qPrintable(backend), window, byKeys ? "keys" : "click")
                    << backend << QString::fromUtf8(window) << byKeys;
}

void TestSchoolEdition::deleteActsOnChosenRow()
{
    QFETCH(QString, backend);
    QFETCH(QString, window);
    QFETCH(bool, byKeys);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('一队'), ('二队'), ('三队')"));
    db.exec(QStringLiteral("insert into 教练(名称) values('甲'), ('乙'), ('丙')"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一队', '甲', 'P1', '小车'), ('一队', '甲', 'P2', '小车'), "
                           "('一队', '甲', 'P3', '小车')"));
    setSchool(true);
    ModalAnswerer boxes;
    Window w = open(window);
    QVERIFY(!w.remove->isEnabled());
    const QStringList before = jxtest::gridColumn(w.grid, w.nameColumn);
    QCOMPARE(before.size(), 3);
    if (byKeys) {
        w.grid->setFocus();
        QTest::keyClick(w.grid, Qt::Key_Down); // the first row
        QTest::keyClick(w.grid, Qt::Key_Down); // the second
    } else {
        w.grid->clickCell(1, 0);
    }
    QCOMPARE(w.grid->dataSet()->currentRow(), 1);
    QVERIFY(w.remove->isEnabled());
    if (window == QStringLiteral("教练")) // the boxes show the row 删除 takes
        QCOMPARE(jxtest::child<QLineEdit>(w.w.get(), "Edit1")->text(), before.at(1));
    boxes.answer(QMessageBox::Yes);
    w.remove->click();
    QVERIFY2(boxes.count() >= 1 && boxes.seen.first().text.contains(before.at(1)), qPrintable(boxes.texts().join('|')));
    QStringList after = before;
    after.removeAt(1);
    QCOMPARE(jxtest::sorted(jxtest::gridColumn(w.grid, w.nameColumn)), jxtest::sorted(after));
    const QString table = window == QStringLiteral("部门管理") ? QStringLiteral("部门")
                          : window == QStringLiteral("教练")   ? QStringLiteral("教练")
                                                               : QStringLiteral("车辆");
    QCOMPARE(db.count(table), 2);
}

// A department added in 部门管理 is in 车辆管理's pick list (and a vehicle added elsewhere in its
// grid) when that window is next shown; the plain face reads them when the window is created only.
void TestSchoolEdition::liveListAcrossWindows_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    for (const QString &backend : jxtest::backends())
        for (bool school : {false, true})
            QTest::addRow("%s %s", qPrintable(backend), school ? "school" : "plain") << backend << school;
}

void TestSchoolEdition::liveListAcrossWindows()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('一队')"));
    db.exec(QStringLiteral("insert into 教练(名称) values('甲')"));
    setSchool(school);
    ModalAnswerer boxes;
    TfrmBj vehicles;
    vehicles.show();
    QCOMPARE(jxtest::items(vehicles.FlatComboBox1), QStringList{QStringLiteral("一队")});
    vehicles.close();

    TformYX departments;
    departments.show();
    departments.Edit1->setText(QStringLiteral("新车队"));
    departments.b_bc->click();
    QCOMPARE(db.count(QStringLiteral("部门")), 2);
    departments.close();
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一队', '甲', 'B777', '小车')"));

    vehicles.show();
    const QStringList expected = school ? QStringList{QStringLiteral("一队"), QStringLiteral("新车队")}
                                        : QStringList{QStringLiteral("一队")};
    QCOMPARE(jxtest::sorted(jxtest::items(vehicles.FlatComboBox1)), expected);
    QCOMPARE(jxtest::gridColumn(vehicles.DBGrid1, 3).contains(QStringLiteral("B777")), school);
    QCOMPARE(boxes.count(), 0);
}

// A coach deleted and put back by 恢复 in the change log is in the coach window when it is shown next.
void TestSchoolEdition::restoredCoachShows_data() { liveListAcrossWindows_data(); }

void TestSchoolEdition::restoredCoachShows()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    TestDatabase db(backend);
    setSchool(school);
    QVERIFY(changelog::start(*dm->ADOConnection1, QStringLiteral("tester"), QStringLiteral("pc1")));
    ModalAnswerer boxes;
    TForm14 coaches;
    coaches.show();
    for (const char *name : {"甲", "乙"}) {
        coaches.Edit1->setText(QString::fromUtf8(name));
        coaches.Edit2->setText(QStringLiteral("1"));
        coaches.Button1->click();
    }
    coaches.DBGridEh1->clickCell(rowOf(coaches.DBGridEh1, 0, QStringLiteral("甲")), 0);
    boxes.answer(QMessageBox::Yes);
    coaches.Button5->click();
    QCOMPARE(jxtest::gridColumn(coaches.DBGridEh1, 0), QStringList{QStringLiteral("乙")});
    coaches.close();

    TchangeLog log;
    log.show();
    log.LogGrid->clickCell(0, 0); // newest first: the delete
    log.RestoreButton->click();
    QVERIFY2(boxes.last().text.contains(QStringLiteral("已恢复")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("教练")), 2);
    const int entries = log.LogGrid->dataSet()->recordCount();

    coaches.show();
    QCOMPARE(jxtest::gridColumn(coaches.DBGridEh1, 0).contains(QStringLiteral("甲")), school);
    if (!school)
        return;
    // A grid whose window gives no re-read of its own runs its statement again: the log shows the
    // entry of a coach added meanwhile.
    coaches.Edit1->setText(QStringLiteral("丙"));
    coaches.Button1->click();
    QCOMPARE(log.LogGrid->dataSet()->recordCount(), entries);
    log.LogGrid->setFocus();
    QTest::keyClick(log.LogGrid, Qt::Key_F5);
    QCOMPARE(log.LogGrid->dataSet()->recordCount(), entries + 1);
}

// 刷新 in the grid's menu and F5 (in the grid, and in a box of the window) read the window again
// and stay on the current record; the plain face has neither.
void TestSchoolEdition::refreshKeepsRecord_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("how");
    for (const QString &backend : jxtest::backends())
        for (const char *window : {"教练", "部门管理", "学员"})
            for (const char *how : {"menu", "F5 grid", "F5 box"})
                QTest::addRow("%s %s %s", qPrintable(backend), window, how)
                    << backend << QString::fromUtf8(window) << QString::fromLatin1(how);
}

void TestSchoolEdition::refreshKeepsRecord()
{
    QFETCH(QString, backend);
    QFETCH(QString, window);
    QFETCH(QString, how);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('一队'), ('二队')"));
    db.exec(QStringLiteral("insert into 教练(名称) values('甲'), ('乙')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm) values('S1', '王五'), ('S2', '赵六')"));
    const QString table = window == QStringLiteral("教练")     ? QStringLiteral("教练")
                          : window == QStringLiteral("部门管理") ? QStringLiteral("部门")
                                                               : QStringLiteral("受训人员信息");
    const QString second = window == QStringLiteral("教练")     ? QStringLiteral("乙")
                           : window == QStringLiteral("部门管理") ? QStringLiteral("二队")
                                                                : QStringLiteral("S2");
    // The plain face's menu has no 刷新.
    {
        Window plain = open(window);
        std::unique_ptr<QMenu> menu(plain.grid->contextMenu());
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("gridRefreshAction")));
    }
    setSchool(true);
    ModalAnswerer boxes;
    Window w = open(window);
    w.grid->clickCell(rowOf(w.grid, 0, second), 0);
    // Another clerk deletes the first row and adds one: the current record moves up a place.
    const QString key = table == QStringLiteral("受训人员信息") ? QStringLiteral("xh") : QStringLiteral("名称");
    db.exec(QStringLiteral("delete from %1 where %2 = :k").arg(table, key), {{QStringLiteral("k"), jxtest::gridColumn(w.grid, 0).first()}});
    if (table == QStringLiteral("受训人员信息"))
        db.exec(QStringLiteral("insert into 受训人员信息(xh, xm) values('S3', '新人')"));
    else
        db.exec(QStringLiteral("insert into %1(名称) values('丁')").arg(table));
    if (how == QStringLiteral("menu")) {
        std::unique_ptr<QMenu> menu(w.grid->contextMenu());
        auto *refresh = menu->findChild<QAction *>(QStringLiteral("gridRefreshAction"));
        QVERIFY(refresh);
        QCOMPARE(refresh->text(), QStringLiteral("刷新"));
        refresh->trigger();
    } else {
        w.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.w.get()));
        QWidget *target = w.grid;
        if (how == QStringLiteral("F5 box"))
            target = w.w->findChild<QLineEdit *>();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F5);
    }
    QCOMPARE(jxtest::sorted(jxtest::gridColumn(w.grid, 0)).size(), 2);
    QVERIFY(jxtest::gridColumn(w.grid, 0).contains(table == QStringLiteral("受训人员信息") ? QStringLiteral("S3") : QStringLiteral("丁")));
    QVERIFY(!w.grid->dataSet()->eof());
    QCOMPARE(w.grid->cellText(w.grid->dataSet()->currentRow(), 0), second);
    QVERIFY(w.remove->isEnabled());
    // The current record deleted meanwhile: no other row takes its place.
    db.exec(QStringLiteral("delete from %1 where %2 = :k").arg(table, key), {{QStringLiteral("k"), second}});
    w.grid->refresh();
    QCOMPARE(jxtest::gridColumn(w.grid, 0).size(), 1);
    QVERIFY(w.grid->dataSet()->eof());
    QVERIFY(!w.remove->isEnabled());
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestSchoolEdition)
#include "tst_schooledition.moc"
