// The department, vehicle and trainee windows against real databases.
#include "data/datamodule.h"
#include "data/connection.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "support/modal.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/messages.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <thread>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::gridRow;
using jxtest::child;
using jxtest::items;
using jxtest::sorted;
using jxtest::titles;
using jxtest::widths;

// A grid column's cells, sorted.
QStringList sortedColumn(ui::DataGrid *grid, int column) { return sorted(jxtest::gridColumn(grid, column)); }

ui::DataGrid *gridOf(QWidget *w) { return child<ui::DataGrid>(w, "DBGrid1"); }

// The grid row whose cell in `column` shows `text`, or -1.
QStringList column(TestDatabase &db, const QString &sql)
{
    QStringList out;
    for (const QStringList &r : db.rows(sql))
        out << r.value(0);
    out.sort();
    return out;
}

const QString kChanged = QStringLiteral("该记录已被其他用户修改，请刷新后重试");
const QString kDeleted = QStringLiteral("该记录已被其他用户删除，请刷新后重试");

// The warning a window shows when another clerk changed or deleted the row meanwhile.
void checkConflictBox(const jxtest::ModalAnswerer &boxes, QWidget *window, const QString &text)
{
    QCOMPARE(boxes.last().text, text);
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(boxes.last().buttons, QMessageBox::Ok);
    QCOMPARE(boxes.last().parent, window);
}

// The statements that `action` sends through the program's connection.
template <class Action> quint64 statementsOf(Action &&action)
{
    const quint64 before = dm->ADOConnection1->statementCount();
    action();
    return dm->ADOConnection1->statementCount() - before;
}

void pick(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
}

// Triggers that refuse an insert of plate 'BAD' and a delete of plate 'KEEP'.
void refuseSomeVehicles(TestDatabase &db)
{
    if (db.backend() == QLatin1String("sqlite")) {
        db.exec(QStringLiteral("create trigger refuse_insert before insert on 车辆 when new.nj = 'BAD' "
                               "begin select raise(abort, 'vehicle refused'); end"));
        db.exec(QStringLiteral("create trigger refuse_delete before delete on 车辆 when old.nj = 'KEEP' "
                               "begin select raise(abort, 'vehicle kept'); end"));
    } else {
        db.exec(QStringLiteral(
            "create function refuse_vehicle() returns trigger language plpgsql as $$ begin "
            "if tg_op = 'INSERT' and new.nj = 'BAD' then raise exception 'vehicle refused'; end if; "
            "if tg_op = 'DELETE' and old.nj = 'KEEP' then raise exception 'vehicle kept'; end if; "
            "if tg_op = 'DELETE' then return old; end if; return new; end $$"));
        db.exec(QStringLiteral("create trigger refuse_vehicle before insert or delete on 车辆 "
                               "for each row execute function refuse_vehicle()"));
    }
}
} // namespace

class TestRegisters : public QObject {
    Q_OBJECT
private slots:
    void departmentAdd_data() { jxtest::addBackendRows(); }
    void departmentAdd();
    void departmentAddedByTwoAtOnce_data() { jxtest::addBackendRows(); }
    void departmentAddedByTwoAtOnce();
    void departmentDelete_data() { jxtest::addBackendRows(); }
    void departmentDelete();
    void departmentKeyedByName_data() { jxtest::addBackendRows(); }
    void departmentKeyedByName();
    void vehicleAddAndDelete_data() { jxtest::addBackendRows(); }
    void vehicleAddAndDelete();
    void vehicleDeleteTakesTheChosenRow_data() { jxtest::addBackendRows(); }
    void vehicleDeleteTakesTheChosenRow();
    void vehicleFailureShowsList_data() { jxtest::addBackendRows(); }
    void vehicleFailureShowsList();
    void traineeFailureShowsList_data() { jxtest::addBackendRows(); }
    void traineeFailureShowsList();
    void traineeShowing_data() { jxtest::addBackendRows(); }
    void traineeShowing();
    void traineeAdd_data() { jxtest::addBackendRows(); }
    void traineeAdd();
    void traineeRefusals_data() { jxtest::addBackendRows(); }
    void traineeRefusals();
    void traineeDelete_data() { jxtest::addBackendRows(); }
    void traineeDelete();
    void traineeOlderTable_data() { jxtest::addBackendRows(); }
    void traineeOlderTable();
};

void TestRegisters::departmentAdd()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values(' 销售部 '), ('培训部')"));
    TformYX w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *name = child<QLineEdit>(&w, "Edit1");
    auto *add = child<QPushButton>(&w, "b_bc");
    QCOMPARE(w.windowTitle(), QStringLiteral("部门管理"));
    QCOMPARE(name->text(), QStringLiteral("新增测试"));
    // Loaded at creation: every column of 部门 but the hidden key.
    QCOMPARE(titles(grid), QStringList{QStringLiteral("名称")});
    QCOMPARE(grid->model()->rowCount(), 2);

    // A name already there is written back: no second row.
    name->setText(QStringLiteral("培训部"));
    add->click();
    QCOMPARE(db.count(QStringLiteral("部门")), 2);
    QCOMPARE(sortedColumn(grid, 0), sorted({QStringLiteral(" 销售部 "), QStringLiteral("培训部")}));

    // A new name is stored trimmed, quote included; adding it again adds nothing. The add: the
    // transaction's start (and on a server its lock), one look-up for both spellings, the insert,
    // the commit, the list (on PostgreSQL its first page and its count, for the grid).
    name->setText(QStringLiteral("新'部"));
    QCOMPARE(statementsOf([&] { add->click(); }), quint64(backend == QLatin1String("sqlite") ? 5 : 7));
    db.exec(QStringLiteral("delete from 部门 where 名称 = :mc"), {{QStringLiteral("mc"), QStringLiteral("新'部")}});
    name->setText(QStringLiteral("  新'部  "));
    add->click();
    QCOMPARE(column(db, QStringLiteral("select 名称 from 部门")),
             sorted({QStringLiteral(" 销售部 "), QStringLiteral("培训部"), QStringLiteral("新'部")}));
    for (const QString &again : {QStringLiteral("新'部"), QStringLiteral(" 新'部\t")}) {
        name->setText(again);
        add->click();
    }
    QCOMPARE(db.count(QStringLiteral("部门")), 3);
    QCOMPARE(grid->model()->rowCount(), 3);
    // The list is read again on the row written back, and the box names it as stored.
    QCOMPARE(grid->cellText(grid->dataSet()->currentRow(), 0), QStringLiteral("新'部"));
    QCOMPARE(name->text(), QStringLiteral("新'部"));

    // The empty name is a department of its own, once.
    name->clear();
    add->click();
    add->click();
    QCOMPARE(db.count(QStringLiteral("部门")), 4);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 = ''")), QStringLiteral("1"));
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(boxes.count(), 0);

    // A cell click copies the row's name without its blanks.
    grid->clickCell(gridRow(grid, 0, QStringLiteral(" 销售部 ")), 0);
    QCOMPARE(name->text(), QStringLiteral("销售部"));

    // Blanks are spaces and control characters; an ideographic space is part of the name.
    name->setText(QStringLiteral("\t东部\u3000 "));
    add->click();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 = :mc"),
                       {{QStringLiteral("mc"), QStringLiteral("东部\u3000")}}),
             QStringLiteral("1"));
}

// Two clerks add the same new department at once: the other clerk's look-up and insert run while
// this window's add waits for them, and then finds their row. One row, and no error.
void TestRegisters::departmentAddedByTwoAtOnce()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("drop index uq_department_name")); // no key to fall back on
    TformYX w;
    ModalAnswerer boxes;
    w.show();
    QSemaphore looking;
    std::thread otherClerk([&] {
        Connection clerk(QStringLiteral("jxtest-clerk"));
        clerk.setSettings(db.settings());
        clerk.runSerialised(QStringLiteral("部门"), [&] {
            clerk.run(QStringLiteral("select * from 部门 where 名称 = :mc"), {{QStringLiteral("mc"), QStringLiteral("新部")}})
                .finish();
            looking.release();
            QThread::msleep(300);
            clerk.run(QStringLiteral("insert into 部门(名称) values(:mc)"), {{QStringLiteral("mc"), QStringLiteral("新部")}});
        });
    });
    looking.acquire();
    child<QLineEdit>(&w, "Edit1")->setText(QStringLiteral("新部"));
    child<QPushButton>(&w, "b_bc")->click();
    otherClerk.join();
    QCOMPARE(db.rows(QStringLiteral("select 名称 from 部门")), QList<QStringList>{{QStringLiteral("新部")}});
    QCOMPARE(gridOf(&w)->model()->rowCount(), 1);
    QCOMPARE(boxes.count(), 0);
}

void TestRegisters::departmentDelete()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("drop index uq_department_name")); // a database from before the key
    db.exec(QStringLiteral("insert into 部门(名称) values('甲'), ('重复'), ('重复'), ('乙'), ('丙')"));
    TformYX w;
    w.show();
    auto *grid = gridOf(&w);
    auto *del = child<QPushButton>(&w, "b_sc");
    ModalAnswerer boxes;

    // No keeps the row.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("甲")), 0);
    boxes.answer(QMessageBox::No);
    del->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("你确定删除吗？"));
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Question);
    QCOMPARE(boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.last().parent, &w);
    QCOMPARE(db.count(QStringLiteral("部门")), 5);

    // Yes deletes the selected row only, even where another row holds the same name; one statement.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("重复")), 0);
    boxes.answer(QMessageBox::Yes);
    QCOMPARE(statementsOf([&] { del->click(); }), quint64(1));
    const QStringList left = sorted({QStringLiteral("甲"), QStringLiteral("重复"), QStringLiteral("乙"), QStringLiteral("丙")});
    QCOMPARE(column(db, QStringLiteral("select 名称 from 部门")), left);
    QCOMPARE(sortedColumn(grid, 0), left);

    // A row another clerk deleted meanwhile: nothing more is deleted, the window says so, and the
    // row leaves the grid. One they renamed stays, and the grid shows its new name.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("乙")), 0);
    db.exec(QStringLiteral("delete from 部门 where 名称 = '乙'"));
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(boxes.count(), 2);
    checkConflictBox(boxes, &w, kDeleted);
    QCOMPARE(db.count(QStringLiteral("部门")), 3);
    QCOMPARE(sortedColumn(grid, 0), column(db, QStringLiteral("select 名称 from 部门")));
    grid->clickCell(gridRow(grid, 0, QStringLiteral("丙")), 0);
    db.exec(QStringLiteral("update 部门 set 名称 = '丁' where 名称 = '丙'"));
    boxes.answer(QMessageBox::Yes);
    del->click();
    checkConflictBox(boxes, &w, kChanged);
    QCOMPARE(db.count(QStringLiteral("部门")), 3);
    QCOMPARE(sortedColumn(grid, 0), column(db, QStringLiteral("select 名称 from 部门")));
    QVERIFY(gridRow(grid, 0, QStringLiteral("丁")) >= 0);

    // Deleting from an empty list is refused by an error box.
    db.exec(QStringLiteral("delete from 部门"));
    TformYX empty;
    empty.show();
    QCOMPARE(gridOf(&empty)->model()->rowCount(), 0);
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    child<QPushButton>(&empty, "b_sc")->click();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("数据集为空")), qPrintable(boxes.last().text));
    QVERIFY(empty.isVisible());
}

// 部门 keyed by its name, with no hidden row key: rows are found by the key the database reports.
void TestRegisters::departmentKeyedByName()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("drop table 部门"));
    db.exec(QStringLiteral("create table 部门 (名称 varchar(50) primary key)"));
    db.exec(QStringLiteral("insert into 部门(名称) values('甲'), (' 乙 '), ('丙')"));
    TformYX w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *name = child<QLineEdit>(&w, "Edit1");
    auto *add = child<QPushButton>(&w, "b_bc");
    auto *del = child<QPushButton>(&w, "b_sc");
    const QString names = QStringLiteral("select 名称 from 部门");

    // An existing name is written back onto its row, trimmed: the key itself changes.
    name->setText(QStringLiteral(" 乙 "));
    add->click();
    QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    QCOMPARE(column(db, names), sorted({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));

    // The selected row goes; the others keep their places in the grid.
    QStringList shown = jxtest::gridColumn(grid, 0);
    grid->clickCell(int(shown.indexOf(QStringLiteral("乙"))), 0);
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("你确定删除吗？")});
    QCOMPARE(column(db, names), sorted({QStringLiteral("甲"), QStringLiteral("丙")}));
    shown.removeOne(QStringLiteral("乙"));
    QCOMPARE(jxtest::gridColumn(grid, 0), shown);

    // The box names the row that took its place; 乙 added again, once.
    QCOMPARE(name->text(), grid->cellText(grid->dataSet()->currentRow(), 0));
    name->setText(QStringLiteral("乙"));
    add->click();
    add->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(column(db, names), sorted({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
    QCOMPARE(sortedColumn(grid, 0), column(db, names));
}

void TestRegisters::vehicleAddAndDelete()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('一部'), ('二部')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('张三', '123', '男')"));
    TfrmBj w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *dept = child<QComboBox>(&w, "FlatComboBox1");
    auto *coach = child<QComboBox>(&w, "FlatComboBox2");
    auto *type = child<QLineEdit>(&w, "Edit1");
    auto *plate = child<QLineEdit>(&w, "Edit2");
    auto *add = child<QPushButton>(&w, "b_bc");
    auto *del = child<QPushButton>(&w, "b_sc");
    QCOMPARE(w.windowTitle(), QStringLiteral("车辆管理"));
    QCOMPARE(sorted(items(dept)), sorted({QStringLiteral("一部"), QStringLiteral("二部")}));
    QCOMPARE(items(coach), QStringList{QStringLiteral("张三")});
    QCOMPARE(dept->currentText(), QString());
    QCOMPARE(coach->currentText(), QString());
    QCOMPARE(titles(grid), (QStringList{QStringLiteral("部门"), QStringLiteral("教练"), QStringLiteral("车型"),
                                        QStringLiteral("牌照")}));
    QCOMPARE(widths(grid), (QList<int>{120, 120, 80, 80}));

    // Untouched controls register the defaults with an empty department and coach; twice gives two rows.
    add->click();
    add->click();
    const QStringList defaults{QString(), QString(), QStringLiteral("A00001"), QStringLiteral("小型货车")};
    QCOMPARE(db.rows(QStringLiteral("select yx, zy, nj, bj from 车辆")), (QList<QStringList>{defaults, defaults}));
    QCOMPARE(grid->model()->rowCount(), 2);

    // Values go in untrimmed, quotes included; a department not among the items is stored as typed.
    dept->setEditText(QStringLiteral(" 三'部"));
    coach->setEditText(QStringLiteral("李'四 "));
    type->setText(QStringLiteral(" 大'客车 "));
    plate->setText(QStringLiteral("B'1 "));
    add->click();
    QCOMPARE(db.rows(QStringLiteral("select yx, zy, nj, bj from 车辆 where nj <> 'A00001'")),
             (QList<QStringList>{{QStringLiteral(" 三'部"), QStringLiteral("李'四 "), QStringLiteral("B'1 "),
                                  QStringLiteral(" 大'客车 ")}}));
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(boxes.count(), 0);

    // A cell click copies the row, trimmed; a changed control then shows no vehicle: nothing is
    // deleted, and nothing said.
    grid->clickCell(gridRow(grid, 3, QStringLiteral("B'1 ")), 1);
    QCOMPARE(plate->text(), QStringLiteral("B'1"));
    QCOMPARE(type->text(), QStringLiteral("大'客车"));
    QCOMPARE(dept->currentText(), QStringLiteral("三'部"));
    QCOMPARE(coach->currentText(), QStringLiteral("李'四"));
    type->setText(QStringLiteral("大客车"));
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(db.count(QStringLiteral("车辆")), 3);

    // No changes nothing; Yes deletes the clicked vehicle, one of two identical ones.
    grid->clickCell(gridRow(grid, 3, QStringLiteral("A00001")), 0);
    QCOMPARE(plate->text(), QStringLiteral("A00001"));
    QCOMPARE(dept->currentText(), QString());
    boxes.answer(QMessageBox::No);
    del->click();
    QCOMPARE(db.count(QStringLiteral("车辆")), 3);
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(boxes.count(), 3);
    QCOMPARE(boxes.last().text, QStringLiteral("你确定删除吗？"));
    QCOMPARE(boxes.last().parent, &w);
    QCOMPARE(db.rows(QStringLiteral("select yx, zy, nj, bj from 车辆 where nj = 'A00001'")), QList<QStringList>{defaults});
    QCOMPARE(grid->model()->rowCount(), 2);

    // The clicked vehicle with its surrounding blanks (the boxes show it trimmed).
    grid->clickCell(gridRow(grid, 3, QStringLiteral("B'1 ")), 0);
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(db.count(QStringLiteral("车辆")), 1);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->cellText(0, 3), QStringLiteral("A00001"));
}

// 删除 takes exactly one vehicle: the grid's current row while the boxes show it, else the first
// row they show, by its hidden key, in one statement (and the list read again), and only while it
// is as the list shows it.
void TestRegisters::vehicleDeleteTakesTheChosenRow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一部', '张三', 'P1', '轿车'), "
                           "('一部', '张三', 'P1', '轿车'), ('二部', '李四', 'P2', '货车'), ('二部', '李四', 'P3', '货车')"));
    TfrmBj w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *plate = child<QLineEdit>(&w, "Edit2");
    auto *del = child<QPushButton>(&w, "b_sc");
    const QString plates = QStringLiteral("select nj from 车辆 order by nj");
    const auto remove = [&] {
        boxes.answer(QMessageBox::Yes);
        return statementsOf([&] { del->click(); });
    };

    // The clicked one of two identical vehicles: 2 -> 1. The delete and the list read again (on a
    // server its count goes with its first page, in the same round trip).
    grid->clickCell(gridRow(grid, 3, QStringLiteral("P1")), 0);
    QCOMPARE(remove(), quint64(backend == QLatin1String("sqlite") ? 2 : 3));
    QCOMPARE(column(db, plates), (QStringList{"P1", "P2", "P3"}));
    QCOMPARE(sortedColumn(grid, 3), (QStringList{"P1", "P2", "P3"}));

    // Boxes changed to show another vehicle than the current row: the first such row goes.
    grid->clickCell(gridRow(grid, 3, QStringLiteral("P2")), 0);
    plate->setText(QStringLiteral("P3"));
    remove();
    QCOMPARE(column(db, plates), (QStringList{"P1", "P2"}));

    // Changed or deleted by another clerk since the list was read: nothing deleted, the window
    // says so, and the list shows the table as it now is.
    grid->clickCell(gridRow(grid, 3, QStringLiteral("P2")), 0);
    db.exec(QStringLiteral("update 车辆 set zy = '王五' where nj = 'P2'"));
    boxes.clear();
    remove();
    checkConflictBox(boxes, &w, kChanged);
    QCOMPARE(column(db, plates), (QStringList{"P1", "P2"}));
    QVERIFY(gridRow(grid, 1, QStringLiteral("王五")) >= 0);
    grid->clickCell(gridRow(grid, 3, QStringLiteral("P1")), 0);
    db.exec(QStringLiteral("delete from 车辆 where nj = 'P1'"));
    remove();
    checkConflictBox(boxes, &w, kDeleted);
    QCOMPARE(column(db, plates), QStringList{"P2"});
    QCOMPARE(sortedColumn(grid, 3), QStringList{"P2"});
    QCOMPARE(boxes.count(), 4);

    // A database from before the hidden key: one of two identical vehicles still goes alone.
    db.exec(QStringLiteral("drop table 车辆"));
    db.exec(QStringLiteral("create table 车辆 (yx varchar(50), zy varchar(50), nj varchar(50), bj varchar(50))"));
    db.exec(QStringLiteral("insert into 车辆 values('一部', '张三', 'P1', '轿车'), ('一部', '张三', 'P1', '轿车')"));
    TfrmBj older;
    older.show();
    gridOf(&older)->clickCell(0, 0);
    boxes.answer(QMessageBox::Yes);
    child<QPushButton>(&older, "b_sc")->click();
    QCOMPARE(db.count(QStringLiteral("车辆")), 1);
    QCOMPARE(gridOf(&older)->model()->rowCount(), 1);
    QCOMPARE(boxes.count(), 5);
}

// A delete the database refuses: the error box, then the list shows again; nothing is claimed.
void TestRegisters::traineeFailureShowsList()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) values "
                           "('KEEP', '甲', '男', '', '', '', '', ''), ('2', '乙', '男', '', '', '', '', '')"));
    if (db.backend() == QLatin1String("sqlite")) {
        db.exec(QStringLiteral("create trigger refuse_delete before delete on 受训人员信息 when old.xh = 'KEEP' "
                               "begin select raise(abort, 'trainee kept'); end"));
    } else {
        db.exec(QStringLiteral("create function refuse_trainee() returns trigger language plpgsql as $$ begin "
                               "if old.xh = 'KEEP' then raise exception 'trainee kept'; end if; return old; end $$"));
        db.exec(QStringLiteral("create trigger refuse_trainee before delete on 受训人员信息 "
                               "for each row execute function refuse_trainee()"));
    }
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    grid->clickCell(gridRow(grid, 0, QStringLiteral("KEEP")), 0);
    child<QPushButton>(&w, "FlatSpeedButton2")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("trainee kept")), qPrintable(boxes.last().text));
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
}

void TestRegisters::vehicleFailureShowsList()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', 'KEEP', 't')"));
    refuseSomeVehicles(db);
    TfrmBj w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    QCOMPARE(grid->model()->rowCount(), 1);

    // A refused insert: the error box, then the grid shows the table again.
    child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("BAD"));
    child<QPushButton>(&w, "b_bc")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("vehicle refused")), qPrintable(boxes.last().text));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->cellText(0, 3), QStringLiteral("KEEP"));
    QCOMPARE(child<QLineEdit>(&w, "Edit2")->text(), QStringLiteral("BAD"));

    // A refused delete likewise.
    grid->clickCell(0, 0);
    boxes.answer(QMessageBox::Yes);
    child<QPushButton>(&w, "b_sc")->click();
    QCOMPARE(boxes.count(), 3);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("vehicle kept")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("车辆")), 1);
    QCOMPARE(grid->model()->rowCount(), 1);
}

void TestRegisters::traineeShowing()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', '京A1', 't'), ('d', 'c', '京B2', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100'), ('B2', '200')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                           "values('9', '甲', '女', '沪', '京A1', 'C1', '', '')"));
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *vehicles = child<QComboBox>(&w, "FlatComboBox2");
    auto *grades = child<QComboBox>(&w, "FlatComboBox3");
    QCOMPARE(w.windowTitle(), QStringLiteral("新生信息操作"));
    QCOMPARE(child<QPushButton>(&w, "FlatSpeedButton2")->text(), QStringLiteral("删         除"));
    QCOMPARE(child<QComboBox>(&w, "FlatComboBox1")->currentText(), QStringLiteral("男"));
    QCOMPARE(sorted(items(vehicles)), sorted({QStringLiteral("京A1"), QStringLiteral("京B2")}));
    QCOMPARE(sorted(items(grades)), sorted({QStringLiteral("C1"), QStringLiteral("B2")}));
    QCOMPARE(vehicles->currentIndex(), -1);
    QCOMPARE(grades->currentText(), QString());
    QCOMPARE(titles(grid), (QStringList{QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                                        QStringLiteral("籍贯"), QStringLiteral("车牌号"), QStringLiteral("等级")}));
    QCOMPARE(widths(grid), (QList<int>{60, 60, 40, 80, 100, 150}));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->cellText(0, 4), QStringLiteral("京A1"));

    // Every showing starts afresh and reloads the pick lists.
    child<QLineEdit>(&w, "FlatEdit1")->setText(QStringLiteral("x"));
    child<QLineEdit>(&w, "FlatEdit4")->setText(QStringLiteral("138"));
    child<QLineEdit>(&w, "FlatEdit5")->setText(QStringLiteral("1990-01"));
    pick(vehicles, QStringLiteral("京B2"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', '京C3', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('A1', '300')"));
    w.hide();
    w.show();
    QCOMPARE(vehicles->count(), 3);
    QVERIFY(vehicles->findText(QStringLiteral("京C3")) >= 0);
    QVERIFY(grades->findText(QStringLiteral("A1")) >= 0);
    QCOMPARE(vehicles->currentIndex(), -1);
    for (const char *box : {"FlatEdit1", "FlatEdit4", "FlatEdit5"})
        QCOMPARE(child<QLineEdit>(&w, box)->text(), QString());

    // 关闭窗口 closes the window; with no launcher running it (tst_dormitory), nothing else happens.
    child<QPushButton>(&w, "FlatSpeedButton3")->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(boxes.count(), 0);
}

void TestRegisters::traineeAdd()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', '京''A1', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C''1', '100')"));
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *number = child<QLineEdit>(&w, "FlatEdit1");
    auto *name = child<QLineEdit>(&w, "FlatEdit2");
    auto *place = child<QLineEdit>(&w, "FlatEdit3");
    auto *phone = child<QLineEdit>(&w, "FlatEdit4");
    auto *birth = child<QLineEdit>(&w, "FlatEdit5");
    auto *sex = child<QComboBox>(&w, "FlatComboBox1");
    auto *vehicles = child<QComboBox>(&w, "FlatComboBox2");
    auto *grades = child<QComboBox>(&w, "FlatComboBox3");
    auto *add = child<QPushButton>(&w, "FlatSpeedButton1");

    // Trimmed number, name and place, the picked items as they are, 电话 and 出生年月 kept.
    number->setText(QStringLiteral(" 0'1 "));
    name->setText(QStringLiteral(" 王'五 "));
    place->setText(QStringLiteral(" 山'东 "));
    phone->setText(QStringLiteral("138'0 "));
    birth->setText(QStringLiteral("1990-01"));
    pick(sex, QStringLiteral("女"));
    pick(vehicles, QStringLiteral("京'A1"));
    pick(grades, QStringLiteral("C'1"));
    add->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据添加成功,按确定返回")});
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    const QString all = QStringLiteral("select xh, xm, jg, xb, yx, zy, nj, bj, 电话, 出生年月 from 受训人员信息");
    QCOMPARE(db.rows(all), (QList<QStringList>{{QStringLiteral("0'1"), QStringLiteral("王'五"),
                                                 QStringLiteral("山'东"), QStringLiteral("女"),
                                                 QStringLiteral("京'A1"), QStringLiteral("C'1"), QString(),
                                                 QString(), QStringLiteral("138'0 "), QStringLiteral("1990-01")}}));
    // The window is back to its fresh state, the new trainee listed.
    for (QLineEdit *box : {number, name, place, phone, birth})
        QCOMPARE(box->text(), QString());
    QCOMPARE(sex->currentText(), QStringLiteral("男"));
    QCOMPARE(vehicles->currentIndex(), -1);
    QCOMPARE(vehicles->count(), 1);
    QCOMPARE(grades->currentIndex(), -1);
    QCOMPARE(gridOf(&w)->model()->rowCount(), 1);
    QCOMPARE(gridOf(&w)->cellText(0, 1), QStringLiteral("王'五"));

    // Nothing chosen: empty vehicle and grade, "男", "未输入" for an empty place, empty 电话/出生年月;
    // a place of blanks only is stored empty.
    struct Case { QString number, place, stored; };
    const Case cases[] = {{QStringLiteral("02"), QString(), QStringLiteral("未输入")},
                          {QStringLiteral("03"), QStringLiteral("   "), QString()}};
    for (const Case &c : cases) {
        number->setText(c.number);
        place->setText(c.place);
        add->click();
        QCOMPARE(db.rows(QStringLiteral("select jg, xb, yx, zy, 电话, 出生年月 from 受训人员信息 where xh = :xh"),
                         {{QStringLiteral("xh"), c.number}}),
                 (QList<QStringList>{{c.stored, QStringLiteral("男"), QString(), QString(), QString(), QString()}}));
    }
    QCOMPARE(boxes.count(), 3);
}

void TestRegisters::traineeRefusals()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *number = child<QLineEdit>(&w, "FlatEdit1");
    auto *name = child<QLineEdit>(&w, "FlatEdit2");
    auto *phone = child<QLineEdit>(&w, "FlatEdit4");
    auto *sex = child<QComboBox>(&w, "FlatComboBox1");
    auto *add = child<QPushButton>(&w, "FlatSpeedButton1");

    // An empty box is refused after the duplicate check.
    name->setText(QStringLiteral("甲"));
    add->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("必须输入数据，请重新输入")});
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 0);
    QCOMPARE(name->text(), QStringLiteral("甲"));

    // Blanks only pass the empty test and are stored as the empty number.
    number->setText(QStringLiteral("   "));
    add->click();
    QCOMPARE(db.rows(QStringLiteral("select xh, xm from 受训人员信息")),
             (QList<QStringList>{{QString(), QStringLiteral("甲")}}));

    // Refused as duplicates, with the number between the quotes; what was typed stays.
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                           "values('0''7', '乙', '男', '', '', '', '', '')"));
    struct Case { QString typed, shown; };
    const Case cases[] = {{QStringLiteral("  "), QString()},
                          {QString(), QString()}, // the empty number is stored: the duplicate message wins
                          {QStringLiteral(" 0'7 "), QStringLiteral("0'7")}};
    for (const Case &c : cases) {
        boxes.clear();
        number->setText(c.typed);
        name->setText(QStringLiteral("丙"));
        phone->setText(QStringLiteral("139"));
        pick(sex, QStringLiteral("女"));
        add->click();
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("错误，编号为：'") + c.shown + QStringLiteral("'的记录已经存在！请重新录入！")});
        QCOMPARE(number->text(), c.typed);
        QCOMPARE(name->text(), QStringLiteral("丙"));
        QCOMPARE(phone->text(), QStringLiteral("139"));
        QCOMPARE(sex->currentText(), QStringLiteral("女"));
    }
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
}

void TestRegisters::traineeDelete()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    auto *grid = gridOf(&w);
    auto *del = child<QPushButton>(&w, "FlatSpeedButton2");
    QCOMPARE(del->toolTip(), QStringLiteral("选中要删除的记录,点击删除"));

    // An empty list: nothing is run and no success is claimed.
    del->click();
    QCOMPARE(boxes.count(), 0);

    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) values "
                           "('1''1', '甲', '男', '', '', '', '', ''), ('2', '乙', '男', '', '', '', '', ''), "
                           "('3', '丁', '女', '', '', '', '', '')"));
    db.exec(QStringLiteral("insert into zs(sslh, ssh, xh) values('A', '101', '1''1'), ('A', '101', '3')"));
    w.hide();
    w.show();
    QCOMPARE(grid->model()->rowCount(), 3);

    // The selected trainee goes without a question, the room allocation with it.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("1'1")), 3);
    child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("typed"));
    // The transaction (begin, the trainee, the allocation, commit), and on the embedded database
    // the first write also asks for the table's key, once. With nothing else written since the
    // showing, the list lets the row go in place and the pick lists stay, on every backend.
    const bool embedded = backend == QLatin1String("sqlite");
    QCOMPARE(statementsOf([&] { del->click(); }), quint64(embedded ? 1 + 4 : 4));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("删除成功")});
    QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
    QCOMPARE(boxes.last().icon, QMessageBox::Information);
    QCOMPARE(boxes.last().parent, &w);
    QCOMPARE(db.rows(QStringLiteral("select xh from 受训人员信息 order by xh")),
             (QList<QStringList>{{QStringLiteral("2")}, {QStringLiteral("3")}}));
    QCOMPARE(db.rows(QStringLiteral("select xh from zs")), QList<QStringList>{{QStringLiteral("3")}});
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(child<QLineEdit>(&w, "FlatEdit2")->text(), QString());
    grid->clickCell(gridRow(grid, 0, QStringLiteral("3")), 0);
    QCOMPARE(statementsOf([&] { del->click(); }), quint64(4));
    QCOMPARE(db.rows(QStringLiteral("select xh from 受训人员信息")), QList<QStringList>{{QStringLiteral("2")}});
    QCOMPARE(db.count(QStringLiteral("zs")), 0);

    // Renamed by another clerk since the list was read: neither the trainee nor the room goes, the
    // window says so, and the grid shows the new name.
    db.exec(QStringLiteral("insert into zs(sslh, ssh, xh) values('A', '102', '2')"));
    db.exec(QStringLiteral("update 受训人员信息 set xm = '丙' where xh = '2'"));
    boxes.clear();
    del->click();
    checkConflictBox(boxes, &w, kChanged);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 1);
    QCOMPARE(db.count(QStringLiteral("zs")), 1);
    QCOMPARE(grid->cellText(0, 1), QStringLiteral("丙"));
    // Deleted by them: the window says so and the row leaves the grid.
    db.exec(QStringLiteral("delete from 受训人员信息 where xh = '2'"));
    del->click();
    checkConflictBox(boxes, &w, kDeleted);
    QCOMPARE(grid->model()->rowCount(), 0);
}

void TestRegisters::traineeOlderTable()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    // A table made before the school's records, which refer to the trainees.
    db.exec(QStringLiteral("drop table 考试记录"));
    db.exec(QStringLiteral("drop table 学时记录"));
    db.exec(QStringLiteral("drop table 学员资料"));
    db.exec(QStringLiteral("drop table 学员账目"));
    db.exec(QStringLiteral("drop table 受训人员信息"));
    db.exec(QStringLiteral("create table 受训人员信息 (xh varchar(20) not null primary key, xm varchar(50), "
                           "xb varchar(50), jg varchar(50), yx varchar(50), zy varchar(50), nj varchar(50), "
                           "bj varchar(50))"));
    Txsxxll w;
    ModalAnswerer boxes;
    w.show();
    child<QLineEdit>(&w, "FlatEdit1")->setText(QStringLiteral("5"));
    child<QLineEdit>(&w, "FlatEdit4")->setText(QStringLiteral("138"));
    child<QLineEdit>(&w, "FlatEdit5")->setText(QStringLiteral("1990-01"));
    child<QPushButton>(&w, "FlatSpeedButton1")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据添加成功,按确定返回")});
    QCOMPARE(db.rows(QStringLiteral("select * from 受训人员信息")),
             (QList<QStringList>{{QStringLiteral("5"), QString(), QStringLiteral("男"), QStringLiteral("未输入"),
                                  QString(), QString(), QString(), QString()}}));
}

QTEST_MAIN(TestRegisters)
#include "tst_registers.moc"
