// The safety net: backup copies (named, pruned, consistent while a write runs), the change log's
// rows for each family of windows, the log written in the change's own transaction, and the change
// log window's 恢复 and 撤销修改 with their refusals and its filters.
#include "data/backup.h"
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/table.h"
#include "data/users.h"
#include "forms/accounts/Unit11.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/pingding.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/shell/UnitLog.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <QtTest>

using jxtest::child;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::gridRow;
const QString kUser = QStringLiteral("张三");
const QString kStation = QStringLiteral("前台1");

// The log as the test reads it: one entry per row, oldest first, the JSON parsed.
struct Logged {
    QString user, workstation, table, action;
    QVariantMap key, oldValues, newValues;
};

QVariantMap parsed(const QString &text)
{
    return text == QLatin1String("<NULL>") ? QVariantMap() : QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

QList<Logged> logOf(TestDatabase &db)
{
    QList<Logged> out;
    for (const QStringList &r : db.rows(QStringLiteral("select user_name, workstation, table_name, action, row_key, "
                                                       "old_values, new_values from change_log order by id")))
        out.append({r[0], r[1], r[2], r[3], parsed(r[4]), parsed(r[5]), parsed(r[6])});
    return out;
}

QVariantMap map(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QVariantMap m;
    for (const auto &[k, v] : values)
        m.insert(QString::fromUtf8(k), v ? QVariant(QString::fromUtf8(v)) : QVariant());
    return m;
}

// Creates an empty file with that name.
void touch(const QString &path) { QFile(path).open(QIODevice::WriteOnly); }

void pick(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(text));
    combo->setCurrentIndex(i);
    emit combo->activated(i); // as a user's pick
}

// The coach window's steps: add, change the row shown, delete it.
void addCoach(TForm14 &w, const QString &name, const QString &phone)
{
    w.Edit1->setText(name);
    w.Edit2->setText(phone);
    w.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
}
void saveCoach(TForm14 &w, const QString &was, const QString &name)
{
    auto *grid = w.findChild<ui::DataGrid *>(QStringLiteral("DBGridEh1"));
    grid->clickCell(gridRow(grid, 0, was), 0);
    w.Edit1->setText(name);
    w.findChild<QPushButton *>(QStringLiteral("Button2"))->click();
}
void deleteCoach(TForm14 &w, ModalAnswerer &boxes, const QString &name)
{
    auto *grid = w.findChild<ui::DataGrid *>(QStringLiteral("DBGridEh1"));
    grid->clickCell(gridRow(grid, 0, name), 0);
    boxes.answer(QMessageBox::Yes);
    w.findChild<QPushButton *>(QStringLiteral("Button5"))->click();
}
} // namespace

class TestSafety : public QObject {
    Q_OBJECT
private slots:
    void pruneKeeps_data();
    void pruneKeeps();
    void dailyCopyOncePerDayAndConsistent();
    void copyToAFolderThatCannotBeWritten();
    void longStatementOfAnotherThreadRunsWithoutTheHandler();

    void tableEditorChangesAreLogged_data() { jxtest::addBackendRows(true); }
    void tableEditorChangesAreLogged();
    void registerDormitoryAndAccountChangesAreLogged_data() { jxtest::addBackendRows(); }
    void registerDormitoryAndAccountChangesAreLogged();
    void logAndChangeShareATransaction_data() { jxtest::addBackendRows(); }
    void logAndChangeShareATransaction();
    void everyReportedWriteIsCommitted_data() { jxtest::addBackendRows(); }
    void everyReportedWriteIsCommitted();

    void restoreInTheWindow_data() { jxtest::addBackendRows(true); }
    void restoreInTheWindow();
    void undoInTheWindow_data() { jxtest::addBackendRows(true); }
    void undoInTheWindow();
    void windowFilters_data() { jxtest::addBackendRows(); }
    void windowFilters();
    void restoreFromASortedLog();
};

// ---- Backup copies ---------------------------------------------------------------------------

void TestSafety::pruneKeeps_data()
{
    QTest::addColumn<int>("daily");
    QTest::addColumn<int>("weekly");
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("kept");
    // 2026-12-21 is a Monday (ISO week 52); the 17th and 18th lie in week 51, the 8th in week 50.
    const QStringList week{"20261223-100000", "20261223-090000", "20261222-090000", "20261221-090000",
                           "20261218-090000", "20261217-090000", "20261208-090000"};
    QTest::newRow("two days, two weeks")
        << 2 << 2 << week
        << QStringList{"20261223-100000", "20261223-090000", "20261222-090000", "20261218-090000"};
    QTest::newRow("defaults keep the first and the newest copy of each day") << 14 << 8 << week << week;
    QTest::newRow("one day: its first copy and its newest, of a second too")
        << 1 << 1 << QStringList{"20261223-100000-2", "20261223-100000", "20261223-090000"}
        << QStringList{"20261223-100000-2", "20261223-090000"};
    QTest::newRow("zero days, zero weeks: the latest day's")
        << 0 << 0 << week << QStringList{"20261223-100000", "20261223-090000"};
}

// The first and the newest copy of each of the last days, and the newest of each of the last weeks,
// stay; other files in the folder are never touched.
void TestSafety::pruneKeeps()
{
    QFETCH(int, daily);
    QFETCH(int, weekly);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    for (const QString &c : copies)
        touch(dir.filePath(QStringLiteral("驾校-%1.db").arg(c)));
    for (const char *other : {"notes.txt", "other-20261201-090000.db", "驾校-replaced-20261201-090000.db"})
        touch(dir.filePath(QString::fromUtf8(other)));
    backup::Policy policy;
    policy.daily = daily;
    policy.weekly = weekly;
    const QStringList removed = backup::prune(dir.path(), QStringLiteral("驾校"), policy);
    QCOMPARE(removed.size(), copies.size() - kept.size());
    QStringList expected;
    for (const QString &k : kept)
        expected << QStringLiteral("驾校-%1.db").arg(k);
    expected << "notes.txt" << "other-20261201-090000.db" << "驾校-replaced-20261201-090000.db";
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(left, expected);
}

// The day's copy is written once a day, into the folder of [backup], and holds what was committed
// when it was taken: a transaction under way on another connection is not in it, and the copy
// passes the restore check.
void TestSafety::dailyCopyOncePerDayAndConsistent()
{
    TestDatabase db(QStringLiteral("sqlite"));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[backup]\nfolder = copies\n");
    }
    db.exec(QStringLiteral("insert into 教练(名称) values('已提交')"));
    // Another client is in the middle of writing.
    Connection writer(QStringLiteral("tst_safety_writer"));
    writer.setSettings(db.settings());
    writer.beginTransaction();
    writer.run(QStringLiteral("insert into 教练(名称) values('未提交')"));

    const QString copy = backup::dailyCopy(db.settings(), ini, QDate::currentDate());
    QVERIFY(!copy.isEmpty());
    QCOMPARE(QFileInfo(copy).absolutePath(), QDir(dir.filePath(QStringLiteral("copies"))).absolutePath());
    QCOMPARE(backup::dailyCopy(db.settings(), ini, QDate::currentDate()), QString()); // once a day
    writer.commit();
    backup::checkRestoreFile(copy);
    Connection c(QStringLiteral("tst_safety_copy"));
    ConnectionSettings s;
    s.server = copy;
    c.setSettings(s);
    QSqlQuery q = c.run(QStringLiteral("select 名称 from 教练"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QCOMPARE(names, QStringList{QStringLiteral("已提交")});
    q = QSqlQuery();
    c.close();
    QCOMPARE(db.count(QStringLiteral("教练")), 2);
}

void TestSafety::copyToAFolderThatCannotBeWritten()
{
    TestDatabase db(QStringLiteral("sqlite"));
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("file")));
    const QString target = dir.filePath(QStringLiteral("file/copies/x.db"));
    try {
        backup::writeCopy(*dm->ADOConnection1, target);
        QFAIL("a copy written under a file");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("无法创建备份文件夹")), qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(target));
}

// The day's copy runs on a thread and a connection of its own: a long statement there never calls
// the program's handler of long statements, which shows a dialog (a thing of the application's
// thread alone), and runs to its end.
void TestSafety::longStatementOfAnotherThreadRunsWithoutTheHandler()
{
    TestDatabase db(QStringLiteral("sqlite"));
    std::atomic<int> calls{0};
    Connection::setLongStatementHandler([&](qint64) {
        ++calls;
        return true;
    });
    const QString slow = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                        "where x < :n) select count(*) from c");
    qint64 longest = 0;
    QString error;
    QThread *worker = QThread::create([&] {
        Connection c(QStringLiteral("tst_safety_thread"));
        c.setSettings(db.settings());
        // Long enough to pass the handler's second, however fast the machine.
        for (qint64 n = 4000000; longest < 1200 && n <= 128000000; n *= 2) {
            QElapsedTimer clock;
            clock.start();
            try {
                c.run(slow, {{QStringLiteral("n"), n}});
            } catch (const DbError &e) {
                error = e.message();
                return;
            }
            longest = clock.elapsed();
        }
        c.close();
    });
    worker->start();
    const bool ended = worker->wait(180000);
    delete worker;
    Connection::setLongStatementHandler({});
    QVERIFY(ended);
    QCOMPARE(error, QString());
    QVERIFY2(longest >= 1200, qPrintable(QString::number(longest)));
    QCOMPARE(calls.load(), 0);
}

// ---- The change log's rows -------------------------------------------------------------------

// The coach window, for the six table editors: an add, a save and a delete each log one row with
// the user, the workstation, the key and the values before and after.
void TestSafety::tableEditorChangesAreLogged()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    TForm14 w;
    ModalAnswerer boxes;
    w.show();
    const QString before = db.scalar(QStringLiteral("select count(*) from change_log"));
    addCoach(w, QStringLiteral("甲"), QStringLiteral("1"));
    const QString sex = db.scalar(QStringLiteral("select 性别 from 教练"));
    saveCoach(w, QStringLiteral("甲"), QStringLiteral("乙"));
    deleteCoach(w, boxes, QStringLiteral("乙"));
    QCOMPARE(db.count(QStringLiteral("教练")), 0);
    QCOMPARE(before, QStringLiteral("0"));
    const QList<Logged> log = logOf(db);
    QCOMPARE(log.size(), 3);
    const QVariantMap added{{"名称", "甲"}, {"电话", "1"}, {"性别", sex}, {"jx_rowid", "1"}};
    QVariantMap saved = added;
    saved.insert(QStringLiteral("名称"), QStringLiteral("乙"));
    for (const Logged &l : log) {
        QCOMPARE(l.user, kUser);
        QCOMPARE(l.workstation, kStation);
        QCOMPARE(l.table, QStringLiteral("教练"));
        QCOMPARE(l.key, map({{"jx_rowid", "1"}}));
    }
    QCOMPARE(log[0].action, QStringLiteral("insert"));
    QCOMPARE(log[0].oldValues, QVariantMap());
    QCOMPARE(log[0].newValues, added);
    QCOMPARE(log[1].action, QStringLiteral("update"));
    QCOMPARE(log[1].oldValues, added);
    QCOMPARE(log[1].newValues, saved);
    QCOMPARE(log[2].action, QStringLiteral("delete"));
    QCOMPARE(log[2].oldValues, saved);
    QCOMPARE(log[2].newValues, QVariantMap());
    // The database's clock, in UTC.
    const QString at = db.scalar(QStringLiteral("select changed_utc from change_log order by id desc"));
    QDateTime when = QDateTime::fromString(at, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    when.setTimeSpec(Qt::UTC);
    QVERIFY2(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 120, qPrintable(at));

    // Without anyone logged in (the tests of the other windows, the data generator) nothing is logged.
    changelog::stop(*dm->ADOConnection1);
    addCoach(w, QStringLiteral("丙"), QStringLiteral("3"));
    QCOMPARE(db.count(QStringLiteral("教练")), 1);
    QCOMPARE(logOf(db).size(), 3);
}

// The windows' own statements: the trainee window's add and delete (with the room allocation),
// the vehicle window's add, the building entry's rooms, an allocation, and the account window,
// whose password hashes never reach the log.
void TestSafety::registerDormitoryAndAccountChangesAreLogged()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('Y1', 'c', '京A1', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100')"));
    ModalAnswerer boxes;
    {
        Txsxxll w;
        w.show();
        child<QLineEdit>(&w, "FlatEdit1")->setText(QStringLiteral("S1"));
        child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("王五"));
        pick(child<QComboBox>(&w, "FlatComboBox2"), QStringLiteral("京A1"));
        pick(child<QComboBox>(&w, "FlatComboBox3"), QStringLiteral("C1"));
        child<QPushButton>(&w, "FlatSpeedButton1")->click();
        QCOMPARE(boxes.last().text, QStringLiteral("数据添加成功,按确定返回"));
    }
    QList<Logged> log = logOf(db);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].table, QStringLiteral("受训人员信息"));
    QCOMPARE(log[0].action, QStringLiteral("insert"));
    QCOMPARE(log[0].key, map({{"xh", "S1"}}));
    QCOMPARE(log[0].newValues.value(QStringLiteral("xm")).toString(), QStringLiteral("王五"));

    // A room and an allocation: the building entry's rooms, then the allocation window.
    {
        Tsskxxll w;
        w.show();
        w.FlatEdit1->setText(QStringLiteral("A"));
        w.FlatEdit2->setText(QStringLiteral("1"));
        w.FlatEdit3->setText(QStringLiteral("3"));
        w.FlatSpeedButton1->click();
    }
    log = logOf(db);
    QCOMPARE(log.size(), 4);
    QStringList rooms;
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(log[i].table, QStringLiteral("sskxx"));
        QCOMPARE(log[i].action, QStringLiteral("insert"));
        rooms << log[i].key.value(QStringLiteral("sslh")).toString() + log[i].key.value(QStringLiteral("ssh")).toString();
    }
    QCOMPARE(rooms, (QStringList{"A101", "A102", "A103"}));
    db.exec(QStringLiteral("update 受训人员信息 set yx = 'Y1', zy = 'Z1', nj = 'N1', bj = 'B1' where xh = 'S1'"));
    {
        Tzsfp w;
        w.show();
        pick(w.FlatComboBox1, QStringLiteral("Y1"));
        pick(w.FlatComboBox2, QStringLiteral("Z1"));
        pick(w.FlatComboBox3, QStringLiteral("N1"));
        pick(w.FlatComboBox4, QStringLiteral("B1"));
        pick(w.FlatComboBox5, QStringLiteral("S1"));
        pick(w.FlatComboBox7, QStringLiteral("A"));
        pick(w.FlatComboBox8, QStringLiteral("102"));
        w.FlatSpeedButton1->click();
    }
    QCOMPARE(db.rows(QStringLiteral("select sslh, ssh, xh from zs")), (QList<QStringList>{{"A", "102", "S1"}}));
    log = logOf(db);
    QCOMPARE(log.size(), 5);
    QCOMPARE(log[4].table, QStringLiteral("zs"));
    QCOMPARE(log[4].newValues, map({{"sslh", "A"}, {"ssh", "102"}, {"xh", "S1"}}));

    // Deleting the trainee frees the room: two rows in one transaction, the old values kept.
    {
        Txsxxll w;
        w.show();
        auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
        grid->clickCell(gridRow(grid, 0, QStringLiteral("S1")), 0);
        child<QPushButton>(&w, "FlatSpeedButton2")->click();
    }
    log = logOf(db);
    QCOMPARE(log.size(), 7);
    QCOMPARE(log[5].table + log[5].action, QStringLiteral("受训人员信息delete"));
    QCOMPARE(log[5].oldValues.value(QStringLiteral("zy")).toString(), QStringLiteral("Z1"));
    QCOMPARE(log[6].table + log[6].action, QStringLiteral("zsdelete"));
    QCOMPARE(log[6].oldValues, map({{"sslh", "A"}, {"ssh", "102"}, {"xh", "S1"}}));

    // The vehicle window's add.
    {
        TfrmBj w;
        w.show();
        child<QLineEdit>(&w, "Edit1")->setText(QStringLiteral("桑塔纳"));
        child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("京B2"));
        child<QPushButton>(&w, "b_bc")->click();
    }
    log = logOf(db);
    QCOMPARE(log.size(), 8);
    QCOMPARE(log[7].table + log[7].action, QStringLiteral("车辆insert"));
    QCOMPARE(log[7].newValues.value(QStringLiteral("nj")).toString(), QStringLiteral("京B2"));
    QVERIFY(!log[7].key.value(QStringLiteral("jx_rowid")).toString().isEmpty());

    // The account window: a user added and given a new password; no hash in the log.
    {
        Tpass w;
        w.show();
        child<QLineEdit>(&w, "FlatEdit1")->setText(QStringLiteral("bob"));
        child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("pw1"));
        child<QPushButton>(&w, "FlatSpeedButton1")->click();
    }
    log = logOf(db);
    QCOMPARE(log.size(), 9);
    QCOMPARE(log[8].table + log[8].action, QStringLiteral("admininsert"));
    QCOMPARE(log[8].newValues, map({{"admin", "bob"}}));
    const QString hash = db.scalar(QStringLiteral("select pass from admin where admin = 'bob'"));
    QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_log where coalesce(new_values, '') like :h or "
                                      "coalesce(old_values, '') like :h"),
                       {{QStringLiteral("h"), QStringLiteral("%argon2%")}}),
             QStringLiteral("0"));
}

// The log row goes with its change: when the log cannot be written, the change is not made either
// (and the window shows the error); when the change is refused, nothing is logged.
void TestSafety::logAndChangeShareATransaction()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    TForm14 w;
    ModalAnswerer boxes;
    w.show();
    addCoach(w, QStringLiteral("甲"), QStringLiteral("1"));
    QCOMPARE(logOf(db).size(), 1);
    // A log that refuses its rows (a check another tool put on it).
    db.exec(QStringLiteral("alter table change_log rename to change_log_kept"));
    db.exec(QStringLiteral("create table change_log (id integer primary key, changed_utc varchar(19), user_name varchar(50), "
                           "workstation varchar(255), table_name varchar(100), row_key text, action varchar(10), "
                           "old_values text, new_values text, check (action = 'none'))"));
    const int boxesBefore = boxes.count();
    addCoach(w, QStringLiteral("乙"), QStringLiteral("2"));
    QVERIFY(boxes.count() > boxesBefore);
    QCOMPARE(boxes.last().icon, QMessageBox::Critical);
    deleteCoach(w, boxes, QStringLiteral("甲"));
    QCOMPARE(db.rows(QStringLiteral("select 名称 from 教练")), QList<QStringList>{{QStringLiteral("甲")}});
    QCOMPARE(db.count(QStringLiteral("change_log")), 0);
}

// What a window reports as saved is committed, with its log rows, at the moment it says so: each
// writing handler of every window family, with logging on, is watched from a second connection
// while its success box is still open (or, for windows that report by showing the row, as soon as
// the handler returns). The embedded database's start-up check is still pending at the first write,
// as after a real start, and runs before it. The embedded file keeps SQLite's durable commits.
void TestSafety::everyReportedWriteIsCommitted()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = *dm->ADOConnection1;
    if (backend == QLatin1String("sqlite")) {
        // A commit is on the disk when it returns: a full sync, a journal that survives a power cut.
        QSqlQuery q = c.run(QStringLiteral("pragma synchronous"));
        QVERIFY(q.next());
        QVERIFY2(q.value(0).toInt() >= 2, qPrintable(q.value(0).toString()));
        q = c.run(QStringLiteral("pragma journal_mode"));
        QVERIFY(q.next());
        QVERIFY2(QStringList({"delete", "wal", "truncate", "persist"}).contains(q.value(0).toString()),
                 qPrintable(q.value(0).toString()));
        q = QSqlQuery();
        c.deferIntegrityCheck();
        QVERIFY(c.integrityCheckPending());
    }
    QVERIFY(changelog::start(c, kUser, kStation));
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('Y1', 'c', '京A1', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100')"));

    struct Seen {
        bool taken = false;
        QString value;
        int logRows = 0;
        bool inTransaction = false;
    };
    ModalAnswerer boxes;
    Seen seen;
    QString reportText;
    std::function<QString()> probe;
    const auto look = [&] {
        seen = {true, probe(), db.count(QStringLiteral("change_log")), c.inTransaction()};
    };
    boxes.onShown = [&](const jxtest::SeenBox &box) {
        if (!reportText.isEmpty() && box.text == reportText)
            look();
    };
    // Runs one handler; `report` is its success box, empty for a window that shows the row instead.
    int logged = 0;
    const auto step = [&](const char *name, const QString &report, const std::function<void()> &act,
                          const std::function<QString()> &check, const QString &expected, const QStringList &logRows) {
        seen = Seen();
        reportText = report;
        probe = check;
        act();
        if (report.isEmpty())
            look();
        reportText.clear();
        QVERIFY2(seen.taken, name);
        QVERIFY2(!seen.inTransaction, name);
        QVERIFY2(seen.value == expected, qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(name), seen.value)));
        QVERIFY2(seen.logRows == logged + logRows.size(), name);
        QStringList actions;
        const QList<Logged> log = logOf(db);
        for (qsizetype i = logged; i < log.size(); ++i)
            actions << log[i].table + QLatin1Char(' ') + log[i].action;
        QCOMPARE(actions, logRows);
        logged = int(log.size());
    };
    const auto count = [&](const QString &sql) { return [&db, sql] { return db.scalar(sql); }; };

    Txsxxll trainees;
    trainees.show();
    step("trainee added", QStringLiteral("数据添加成功,按确定返回"), [&] {
        child<QLineEdit>(&trainees, "FlatEdit1")->setText(QStringLiteral("S1"));
        child<QLineEdit>(&trainees, "FlatEdit2")->setText(QStringLiteral("王五"));
        pick(child<QComboBox>(&trainees, "FlatComboBox2"), QStringLiteral("京A1"));
        pick(child<QComboBox>(&trainees, "FlatComboBox3"), QStringLiteral("C1"));
        child<QPushButton>(&trainees, "FlatSpeedButton1")->click();
    }, count(QStringLiteral("select count(*) from 受训人员信息 where xh = 'S1'")), QStringLiteral("1"), {"受训人员信息 insert"});
    QVERIFY(!c.integrityCheckPending());

    Tsskxxll building;
    building.show();
    step("rooms added", QStringLiteral("添加新宿舍入库成功，按确定返回"), [&] {
        building.FlatEdit1->setText(QStringLiteral("A"));
        building.FlatEdit2->setText(QStringLiteral("1"));
        building.FlatEdit3->setText(QStringLiteral("2"));
        building.FlatSpeedButton1->click();
    }, count(QStringLiteral("select count(*) from sskxx where sslh = 'A'")), QStringLiteral("2"), {"sskxx insert", "sskxx insert"});

    db.exec(QStringLiteral("update 受训人员信息 set yx = 'Y1', zy = 'Z1', nj = 'N1', bj = 'B1' where xh = 'S1'"));
    Tzsfp allocation;
    allocation.show();
    step("trainee moved in", QStringLiteral("操作成功，该学生信息已填入新宿舍"), [&] {
        pick(allocation.FlatComboBox1, QStringLiteral("Y1"));
        pick(allocation.FlatComboBox2, QStringLiteral("Z1"));
        pick(allocation.FlatComboBox3, QStringLiteral("N1"));
        pick(allocation.FlatComboBox4, QStringLiteral("B1"));
        pick(allocation.FlatComboBox5, QStringLiteral("S1"));
        pick(allocation.FlatComboBox7, QStringLiteral("A"));
        pick(allocation.FlatComboBox8, QStringLiteral("101"));
        allocation.FlatSpeedButton1->click();
    }, count(QStringLiteral("select count(*) from zs where xh = 'S1'")), QStringLiteral("1"), {"zs insert"});

    trainees.hide();
    trainees.show(); // lists the trainee with the room
    step("trainee deleted", QStringLiteral("删除成功"), [&] {
        auto *grid = child<ui::DataGrid>(&trainees, "DBGrid1");
        grid->clickCell(gridRow(grid, 0, QStringLiteral("S1")), 0);
        child<QPushButton>(&trainees, "FlatSpeedButton2")->click();
    }, count(QStringLiteral("select (select count(*) from 受训人员信息) + (select count(*) from zs)")), QStringLiteral("0"),
         {"受训人员信息 delete", "zs delete"});

    Tpass accounts;
    accounts.show();
    step("user added", QStringLiteral("创建成功"), [&] {
        child<QLineEdit>(&accounts, "FlatEdit1")->setText(QStringLiteral("bob"));
        child<QLineEdit>(&accounts, "FlatEdit2")->setText(QStringLiteral("pw1"));
        child<QPushButton>(&accounts, "FlatSpeedButton1")->click();
    }, count(QStringLiteral("select count(*) from admin where admin = 'bob'")), QStringLiteral("1"), {"admin insert"});
    const QString firstHash = db.scalar(QStringLiteral("select pass from admin where admin = 'bob'"));
    step("password changed", QStringLiteral("修改密码成功"), [&] {
        child<QComboBox>(&accounts, "FlatComboBox2")->setEditText(QStringLiteral("bob"));
        child<QLineEdit>(&accounts, "FlatEdit4")->setText(QStringLiteral("pw1"));
        child<QLineEdit>(&accounts, "FlatEdit5")->setText(QStringLiteral("pw2"));
        child<QPushButton>(&accounts, "FlatSpeedButton5")->click();
    }, [&] {
        return db.scalar(QStringLiteral("select count(*) from admin where admin = 'bob' and pass = :h"),
                         {{QStringLiteral("h"), firstHash}});
    }, QStringLiteral("0"), {"admin update"});
    step("user deleted", QStringLiteral("删除成功"), [&] {
        child<QComboBox>(&accounts, "FlatComboBox1")->setEditText(QStringLiteral("bob"));
        child<QLineEdit>(&accounts, "FlatEdit3")->setText(QStringLiteral("pw2"));
        child<QPushButton>(&accounts, "FlatSpeedButton3")->click();
    }, count(QStringLiteral("select count(*) from admin where admin = 'bob'")), QStringLiteral("0"), {"admin delete"});

    // The table editors and registers report by showing the row in their grid.
    TForm14 coaches;
    coaches.show();
    step("coach added", QString(), [&] { addCoach(coaches, QStringLiteral("甲"), QStringLiteral("1")); },
         count(QStringLiteral("select count(*) from 教练 where 名称 = '甲'")), QStringLiteral("1"), {"教练 insert"});
    step("coach saved", QString(), [&] { saveCoach(coaches, QStringLiteral("甲"), QStringLiteral("乙")); },
         count(QStringLiteral("select count(*) from 教练 where 名称 = '乙'")), QStringLiteral("1"), {"教练 update"});
    step("coach deleted", QString(), [&] { deleteCoach(coaches, boxes, QStringLiteral("乙")); },
         count(QStringLiteral("select count(*) from 教练")), QStringLiteral("0"), {"教练 delete"});

    TformYX departments;
    departments.show();
    step("department added", QString(), [&] {
        departments.Edit1->setText(QStringLiteral("培训部"));
        child<QPushButton>(&departments, "b_bc")->click();
    }, count(QStringLiteral("select count(*) from 部门 where 名称 = '培训部'")), QStringLiteral("1"), {"部门 insert"});
    step("department written back", QString(), [&] {
        departments.Edit1->setText(QStringLiteral("培训部 "));
        child<QPushButton>(&departments, "b_bc")->click();
    }, count(QStringLiteral("select count(*) from 部门")), QStringLiteral("1"), {"部门 update"});
    step("department deleted", QString(), [&] {
        departments.DBGrid1->clickCell(gridRow(departments.DBGrid1, 0, QStringLiteral("培训部")), 0);
        boxes.answer(QMessageBox::Yes);
        child<QPushButton>(&departments, "b_sc")->click();
    }, count(QStringLiteral("select count(*) from 部门")), QStringLiteral("0"), {"部门 delete"});

    TfrmBj vehicles;
    vehicles.show();
    step("vehicle added", QString(), [&] {
        child<QLineEdit>(&vehicles, "Edit1")->setText(QStringLiteral("桑塔纳"));
        child<QLineEdit>(&vehicles, "Edit2")->setText(QStringLiteral("京B2"));
        child<QPushButton>(&vehicles, "b_bc")->click();
    }, count(QStringLiteral("select count(*) from 车辆 where nj = '京B2'")), QStringLiteral("1"), {"车辆 insert"});
    step("vehicle deleted", QString(), [&] {
        boxes.answer(QMessageBox::Yes);
        child<QPushButton>(&vehicles, "b_sc")->click();
    }, count(QStringLiteral("select count(*) from 车辆 where nj = '京B2'")), QStringLiteral("0"), {"车辆 delete"});
    QCOMPARE(db.count(QStringLiteral("车辆")), 1);
    for (const jxtest::SeenBox &b : boxes.seen)
        QVERIFY2(b.icon != QMessageBox::Critical, qPrintable(b.text));
}

// ---- The change log window -------------------------------------------------------------------

namespace {
struct LogWindow {
    TchangeLog w;
    LogWindow() { w.show(); }
    ui::DataGrid *grid() { return w.LogGrid; }
    QString cell(int row, int column) { return grid()->cellText(row, column); }
    int rows() { return grid()->model()->rowCount(); }
    // Chooses the row and clicks the button; returns the box shown.
    jxtest::SeenBox run(ModalAnswerer &boxes, int row, QPushButton *button)
    {
        grid()->clickCell(row, 0);
        const int before = boxes.count();
        button->click();
        return boxes.count() > before ? boxes.last() : jxtest::SeenBox{};
    }
};
const int kAction = 5, kTable = 4, kUserColumn = 2;
} // namespace

// 恢复 puts a deleted row back with its key, or with a new key when the old one is taken, saying
// so; a row keyed by its values whose key is taken stays out, with a message. Each restore is logged.
void TestSafety::restoreInTheWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    ModalAnswerer boxes;
    {
        TForm14 coaches;
        coaches.show();
        addCoach(coaches, QStringLiteral("甲"), QStringLiteral("1"));
        addCoach(coaches, QStringLiteral("乙"), QStringLiteral("2"));
        deleteCoach(coaches, boxes, QStringLiteral("甲"));
    }
    LogWindow log;
    QCOMPARE(log.rows(), 3);
    QCOMPARE(log.cell(0, kAction), QStringLiteral("delete")); // newest first
    QCOMPARE(log.cell(0, kUserColumn), kUser);
    QCOMPARE(log.cell(0, 1).left(10), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    jxtest::SeenBox box = log.run(boxes, 0, log.w.RestoreButton);
    QCOMPARE(box.icon, QMessageBox::Information);
    QVERIFY2(box.text.contains(QStringLiteral("已恢复")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话, jx_rowid from 教练 order by jx_rowid")),
             (QList<QStringList>{{"甲", "1", "1"}, {"乙", "2", "2"}}));
    QCOMPARE(log.rows(), 4);
    QCOMPARE(log.cell(0, kAction), QStringLiteral("insert"));

    // Deleted again, and its key given to another row meanwhile: back under a new key.
    {
        Table t(dm->ADOConnection1);
        t.setTableName(QStringLiteral("教练"));
        t.open();
        for (t.first(); !t.eof() && t.asText(QStringLiteral("名称")) != QStringLiteral("甲"); t.next()) {
        }
        QVERIFY(!t.eof());
        t.deleteCurrent();
    }
    db.exec(QStringLiteral("insert into 教练(名称, jx_rowid) values('占', 1)"));
    log.w.SearchButton->click();
    QCOMPARE(log.cell(0, kAction), QStringLiteral("delete"));
    box = log.run(boxes, 0, log.w.RestoreButton);
    QVERIFY2(box.text.contains(QStringLiteral("已被另一条记录占用")) && box.text.contains(QStringLiteral("jx_rowid=3")),
             qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称, jx_rowid from 教练 order by jx_rowid")),
             (QList<QStringList>{{"占", "1"}, {"乙", "2"}, {"甲", "3"}}));

    // A trainee is keyed by its number: taken, it cannot come back; nothing is written or logged.
    {
        Table t(dm->ADOConnection1);
        t.setTableName(QStringLiteral("受训人员信息"));
        t.open();
        t.append();
        t.setFieldValue(QStringLiteral("xh"), QStringLiteral("S1"));
        t.setFieldValue(QStringLiteral("xm"), QStringLiteral("王五"));
        t.post();
        t.deleteCurrent();
    }
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm) values('S1', '另一人')"));
    log.w.SearchButton->click();
    const int entries = log.rows();
    box = log.run(boxes, 0, log.w.RestoreButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("xh=S1")) && box.text.contains(QStringLiteral("无法恢复")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select xm from 受训人员信息")), QList<QStringList>{{QStringLiteral("另一人")}});
    log.w.SearchButton->click();
    QCOMPARE(log.rows(), entries);
    // Only a delete can be restored.
    box = log.run(boxes, log.rows() - 1, log.w.RestoreButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("只有删除的记录可以恢复")), qPrintable(box.text));
}

// 撤销修改 writes the old values back while the row holds the new ones, and is itself logged; a
// row changed since, or gone, is refused with a message and left as it is.
void TestSafety::undoInTheWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    ModalAnswerer boxes;
    TForm14 coaches;
    coaches.show();
    addCoach(coaches, QStringLiteral("甲"), QStringLiteral("1"));
    saveCoach(coaches, QStringLiteral("甲"), QStringLiteral("乙"));
    LogWindow log;
    QCOMPARE(log.cell(0, kAction), QStringLiteral("update"));
    jxtest::SeenBox box = log.run(boxes, 0, log.w.UndoButton);
    QCOMPARE(box.icon, QMessageBox::Information);
    QVERIFY2(box.text.contains(QStringLiteral("已撤销")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话 from 教练")), (QList<QStringList>{{"甲", "1"}}));
    const QList<Logged> logged = logOf(db);
    QCOMPARE(logged.size(), 3);
    QCOMPARE(logged[2].action, QStringLiteral("update"));
    QCOMPARE(logged[2].oldValues.value(QStringLiteral("名称")).toString(), QStringLiteral("乙"));
    QCOMPARE(logged[2].newValues.value(QStringLiteral("名称")).toString(), QStringLiteral("甲"));

    // Changed again by another client since: refused, the row keeps that client's value.
    TForm14 again; // reads the table anew
    again.show();
    saveCoach(again, QStringLiteral("甲"), QStringLiteral("丙"));
    db.exec(QStringLiteral("update 教练 set 电话 = '9'"));
    log.w.SearchButton->click();
    box = log.run(boxes, 0, log.w.UndoButton);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("又被修改过")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话 from 教练")), (QList<QStringList>{{"丙", "9"}}));
    QCOMPARE(logOf(db).size(), 4);
    // Gone since: refused too.
    db.exec(QStringLiteral("delete from 教练"));
    box = log.run(boxes, 0, log.w.UndoButton);
    QVERIFY2(box.text.contains(QStringLiteral("已被删除")), qPrintable(box.text));
    QCOMPARE(db.count(QStringLiteral("教练")), 0);
}

// The filters: user and table lists from the log, a text found in the values (its % taken as
// itself), and a date range.
void TestSafety::windowFilters()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    {
        TForm14 coaches;
        coaches.show();
        addCoach(coaches, QStringLiteral("100%"), QStringLiteral("1"));
        addCoach(coaches, QStringLiteral("1000"), QStringLiteral("2"));
    }
    QVERIFY(changelog::start(*dm->ADOConnection1, QStringLiteral("李四"), kStation));
    {
        Table t(dm->ADOConnection1);
        t.setTableName(QStringLiteral("部门"));
        t.open();
        t.append();
        t.setFieldValue(QStringLiteral("名称"), QStringLiteral("培训部"));
        t.post();
    }
    LogWindow log;
    QCOMPARE(log.rows(), 3);
    for (auto [box, names] : {std::pair{log.w.UserBox, QStringList{"张三", "李四"}},
                              std::pair{log.w.TableBox, QStringList{"教练", "部门"}}}) {
        const QStringList listed = jxtest::items(box);
        QCOMPARE(listed.value(0), QStringLiteral("（全部）"));
        QCOMPARE(jxtest::sorted(listed.mid(1)), jxtest::sorted(names));
    }
    pick(log.w.UserBox, QStringLiteral("李四"));
    log.w.SearchButton->click();
    QCOMPARE(log.rows(), 1);
    QCOMPARE(log.cell(0, kTable), QStringLiteral("部门"));
    log.w.UserBox->setCurrentIndex(0);
    pick(log.w.TableBox, QStringLiteral("教练"));
    log.w.TextEdit->setText(QStringLiteral("100%"));
    log.w.SearchButton->click();
    QCOMPARE(log.rows(), 1);
    QVERIFY2(log.cell(0, 8).contains(QStringLiteral("100%")), qPrintable(log.cell(0, 8)));
    log.w.TextEdit->clear();
    log.w.TableBox->setCurrentIndex(0);
    log.w.ByDate->setChecked(true);
    log.w.DateFrom->setDate(QDate::currentDate().addDays(-3));
    log.w.DateTo->setDate(QDate::currentDate().addDays(-1));
    log.w.SearchButton->click();
    QCOMPARE(log.rows(), 0);
    log.w.DateTo->setDate(QDate::currentDate());
    log.w.SearchButton->click();
    QCOMPARE(log.rows(), 3);
}

// The log's grid is the standard one: sorted by a header click (the delete last), the row chosen
// there is the entry 恢复 acts on.
void TestSafety::restoreFromASortedLog()
{
    TestDatabase db(QStringLiteral("sqlite"));
    QVERIFY(changelog::start(*dm->ADOConnection1, kUser, kStation));
    ModalAnswerer boxes;
    {
        TForm14 coaches;
        coaches.show();
        addCoach(coaches, QStringLiteral("甲"), QStringLiteral("1"));
        addCoach(coaches, QStringLiteral("乙"), QStringLiteral("2"));
        deleteCoach(coaches, boxes, QStringLiteral("甲"));
    }
    LogWindow log;
    QCOMPARE(log.cell(0, kAction), QStringLiteral("delete"));
    log.grid()->cycleSort(kAction);
    log.grid()->cycleSort(kAction); // descending: the inserts first
    QCOMPARE(log.cell(2, kAction), QStringLiteral("delete"));
    const jxtest::SeenBox box = log.run(boxes, 2, log.w.RestoreButton);
    QVERIFY2(box.text.contains(QStringLiteral("已恢复")), qPrintable(box.text));
    QCOMPARE(db.rows(QStringLiteral("select 名称 from 教练 order by jx_rowid")), (QList<QStringList>{{"甲"}, {"乙"}}));
}

QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
