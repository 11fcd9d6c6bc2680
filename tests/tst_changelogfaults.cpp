// The change log's undo under pressure: an entry is undone once (twice pressed, or by two clients
// at once), 恢复 and 撤销修改 keep the rules of the school's windows, a key the database numbered
// is never given to another row (on a new database and on one upgraded from before that rule), and
// a statement writing many rows logs each of them.
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "data/table.h"
#include "forms/dormitory/Unit4.h"
#include "forms/shell/UnitLog.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
const QString kUser = QStringLiteral("张三");
const QString kStation = QStringLiteral("前台1");
// Positions in the log window's grid, counted from 0. They follow the window's column order, so a
// column put in ahead of the undone column moves that number.
const int kTableColumn = 4, kActionColumn = 5, kUndoneColumn = 9;

// Dates are reckoned from today, so the sessions stay in the past and the bookings ahead whenever
// the tests run. Run on 2024-05-11, day(-10) gives "2024-05-01".
QString day(int fromToday) { return QDate::currentDate().addDays(fromToday).toString(QStringLiteral("yyyy-MM-dd")); }

// Writes through a table object on the program's connection, as the table editors do: logged.
struct Writer {
    // The connection is taken from dm when the Writer is built, so the test's database has to be
    // set up before it, and the log started if the writes are to carry a user and station.
    Table t;
    explicit Writer(const QString &table) : t(dm->ADOConnection1)
    {
        t.setTableName(table);
        t.open();
    }
    // One append and one post make one new row. The map hands out its columns sorted by name, not
    // in the order the caller wrote them, and a column left out of it is not set.
    void add(const QVariantMap &values)
    {
        t.append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t.setFieldValue(it.key(), it.value());
        t.post();
    }
    // Goes to the row whose `column` holds `value`.
    void find(const QString &column, const QString &value)
    {
        // The loop has no body. The end is tested before the field is read, so no value is asked
        // for past the last row, and the first of several matching rows is taken.
        for (t.first(); !t.eof() && t.asText(column) != value; t.next()) {
        }
        QVERIFY2(!t.eof(), qPrintable(value));
    }
    // `column` and `value` choose the row before it is edited, so `values` may change that same
    // column, as the renames from 乙 to 丙 do.
    void change(const QString &column, const QString &value, const QVariantMap &values)
    {
        find(column, value);
        t.edit();
        for (auto it = values.begin(); it != values.end(); ++it)
            t.setFieldValue(it.key(), it.value());
        t.post();
    }
    void remove(const QString &column, const QString &value)
    {
        find(column, value);
        t.deleteCurrent();
    }
};

// The newest entry with this action, whichever table it belongs to, so it must be read before
// another write of that action. With no such entry the maximum is NULL, which is no number and
// comes out as 0.
qint64 lastEntry(TestDatabase &db, const QString &action)
{
    return db.scalar(QStringLiteral("select max(id) from change_log where action = :a"), {{QStringLiteral("a"), action}})
        .toLongLong();
}

// Drives the real log window as a clerk would: search, click the entry's row, press a button, read
// the message. Entries are named by their id, because a row number shifts as new entries come in.
struct LogWindow {
    TchangeLog w;
    LogWindow() { w.show(); }
    ui::DataGrid *grid() { return w.LogGrid; }
    // The grid's row of entry `id`.
    int rowOf(qint64 id)
    {
        // The search is pressed on each call so that the grid shows what was logged or undone
        // since the last look; without it, undone() would read a stale cell.
        w.SearchButton->click();
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->cellText(r, 0) == QString::number(id))
                return r;
        // No row in the grid has this id in column 0. press() tests for this value before it
        // clicks.
        return -1;
    }
    // Returns the message box this press brought up. An entry that is not listed, or a button that
    // shows nothing, gives a default SeenBox, which carries no message text.
    jxtest::SeenBox press(ModalAnswerer &boxes, qint64 id, QPushButton *button)
    {
        const int row = rowOf(id);
        if (row < 0)
            return {};
        grid()->clickCell(row, 0);
        // The count tells a new box from an old one: last() alone would hand back the box of an
        // earlier press when this one showed nothing, and a check could pass on it.
        const int before = boxes.count();
        button->click();
        return boxes.count() > before ? boxes.last() : jxtest::SeenBox{};
    }
    QString undone(qint64 id) { return grid()->cellText(rowOf(id), kUndoneColumn); }
};

// Written straight to the database rather than through a Writer, for rows a test needs in place
// but does not want to undo.
void addTrainee(TestDatabase &db, const QString &number)
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, '学员', 'X')"), {{QStringLiteral("x"), number}});
}
} // namespace

// Qt Test runs each private slot as a test. Where a slot of the same name ending in _data exists,
// it runs first, and the test is repeated for each row it adds, with QFETCH reading that row's
// values.
class TestChangeLogFaults : public QObject {
    Q_OBJECT
private slots:
    void entryUndoneOnce_data() { jxtest::addBackendRows(); }
    void entryUndoneOnce();
    void twoClientsRestoreAtOnce_data() { jxtest::addBackendRows(); }
    void twoClientsRestoreAtOnce();
    void undoKeepsTheWindowsRules_data();
    void undoKeepsTheWindowsRules();
    void deletedKeysAreNotReused_data() { jxtest::addBackendRows(); }
    void deletedKeysAreNotReused();
    // Has no data slot and so runs once: it builds an embedded database file of its own instead of
    // taking a backend.
    void upgradeStopsKeyReuse();
    void manyRowsOneStatementAllLogged_data() { jxtest::addBackendRows(true); }
    void manyRowsOneStatementAllLogged();
};

// 恢复 pressed again on a delete already put back, and 撤销修改 again on an update already taken
// back, are refused as such; the log's grid shows the entries as undone.
void TestChangeLogFaults::entryUndoneOnce()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    // Has to exist before a button is pressed, since click() does not return while a modal message
    // box it opened is still waiting for an answer.
    ModalAnswerer boxes;
    {
        // Leaves two inserts, one update and one delete in the log. The block ends the Writer
        // before the log window starts undoing its changes.
        Writer coaches(QStringLiteral("教练"));
        coaches.add({{"名称", "甲"}, {"电话", "1"}});
        coaches.add({{"名称", "乙"}, {"电话", "2"}});
        coaches.change(QStringLiteral("名称"), QStringLiteral("乙"), {{"名称", "丙"}});
        coaches.remove(QStringLiteral("名称"), QStringLiteral("甲"));
    }
    // Both ids are read before anything is undone, because an undo is logged as well and its entry
    // could then be the newest of that action.
    const qint64 deleted = lastEntry(db, changelog::kDelete);
    const qint64 updated = lastEntry(db, changelog::kUpdate);
    LogWindow log;
    QCOMPARE(log.undone(deleted), QString());
    QCOMPARE(log.undone(updated), QString());

    jxtest::SeenBox box = log.press(boxes, deleted, log.w.RestoreButton);
    QCOMPARE(box.icon, QMessageBox::Information);
    box = log.press(boxes, updated, log.w.UndoButton);
    QCOMPARE(box.icon, QMessageBox::Information);
    // Ordered by key, 甲 comes first only if it got its old key back; put back under a fresh key it
    // would follow 乙. The second row shows that the rename to 丙 is reversed while the phone is
    // untouched.
    const QList<QStringList> rows{{"甲", "1"}, {"乙", "2"}};
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话 from 教练 order by jx_rowid")), rows);
    // Counted after both undos, so their own entries are included and the second presses have to
    // leave exactly this number.
    const int entries = db.count(QStringLiteral("change_log"));
    QVERIFY2(log.undone(deleted).contains(QStringLiteral("已恢复")), qPrintable(log.undone(deleted)));
    QVERIFY2(log.undone(updated).contains(QStringLiteral("已撤销")), qPrintable(log.undone(updated)));
    QVERIFY2(log.undone(deleted).contains(kUser), qPrintable(log.undone(deleted)));

    // Pressed again: refused, nothing written or logged.
    box = log.press(boxes, deleted, log.w.RestoreButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("已恢复过")), qPrintable(box.text));
    box = log.press(boxes, updated, log.w.UndoButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("已撤销过")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话 from 教练 order by jx_rowid")), rows);
    QCOMPARE(db.count(QStringLiteral("change_log")), entries);

    // Deleted again: that is a new entry, which can be restored once in its turn.
    {
        Writer coaches(QStringLiteral("教练"));
        coaches.remove(QStringLiteral("名称"), QStringLiteral("甲"));
    }
    const qint64 again = lastEntry(db, changelog::kDelete);
    QVERIFY(again != deleted);
    // The first delete's entry stays used up although 甲 is missing again. What counts is whether
    // the entry was undone, not whether its row is there at the moment.
    QCOMPARE(log.press(boxes, deleted, log.w.RestoreButton).icon, QMessageBox::Warning);
    QCOMPARE(log.press(boxes, again, log.w.RestoreButton).icon, QMessageBox::Information);
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话 from 教练 order by jx_rowid")), rows);
}

// Two clients press 恢复 on the same delete at the same moment: one puts the row back, the other
// is refused (or, on the embedded database, told it is busy); never two rows.
void TestChangeLogFaults::twoClientsRestoreAtOnce()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    // Each round is a race of its own, over a new coach (教练0 to 教练3) and a new delete entry, so
    // the counts below start from nothing every time.
    for (int round = 0; round < 4; ++round) {
        const QString name = QStringLiteral("教练%1").arg(round);
        {
            Writer coaches(QStringLiteral("教练"));
            coaches.add({{"名称", name}});
            coaches.remove(QStringLiteral("名称"), name);
        }
        const qint64 id = lastEntry(db, changelog::kDelete);
        // `ready` counts the clients that have connected and `go` holds them back, so that both
        // reach the restore together and connecting time does not decide the race.
        QSemaphore ready, go;
        // Both threads add to this counter, hence the atomic. Each client writes to its own list
        // in refusals, and the lists are read after both threads have ended, so they need no lock.
        std::atomic<int> restored{0};
        QStringList refusals[2];
        QThread *clients[2];
        for (int i = 0; i < 2; ++i) {
            // `i` is copied because the loop changes it while the thread runs. The rest is held by
            // reference, which holds good because both threads are waited for before the round's
            // variables go.
            clients[i] = QThread::create([&, i] {
                // Opened inside the thread, because Qt allows a database connection to be used
                // only in the thread that made it. The number in the name keeps the two clients'
                // connections apart.
                Connection c(QStringLiteral("tst_clf_client%1").arg(i));
                c.setSettings(db.settings());
                try {
                    changelog::start(c, QStringLiteral("client%1").arg(i), kStation);
                    c.run(QStringLiteral("select count(*) from change_log_undo")); // connected before the start
                } catch (const DbError &e) {
                    refusals[i] << e.message();
                }
                // Released even when connecting failed: the main thread waits for two releases and
                // would otherwise hang instead of reporting the message kept in refusals.
                ready.release();
                go.acquire();
                try {
                    changelog::restoreDeleted(c, id);
                    // Reached only if the restore did not throw, so the counter holds the number
                    // of successful restores.
                    ++restored;
                } catch (const DbError &e) {
                    refusals[i] << e.message();
                }
                c.close();
            });
            clients[i]->start();
        }
        ready.acquire(2);
        go.release(2);
        for (QThread *t : clients) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        // A 2 here would mean that both clients believed they had put the row back; a 0 would mean
        // that they blocked each other.
        QCOMPARE(restored.load(), 1);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from 教练 where 名称 = :n"), {{QStringLiteral("n"), name}}),
                 QStringLiteral("1"));
        const QString said = (refusals[0] + refusals[1]).join(QLatin1Char('\n'));
        // SQLite lets one connection write at a time, so the loser may fail on the lock before it
        // can see that the entry is undone. The other backends have to give the proper refusal.
        if (backend == QLatin1String("sqlite"))
            QVERIFY2(said.contains(QStringLiteral("已恢复过")) || said.contains(QStringLiteral("locked"))
                         || said.contains(QStringLiteral("忙")),
                     qPrintable(said));
        else
            QVERIFY2(said.contains(QStringLiteral("已恢复过")), qPrintable(said));
        // One mark for the entry: the loser's attempt left none of its own behind.
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_log_undo where entry_id = :i"),
                           {{QStringLiteral("i"), id}}),
                 QStringLiteral("1"));
    }
}

void TestChangeLogFaults::undoKeepsTheWindowsRules_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("restore"); // 恢复 a delete; otherwise 撤销修改 of an update
    QTest::addColumn<QString>("says");
    for (const QString &b : jxtest::backends()) {
        // Starts a row named after backend and case and fills in the backend, so that each case
        // below adds just its table, the kind of undo and the expected words.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(b, QString::fromUtf8(name)))) << b;
        };
        // The deleted session ran 08:00–10:00 and the trainee has since been given 09:00–11:00
        // that day, so restoring it would double-book the hour from 09:00 to 10:00.
        row("restored session overlaps one entered since")
            << QStringLiteral("学时记录") << true << QStringLiteral("“学号”：学员 S1 在 %1 09:00–11:00 已有学时记录，时间重叠").arg(day(-10));
        // The session was moved from 08:00–10:00 to 13:00–15:00, and another trainee then took the
        // coach at 08:30–09:30. Moving it back clashes for the coach alone, so the message names
        // the coach and not the trainee.
        row("undone session overlaps one entered since")
            << QStringLiteral("学时记录") << false << QStringLiteral("“教练”：教练 张教练 在 %1 08:30–09:30 已有学时记录，时间重叠").arg(day(-10));
        // The booking for day 7 was deleted and one for day 14 made. Restored, the earlier one
        // would still be pending when the later one falls due, so the message speaks of the later
        // date.
        row("restored booking beside a booking made since")
            << QStringLiteral("考试记录") << true
            << QStringLiteral("“考试日期”：这样改后，%1 的科目一不再符合规则（科目一已有 %2 的待考预约").arg(day(14), day(7));
        row("undone plate no longer registered")
            << QStringLiteral("车辆年检保险") << false << QStringLiteral("“车牌”：车辆信息中没有牌照“京A1”");
        // The session names the coach by the new name, so taking the rename back would leave it
        // pointing at a name that is gone.
        row("undone coach rename that sessions name since")
            << QStringLiteral("教练") << false << QStringLiteral("该教练“李教练”有 1 条学时记录，不能改名");
    }
}

// 恢复 and 撤销修改 refuse what the window owning the table refuses, naming the rule (a coach's
// rename that the database refuses is told as the coach window tells it); nothing is written or
// logged then. Without the later row in the way, the same undo goes through.
void TestChangeLogFaults::undoKeepsTheWindowsRules()
{
    QFETCH(QString, backend);
    QFETCH(QString, table);
    QFETCH(bool, restore);
    QFETCH(QString, says);
    TestDatabase db(backend);
    // Trainees, a coach and two plates for the cases to refer to, put in before the log starts, so
    // that the changes under test are the ones that matter in it.
    addTrainee(db, QStringLiteral("S1"));
    addTrainee(db, QStringLiteral("S2"));
    db.exec(QStringLiteral("insert into 教练(名称) values('张教练')"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('', '', '京A1', '')"));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('', '', '京A2', '')"));
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    // The change to undo, then what a clerk entered since (the second step, kept apart to see the
    // undo pass without it).
    std::function<void()> since;
    {
        Writer w(table);
        if (table == QStringLiteral("学时记录")) {
            const QVariantMap session{{"学号", "S1"}, {"教练", "张教练"}, {"车牌", ""}, {"日期", day(-10)},
                                      {"开始", "08:00"}, {"结束", "10:00"}, {"阶段", "第一阶段"}, {"分钟", 120}};
            w.add(session);
            if (restore) {
                w.remove(QStringLiteral("开始"), QStringLiteral("08:00"));
                since = [] {
                    Writer(QStringLiteral("学时记录")).add({{"学号", "S1"}, {"教练", "张教练"}, {"车牌", ""}, {"日期", day(-10)},
                                                          {"开始", "09:00"}, {"结束", "11:00"}, {"阶段", "第一阶段"}, {"分钟", 120}});
                };
            } else {
                // The new times are again two hours apart, so the 120 minutes still fit and the
                // old start and end are all the undo has to bring back.
                w.change(QStringLiteral("开始"), QStringLiteral("08:00"), {{"开始", "13:00"}, {"结束", "15:00"}});
                since = [] {
                    Writer(QStringLiteral("学时记录")).add({{"学号", "S2"}, {"教练", "张教练"}, {"车牌", ""}, {"日期", day(-10)},
                                                          {"开始", "08:30"}, {"结束", "09:30"}, {"阶段", "第一阶段"}, {"分钟", 60}});
                };
            }
        } else if (table == QStringLiteral("考试记录")) {
            w.add({{"学号", "S1"}, {"科目", "科目一"}, {"考试日期", day(7)}, {"结果", "待考"}});
            w.remove(QStringLiteral("考试日期"), day(7));
            since = [] {
                Writer(QStringLiteral("考试记录")).add({{"学号", "S1"}, {"科目", "科目一"}, {"考试日期", day(14)}, {"结果", "待考"}});
            };
        } else if (table == QStringLiteral("教练")) {
            w.change(QStringLiteral("名称"), QStringLiteral("张教练"), {{"名称", "李教练"}});
            since = [&db] {
                db.exec(QStringLiteral("insert into 学时记录(学号, 教练, 日期, 开始, 结束, 阶段, 分钟) "
                                       "values('S1', '李教练', :d, '08:00', '09:00', '第一阶段', 60)"),
                        {{QStringLiteral("d"), day(-3)}});
            };
        } else {
            w.add({{"车牌", "京A1"}, {"年检到期", day(100)}});
            w.change(QStringLiteral("车牌"), QStringLiteral("京A1"), {{"车牌", "京A2"}});
            since = [&db] { db.exec(QStringLiteral("delete from 车辆 where nj = '京A1'")); };
        }
    }
    // Run once the Writer above is gone. The later step adds no logged entry of the action looked
    // up next, so lastEntry still finds the change to undo.
    since();
    const qint64 id = lastEntry(db, restore ? changelog::kDelete : changelog::kUpdate);
    // Sorted by the first three columns so that the two readings can be compared as lists; without
    // an order the database may return the same rows differently.
    const QString rowsSql = QStringLiteral("select * from %1 order by 1, 2, 3").arg(dm->ADOConnection1->quoteIdentifier(table));
    const QList<QStringList> before = db.rows(rowsSql);
    const int entries = db.count(QStringLiteral("change_log"));

    ModalAnswerer boxes;
    LogWindow log;
    const jxtest::SeenBox box = log.press(boxes, id, restore ? log.w.RestoreButton : log.w.UndoButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(says), qPrintable(box.text));
    QCOMPARE(db.rows(rowsSql), before);
    QCOMPARE(db.count(QStringLiteral("change_log")), entries);
    // A refusal must not mark the entry as undone, or the second press further down would be
    // turned away as a repeat.
    QCOMPARE(log.undone(id), QString());

    // The row entered since taken away again (unlogged, as another program would): the undo passes.
    if (table == QStringLiteral("学时记录"))
        db.exec(QStringLiteral("delete from 学时记录 where 开始 in ('09:00', '08:30')"));
    else if (table == QStringLiteral("考试记录"))
        db.exec(QStringLiteral("delete from 考试记录"));
    else if (table == QStringLiteral("教练"))
        db.exec(QStringLiteral("delete from 学时记录"));
    else
        db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('', '', '京A1', '')"));
    QCOMPARE(log.press(boxes, id, restore ? log.w.RestoreButton : log.w.UndoButton).icon, QMessageBox::Information);
    // One more than before: the undo is logged itself, while the clearing statements just above go
    // past the log.
    QCOMPARE(db.count(QStringLiteral("change_log")), entries + 1);
}

// A deleted row's key is not given to the next row, so that the log's keys name one row each; the
// grades table (numbered id) and the hidden row keys alike.
void TestChangeLogFaults::deletedKeysAreNotReused()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    for (const auto &[table, column, key] : {std::tuple{"教练", "名称", "jx_rowid"}, std::tuple{"成绩", "名称", "id"}}) {
        const QString t = QString::fromUtf8(table), col = QString::fromUtf8(column), k = QString::fromUtf8(key);
        Writer w(t);
        w.add({{col, "甲"}});
        w.add({{col, "乙"}});
        w.remove(col, QStringLiteral("乙")); // the highest key
        w.add({{col, "丙"}});
        const QString sql = QStringLiteral("select %1 from %2 where %3 = :n").arg(k, dm->ADOConnection1->quoteIdentifier(t), col);
        const qint64 first = db.scalar(sql, {{QStringLiteral("n"), QStringLiteral("甲")}}).toLongLong();
        const qint64 third = db.scalar(sql, {{QStringLiteral("n"), QStringLiteral("丙")}}).toLongLong();
        // With keys 1 for 甲 and 2 for the deleted 乙, 丙 must get at least 3, and 3 > 1 + 1 holds.
        // Had it been given 2 again, 2 > 2 would fail.
        QVERIFY2(third > first + 1, qPrintable(QStringLiteral("%1: %2 after %3").arg(t).arg(third).arg(first)));
        // In the log, each key names one row.
        const QList<QStringList> keys = db.rows(QStringLiteral("select row_key, count(distinct coalesce(new_values, old_values)) "
                                                               "from change_log where table_name = :t and action <> 'update' "
                                                               "group by row_key"),
                                                {{QStringLiteral("t"), t}});
        // Four entries under three keys, as the insert and the delete of 乙 share one. The coalesce
        // takes the new values of an insert and the old values of a delete, which are the same for
        // 乙. If 丙 had its key, that group would hold two different rows.
        QCOMPARE(keys.size(), 3);
        for (const QStringList &r : keys)
            QVERIFY2(r[1] == QLatin1String("1"), qPrintable(r.join(QLatin1Char(' '))));
    }
}

// An embedded database made before the numbered keys were AUTOINCREMENT: "jiaxiao-setup upgrade"
// rebuilds those tables, keeping rows, keys, indexes, references and triggers, and numbers on
// above every key held or logged as deleted. Running it again changes nothing.
void TestChangeLogFaults::upgradeStopsKeyReuse()
{
    QTemporaryDir dir;
    QFile script(schema::scriptPath(Dialect::SQLite));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QString old = QString::fromUtf8(script.readAll());
    // Guards the test itself: if the script no longer had this word, the removal below would
    // change nothing and no old database would be made.
    QVERIFY(old.contains(QStringLiteral("AUTOINCREMENT")));
    old.remove(QRegularExpression(QStringLiteral(R"(\s+AUTOINCREMENT\b)")));
    // The undo table is cut out up to its first semicolon, so that the upgrade has to add it.
    old.remove(QRegularExpression(QStringLiteral(R"(CREATE TABLE change_log_undo \([^;]*\);)")));
    const QString oldScript = dir.filePath(QStringLiteral("old.sql"));
    QFile out(oldScript);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(old.toUtf8());
    out.close();
    const QString file = dir.filePath(QStringLiteral("驾校.db"));
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    {
        // SQLite accepts an empty file as a new database. The temporary QFile closes it again at
        // the end of the statement.
        QFile(file).open(QIODevice::WriteOnly);
        Connection c(QStringLiteral("tst_clf_old"));
        c.setSettings(s);
        schema::createTables(c, oldScript);
        // Shows that the database really is in the old state before the upgrade; otherwise the
        // empty list expected afterwards would prove nothing.
        const QStringList reusing = schema::tablesReusingKeys(c);
        for (const char *table : {"教练", "成绩", "学时记录", "change_log", "login_failure"})
            QVERIFY2(reusing.contains(QString::fromUtf8(table)), table);
        for (const char *name : {"甲", "乙", "丙"})
            c.run(QStringLiteral("insert into 教练(名称) values(:n)"), {{QStringLiteral("n"), QString::fromUtf8(name)}});
        // 丙 held the highest key, 3, which a table without AUTOINCREMENT would hand out next. This
        // connection has not started the log, so the entry written below is the one trace of a
        // deleted coach.
        c.run(QStringLiteral("delete from 教练 where 名称 = '丙'"));
        // A coach deleted long ago, as the log remembers it.
        c.run(QStringLiteral("insert into change_log(table_name, row_key, action, old_values) "
                             "values('教练', '{\"jx_rowid\":\"7\"}', 'delete', '{}')"));
        c.run(QStringLiteral("insert into 部门(名称) values('一部')"));
        c.run(QStringLiteral("insert into 受训人员信息(xh) values('S1')"));
        c.run(QStringLiteral("insert into 学时记录(学号, 教练, 日期, 开始, 结束, 阶段) values('S1', '甲', '2024-05-01', '08:00', "
                             "'09:00', '第一阶段')"));
        // A trigger of the office's own on a table that is rebuilt.
        c.run(QStringLiteral("create trigger jx_test_coach after insert on 教练 begin "
                             "update 教练 set 电话 = 'set' where jx_rowid = new.jx_rowid; end"));
        // Closed so that the setup program has the file to itself while it rebuilds the tables.
        c.close();
    }
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile ini(config);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[sql]\nserver = %1\n").arg(file).toUtf8());
    ini.close();
    const QStringList upgrade{QStringLiteral("--config"), config, QStringLiteral("upgrade")};
    jxtest::SetupRun r = jxtest::runSetup(upgrade);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out));
    QVERIFY2(r.out.contains(QStringLiteral("教练: keys of deleted rows no longer reused\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("change_log_undo: added\n")), qPrintable(r.out));

    Connection c(QStringLiteral("tst_clf_upgraded"));
    c.setSettings(s);
    // The same question as before the upgrade now has to find no table at all.
    QVERIFY(schema::tablesReusingKeys(c).isEmpty());
    const auto rows = [&](const QString &sql) {
        QList<QStringList> found;
        QSqlQuery q = c.run(sql);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            found << row;
        }
        return found;
    };
    QCOMPARE(rows(QStringLiteral("select jx_rowid, 名称 from 教练 order by jx_rowid")),
             (QList<QStringList>{{"1", "甲"}, {"2", "乙"}}));
    c.run(QStringLiteral("insert into 教练(名称) values('丁')"));
    // The highest key held is 2 and the highest logged as deleted is 7, so the next is 8. The
    // phone "set" comes from the office's trigger, which therefore survived the rebuild.
    QCOMPARE(rows(QStringLiteral("select jx_rowid, 电话 from 教练 where 名称 = '丁'")), (QList<QStringList>{{"8", "set"}}));
    c.run(QStringLiteral("insert into 学时记录(学号, 教练, 日期, 开始, 结束, 阶段) values('S1', '甲', '2024-05-02', '08:00', "
                         "'09:00', '第一阶段')"));
    // No deleted session was logged, so this table simply counts on from its one row: 1, then 2.
    QCOMPARE(rows(QStringLiteral("select jx_rowid from 学时记录 order by jx_rowid")), (QList<QStringList>{{"1"}, {"2"}}));
    // The unique name, the reference to the trainee and the indexes are still there.
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("insert into 部门(名称) values('一部')")));
    // The hours do not touch those of the session already entered that day, and the coach exists;
    // the unknown trainee S9 is what has to be refused.
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("insert into 学时记录(学号, 教练, 日期, 开始, 结束, 阶段) "
                                                           "values('S9', '甲', '2024-05-01', '10:00', '11:00', '第一阶段')")));
    // The school's trigger on the rebuilt coaches still sees the rebuilt sessions.
    QVERIFY_THROWS_EXCEPTION(DbError, c.run(QStringLiteral("delete from 教练 where 名称 = '甲'")));
    for (const char *index : {"uq_department_name", "ix_session_trainee", "ix_session_date", "ix_exam_result"})
        QVERIFY2(schema::indexExists(c, QString(), QString::fromUtf8(index)), index);
    // SQLite keeps this setting per connection and enforces references only while it is on.
    QCOMPARE(rows(QStringLiteral("pragma foreign_keys")), QList<QStringList>{{QStringLiteral("1")}});
    QCOMPARE(rows(QStringLiteral("pragma integrity_check")), QList<QStringList>{{QStringLiteral("ok")}});
    c.close();

    // Nothing is left to convert, so neither the line for a rebuilt table nor the one for an added
    // table may appear.
    r = jxtest::runSetup(upgrade);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("no longer reused")) && !r.out.contains(QStringLiteral(": added")),
             qPrintable(r.out));
}

// The building entry writes a floor of rooms per statement: each room has its log row, with its
// key and values, however many rows a statement writes.
void TestChangeLogFaults::manyRowsOneStatementAllLogged()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    ModalAnswerer boxes;
    Tsskxxll w;
    w.show();
    // The apostrophe would end an SQL text early if it were pasted into the statement as it is. It
    // has to arrive whole in the room rows and in the log's JSON.
    w.FlatEdit1->setText(QStringLiteral("楼'1"));
    w.FlatEdit2->setText(QStringLiteral("5"));
    w.FlatEdit3->setText(QStringLiteral("100"));
    w.FlatSpeedButton1->click();
    QCOMPARE(db.count(QStringLiteral("sskxx")), 500);
    const QList<QStringList> logged = db.rows(QStringLiteral("select user_name, workstation, table_name, action, row_key, "
                                                             "old_values, new_values from change_log order by id"));
    QCOMPARE(logged.size(), 500);
    QSet<QString> rooms;
    for (const QStringList &r : logged) {
        QCOMPARE(r.mid(0, 4), (QStringList{kUser, kStation, "sskxx", "insert"}));
        // db.rows shows a database NULL as this text, which sets it apart from an empty string. An
        // inserted row has no old values.
        QCOMPARE(r[5], QStringLiteral("<NULL>"));
        const QJsonObject key = QJsonDocument::fromJson(r[4].toUtf8()).object();
        const QJsonObject values = QJsonDocument::fromJson(r[6].toUtf8()).object();
        // The key of this table takes in all the columns written, so both objects must be equal.
        // They are compared parsed, so the order of names in the stored text does not matter.
        QCOMPARE(key, values);
        QCOMPARE(key.value(QStringLiteral("sslh")).toString(), QStringLiteral("楼'1"));
        rooms << key.value(QStringLiteral("ssh")).toString();
    }
    // The row count alone would also be 500 if one room were logged twice and another left out;
    // 500 different numbers rule that out.
    QCOMPARE(rooms.size(), 500);
    QVERIFY(rooms.contains(QStringLiteral("101")) && rooms.contains(QStringLiteral("500")));
}

// Makes the application object that the windows need and runs the slots. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestChangeLogFaults)
#include "tst_changelogfaults.moc"
