// Wrong passwords at login: the wait after five in a row, the rows recorded, the setup tool's listing.
#include "data/datamodule.h"
#include "data/logins.h"
#include "data/password.h"
#include "data/schema.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include "ui/messages.h"
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <memory>

using jxtest::ModalAnswerer;
using jxtest::SetupRun;
using jxtest::TestDatabase;

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);

// A login window on its own clock, standing for one workstation.
struct Login {
    Login()
    {
        window.setClock([this] { return now; });
        window.show();
    }
    // Chooses `user`, types `typed` and clicks 登录.
    void attempt(const QString &user, const QString &typed)
    {
        auto *combo = jxtest::child<QComboBox>(&window, "FlatComboBox1");
        const int i = combo->findText(user);
        QVERIFY(i >= 0);
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        jxtest::child<QLineEdit>(&window, "FlatEdit1")->setText(typed);
        jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
        QCOMPARE(jxtest::child<QLineEdit>(&window, "FlatEdit1")->text(), QString());
    }
    QDateTime now = kStart;
    TForm1 window;
};

void addUsers(TestDatabase &db)
{
    for (const auto &[name, pw] : {std::pair{"alice", "Secret"}, std::pair{"bob", "Bob pw"}})
        db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
                {{QStringLiteral("u"), QString::fromLatin1(name)},
                 {QStringLiteral("p"), password::hash(QString::fromLatin1(pw))}});
}

QString locked(const QString &user, int failures, const QString &wait)
{
    return QStringLiteral("用户“%1”已连续%2次密码错误，请%3后再试。").arg(user).arg(failures).arg(wait);
}

QString lockedNow(int failures, const QString &wait)
{
    return QStringLiteral("密码错误\n已连续%1次密码错误，请%2后再试。").arg(failures).arg(wait);
}

QString utcText(const QDateTime &t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QString localText(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

// The setup tool with the given SysConfig.ini.
SetupRun runSetup(const QString &config, const QStringList &args)
{
    return jxtest::runSetup(QStringList{QStringLiteral("--config"), config} + args);
}

// A SysConfig.ini naming the SQLite file of `db`.
QString configFor(const TestDatabase &db, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral("[sql]\nserver=%1\n").arg(db.settings().server).toUtf8());
    return path;
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Form2 = new TForm2; }
    void init() { Form2->hide(); }
    void waitAfterWrongPasswords_data();
    void waitAfterWrongPasswords();
    void fiveWrongPasswordsMakeTheUserWait_data() { jxtest::addBackendRows(); }
    void fiveWrongPasswordsMakeTheUserWait();
    void countIsSharedByWorkstations_data() { jxtest::addBackendRows(); }
    void countIsSharedByWorkstations();
    // These two run over ODBC as well: the catalogue, the table added on demand, the listing's reads.
    void databaseWithoutTheTable_data() { jxtest::addBackendRows(true); }
    void databaseWithoutTheTable();
    void failuresListed_data() { jxtest::addBackendRows(true); }
    void failuresListed();
};

void TestLogin::waitAfterWrongPasswords_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("wait");
    QTest::newRow("none") << 0 << qint64(0);
    QTest::newRow("four") << 4 << qint64(0);
    QTest::newRow("five") << 5 << qint64(60);
    QTest::newRow("six") << 6 << qint64(120);
    QTest::newRow("seven") << 7 << qint64(240);
    QTest::newRow("eight") << 8 << qint64(480);
    QTest::newRow("nine: the longest") << 9 << qint64(900);
    QTest::newRow("many") << 1000 << qint64(900);
    QTest::newRow("INT_MAX") << INT_MAX << qint64(900);
}

void TestLogin::waitAfterWrongPasswords()
{
    QFETCH(int, failures);
    QFETCH(qint64, wait);
    QCOMPARE(logins::waitSeconds(failures), wait);
    const logins::Lock lock{failures, kStart};
    QCOMPARE(lock.secondsLeft(kStart), wait);
    QCOMPARE(lock.secondsLeft(kStart.addMSecs(500)), wait);      // part of a second left counts whole
    QCOMPARE(lock.secondsLeft(kStart.addSecs(wait)), qint64(0)); // over at the second it ends
    QCOMPARE(lock.secondsLeft(kStart.addSecs(-3600)), wait);     // a clock gone back waits no longer
}

void TestLogin::fiveWrongPasswordsMakeTheUserWait()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUsers(db);
    ModalAnswerer boxes;
    Login pc;

    // An empty box is refused as before and counts for nothing.
    pc.attempt(QStringLiteral("alice"), QString());
    QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));
    QCOMPARE(db.count(QStringLiteral("login_failure")), 0);

    for (int i = 1; i <= 4; ++i) {
        pc.attempt(QStringLiteral("alice"), QStringLiteral("guess%1").arg(i));
        QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));
    }
    pc.attempt(QStringLiteral("alice"), QStringLiteral("guess5"));
    QCOMPARE(boxes.last().text, lockedNow(5, QStringLiteral("1分钟")));
    QCOMPARE(boxes.last().caption, ui::appTitle());
    QCOMPARE(boxes.last().icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.count(), 6);

    // One row per wrong password: who, when, where; nothing that was typed.
    const auto rows = db.rows(QStringLiteral("select admin, failed_utc, workstation, cleared from login_failure"));
    QCOMPARE(rows.size(), 5);
    for (const QStringList &row : rows)
        QCOMPARE(row, (QStringList{"alice", utcText(kStart), QSysInfo::machineHostName(), "0"}));
    for (const QStringList &row : db.rows(QStringLiteral("select * from login_failure")))
        QVERIFY2(!row.join(QLatin1Char('|')).contains(QLatin1String("guess")), qPrintable(row.join('|')));

    // While the wait lasts even the right password is refused, and the refusal counts for nothing.
    const struct {
        int after;
        const char *wait;
    } waits[] = {{30, "30秒"}, {59, "1秒"}};
    for (const auto &w : waits) {
        pc.now = kStart.addSecs(w.after);
        pc.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
        QCOMPARE(boxes.last().text, locked(QStringLiteral("alice"), 5, QString::fromUtf8(w.wait)));
        QVERIFY(pc.window.isVisible());
        QVERIFY(!Form2->isVisible());
    }
    QCOMPARE(db.count(QStringLiteral("login_failure")), 5);

    // Another user does not wait.
    pc.attempt(QStringLiteral("bob"), QStringLiteral("wrong"));
    QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));

    // Once the wait is over a further wrong password waits twice as long.
    pc.now = kStart.addSecs(60);
    pc.attempt(QStringLiteral("alice"), QStringLiteral("guess6"));
    QCOMPARE(boxes.last().text, lockedNow(6, QStringLiteral("2分钟")));
    pc.now = kStart.addSecs(90);
    pc.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
    QCOMPARE(boxes.last().text, locked(QStringLiteral("alice"), 6, QStringLiteral("1分30秒")));

    // After it the right password logs in, and alice's run of wrong passwords is over.
    const int shown = boxes.count();
    pc.now = kStart.addSecs(180);
    QCOMPARE(dm->userName, QString()); // nobody yet: no fee line can be written under a name
    pc.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
    QCOMPARE(boxes.count(), shown);
    QVERIFY(Form2->isVisible());
    QVERIFY(!pc.window.isVisible());
    QCOMPARE(dm->userName, QStringLiteral("alice")); // who collects payments from now on
    dm->userName.clear();
    QCOMPARE(db.rows(QStringLiteral("select admin, cleared, count(*) from login_failure group by admin, cleared "
                                    "order by admin")),
             (QList<QStringList>{{"alice", "1", "6"}, {"bob", "0", "1"}}));

    Form2->hide();
    Login next;
    next.now = pc.now;
    next.attempt(QStringLiteral("alice"), QStringLiteral("guess7"));
    QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));
}

void TestLogin::countIsSharedByWorkstations()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUsers(db);
    ModalAnswerer boxes;
    // Three wrong passwords on one workstation and two on another make five.
    Login first;
    for (int i = 0; i < 3; ++i)
        first.attempt(QStringLiteral("alice"), QStringLiteral("x"));
    Login second;
    second.now = kStart.addSecs(10);
    second.attempt(QStringLiteral("alice"), QStringLiteral("y"));
    QCOMPARE(boxes.last().text, QStringLiteral("密码错误"));
    db.exec(QStringLiteral("insert into login_failure(admin, failed_utc, workstation) values('alice', :t, 'PC-2')"),
            {{QStringLiteral("t"), utcText(kStart.addSecs(20))}});
    // The first workstation sees the fifth, recorded elsewhere: alice waits there too.
    first.now = kStart.addSecs(50);
    first.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
    QCOMPARE(boxes.last().text, locked(QStringLiteral("alice"), 5, QStringLiteral("30秒")));
    QVERIFY(!Form2->isVisible());
}

void TestLogin::databaseWithoutTheTable()
{
    // A database set up before the table existed: logging in works, and the first login adds it.
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUsers(db);
    db.exec(QStringLiteral("drop table login_failure"));
    ModalAnswerer boxes;
    {
        Login pc;
        pc.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
        QCOMPARE(boxes.count(), 0);
        QVERIFY(Form2->isVisible());
        QVERIFY(schema::tableExists(db.check(), logins::kTable));
        QCOMPARE(db.count(QStringLiteral("login_failure")), 0);
    }
    Form2->hide();
    db.exec(QStringLiteral("drop table login_failure"));
    Login pc;
    pc.attempt(QStringLiteral("alice"), QStringLiteral("wrong"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
    QCOMPARE(db.rows(QStringLiteral("select admin, failed_utc from login_failure")),
             (QList<QStringList>{{"alice", utcText(kStart)}}));

    if (backend != QLatin1String("sqlite"))
        return; // the setup tool reaches servers only under the fixed catalogue name
    db.exec(QStringLiteral("drop table login_failure"));
    QTemporaryDir dir;
    const SetupRun r = runSetup(configFor(db, dir), {QStringLiteral("failures")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("Added the table login_failure")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("No wrong passwords recorded")));
    QVERIFY(schema::tableExists(db.check(), logins::kTable));
}

void TestLogin::failuresListed()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUsers(db);
    Query &q = *dm->ADOQuery1;
    // Five of alice's at the database's own time, so the setup tool sees her waiting; one older of bob's.
    const QDateTime now = logins::databaseNowUtc(q);
    QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    for (int i = 0; i < 5; ++i)
        logins::recordFailure(q, QStringLiteral("alice"), now, QStringLiteral("PC-%1").arg(i));
    logins::recordFailure(q, QStringLiteral("bob"), now.addSecs(-60), QStringLiteral("前台"));
    QCOMPARE(logins::lockOf(q, QStringLiteral("alice")).failures, 5);
    QCOMPARE(logins::lockOf(q, QStringLiteral("alice")).lastFailureUtc, now);

    const QList<logins::Failure> all = logins::failures(q);
    QCOMPARE(all.size(), 6);
    QCOMPARE(all.first().user, QStringLiteral("bob")); // oldest first
    QCOMPARE(all.first().atUtc, now.addSecs(-60));
    QCOMPARE(all.first().workstation, QStringLiteral("前台"));
    QCOMPARE(logins::failures(q, QStringLiteral("bob")).size(), 1);
    QCOMPARE(logins::failures(q, QStringLiteral("nobody")).size(), 0);

    if (backend == QLatin1String("sqlite")) {
        QTemporaryDir dir;
        const QString config = configFor(db, dir);
        SetupRun r = runSetup(config, {QStringLiteral("failures")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 6 + 2);
        QCOMPARE(lines.at(0), QStringLiteral("time\tuser\tworkstation\tstate"));
        QCOMPARE(lines.at(1), QStringLiteral("%1\tbob\t前台\tcounts").arg(localText(now.addSecs(-60))));
        QCOMPARE(lines.at(2), QStringLiteral("%1\talice\tPC-0\tcounts").arg(localText(now)));
        QCOMPARE(lines.at(7), QStringLiteral("bob: 1 wrong password in a row"));
        QCOMPARE(lines.at(8), QStringLiteral("alice: 5 wrong passwords in a row, the login waits until %1")
                                  .arg(localText(now.addSecs(60))));

        r = runSetup(config, {QStringLiteral("unlock"), QStringLiteral("alice")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("Cleared 5 wrong passwords of alice"));
        r = runSetup(config, {QStringLiteral("failures"), QStringLiteral("alice")});
        lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 5); // no one waits
        QVERIFY(lines.at(5).endsWith(QLatin1String("\tcleared")));
        for (const QStringList &args : {QStringList{"unlock"}, QStringList{"failures", "a", "b"}})
            QCOMPARE(runSetup(config, args).exitCode, 2);
    } else {
        QCOMPARE(logins::clearFailures(q, QStringLiteral("alice")), 5);
    }
    QCOMPARE(logins::lockOf(q, QStringLiteral("alice")).failures, 0);
    QCOMPARE(logins::failures(q, QStringLiteral("alice")).size(), 5); // the record stays
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
