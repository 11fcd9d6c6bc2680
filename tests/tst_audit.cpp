// The audit in the change log: logins, wrong passwords, lockouts and unlocks as entries of their
// own, the entries of permission changes and imports, the log window's filters by user and kind,
// and on PostgreSQL the server's refusal to let the programs' login rewrite the log or the ledger.
#include "data/backup.h"
#include "data/changelog.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/fees.h"
#include "data/logins.h"
#include "data/password.h"
#include "data/permissions.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/school.h"
#include "data/serverguard.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/UnitLog.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(8, 0, 0), Qt::UTC);
const QString kWrongPassword = QStringLiteral("guess-7Hq");

// The SysConfig.ini beside the test: the school's switch (or none), read anew at each look.
QString iniPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"); }

void writeIni(const QString &text)
{
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(iniPath()));
    f.write(text.toUtf8());
}

// Two administrators: whoever logs in last reads everyone's entries.
void addUsers(TestDatabase &db)
{
    for (const auto &[name, pw] : {std::pair{"alice", "Secret"}, std::pair{"bob", "Bob pw"}}) {
        db.exec(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
                {{QStringLiteral("u"), QString::fromLatin1(name)},
                 {QStringLiteral("p"), password::hash(QString::fromLatin1(pw))}});
        db.exec(QStringLiteral("insert into 用户角色(用户, 角色) values(:u, '管理员')"), {{QStringLiteral("u"), QString::fromLatin1(name)}});
    }
}

// A login window on its own clock.
struct Login {
    Login()
    {
        window.setClock([this] { return now; });
        window.show();
    }
    void attempt(const QString &user, const QString &typed)
    {
        auto *combo = jxtest::child<QComboBox>(&window, "FlatComboBox1");
        const int i = combo->findText(user);
        QVERIFY(i >= 0);
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        jxtest::child<QLineEdit>(&window, "FlatEdit1")->setText(typed);
        jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
    }
    QDateTime now = kStart;
    TForm1 window;
};

// (user, action, key, new values) of every entry, oldest first.
QList<QStringList> entries(TestDatabase &db)
{
    return db.rows(QStringLiteral("select user_name, action, row_key, coalesce(new_values, '') from change_log order by id"));
}

QJsonObject objectOf(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

void addTrainee(TestDatabase &db, const QString &number)
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, '学员', 'C1')"), {{QStringLiteral("x"), number}});
}

} // namespace

class TestAudit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!QFileInfo::exists(iniPath()), "a SysConfig.ini beside the test would change other tests");
        Form2 = new TForm2;
    }
    void cleanupTestCase() { QFile::remove(iniPath()); }
    void init()
    {
        if (dm)
            permissions::stop(*dm->ADOConnection1); // a login of an earlier case checks no later one
        Form2->hide();
        writeIni(QStringLiteral("[ui]\nschool = 1\n"));
    }
    void loginsInTheLog_data();
    void loginsInTheLog();
    void loginCostsNoRoundTrip();
    void loginToADatabaseWithoutTheLog_data() { jxtest::addBackendRows(); }
    void loginToADatabaseWithoutTheLog();
    void setupToolUnlockIsLogged();
    void windowFiltersByUserAndKind();
    void permissionAndImportEntries_data() { jxtest::addBackendRows(); }
    void permissionAndImportEntries();
    void serverRefusesRewrites();
    void guardRefusesUnfitLogins();
    void setupToolGuardsTheServer();
};

void TestAudit::loginsInTheLog_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("school");
    for (const QString &backend : jxtest::backends()) {
        QTest::newRow(qPrintable(backend + QStringLiteral(" school"))) << backend << true;
        QTest::newRow(qPrintable(backend + QStringLiteral(" plain"))) << backend << false;
    }
}

// A right password, then five wrong ones: a login entry, five failures naming the run, a lockout at
// the fifth; never the password typed. Without the school's edition the log keeps none of them.
void TestAudit::loginsInTheLog()
{
    QFETCH(QString, backend);
    QFETCH(bool, school);
    if (!school)
        writeIni(QStringLiteral("[ui]\nschool = 0\n"));
    TestDatabase db(backend);
    addUsers(db);
    ModalAnswerer boxes;
    Login login;
    login.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
    QVERIFY(Form2->isVisible());
    Form2->hide();
    login.window.show();
    for (int i = 0; i < 5; ++i) {
        login.attempt(QStringLiteral("bob"), kWrongPassword);
        login.now = login.now.addSecs(1);
    }
    QCOMPARE(db.count(QStringLiteral("login_failure")), 5);
    const QList<QStringList> rows = entries(db);
    if (!school) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.at(0).mid(0, 2), (QStringList{"alice", changelog::kLogin}));
    QCOMPARE(objectOf(rows.at(0).at(2)).value(QStringLiteral("admin")).toString(), QStringLiteral("alice"));
    for (int i = 1; i <= 5; ++i) {
        QCOMPARE(rows.at(i).mid(0, 2), (QStringList{"bob", changelog::kLoginFailed}));
        QCOMPARE(objectOf(rows.at(i).at(3)).value(QStringLiteral("连续错误")).toString(), QString::number(i));
    }
    QCOMPARE(rows.at(6).mid(0, 2), (QStringList{"bob", changelog::kLockout}));
    QCOMPARE(objectOf(rows.at(6).at(3)).value(QStringLiteral("等待秒数")).toString(), QStringLiteral("60"));
    // The workstation is named; the password typed is nowhere.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_log where workstation = ''")), QStringLiteral("0"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_log where old_values like :p or new_values like :p "
                                      "or row_key like :p"),
                       {{QStringLiteral("p"), QStringLiteral("%guess%")}}),
             QStringLiteral("0"));
    // The entries are no changes of rows: neither restored nor undone.
    const qint64 lockout = db.scalar(QStringLiteral("select max(id) from change_log")).toLongLong();
    QVERIFY_THROWS_EXCEPTION(DbError, changelog::restoreDeleted(db.check(), lockout));
    QVERIFY_THROWS_EXCEPTION(DbError, changelog::undoUpdate(db.check(), lockout));
}

// On a server a login's entry rides in the statement that clears the run: the school's edition
// costs a login no statement more than the plain one (tst_loginroundtrips counts those) but the one
// that reads the user's rights.
void TestAudit::loginCostsNoRoundTrip()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    addUsers(db);
    ModalAnswerer boxes;
    TForm1 window; // on the database's clock, as a workstation is
    window.show();
    const auto cost = [&](const QString &typed) {
        auto *combo = jxtest::child<QComboBox>(&window, "FlatComboBox1");
        const int i = combo->findText(QStringLiteral("alice"));
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        jxtest::child<QLineEdit>(&window, "FlatEdit1")->setText(typed);
        const quint64 before = dm->ADOConnection1->statementCount();
        jxtest::child<QPushButton>(&window, "FlatSpeedButton1")->click();
        return dm->ADOConnection1->statementCount() - before;
    };
    QCOMPARE(cost(QStringLiteral("Secret")), quint64(7 + 1));
    Form2->hide();
    window.show();
    QCOMPARE(cost(kWrongPassword), quint64(6));
    QCOMPARE(db.scalar(QStringLiteral("select string_agg(action, ',' order by id) from change_log")),
             QStringLiteral("login,loginfail"));
}

// A database made before the change log: the first login of the school's edition adds it (asking
// the catalogue only when its entry fails) and is its first entry.
void TestAudit::loginToADatabaseWithoutTheLog()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addUsers(db);
    db.exec(QStringLiteral("drop table change_log_undo"));
    db.exec(QStringLiteral("drop table change_log"));
    ModalAnswerer boxes;
    Login login;
    login.attempt(QStringLiteral("alice"), kWrongPassword);
    login.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
    QVERIFY(Form2->isVisible());
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误")});
    const QList<QStringList> rows = entries(db);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).mid(0, 2), (QStringList{"alice", changelog::kLoginFailed}));
    QCOMPARE(rows.at(1).mid(0, 2), (QStringList{"alice", changelog::kLogin}));
    QCOMPARE(db.count(QStringLiteral("login_failure")), 1);
    QVERIFY(schema::tableExists(db.check(), QStringLiteral("change_log_undo")));
}

// jiaxiao-setup unlock: the run cleared and the unlock logged as the tool's, naming the account;
// --program-login is refused on an embedded database.
void TestAudit::setupToolUnlockIsLogged()
{
    TestDatabase db(QStringLiteral("sqlite"));
    addUsers(db);
    {
        Query q(&db.check());
        for (int i = 0; i < 6; ++i)
            logins::recordFailure(q, QStringLiteral("bob"), kStart.addSecs(i), QStringLiteral("ws1"));
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[sql]\nserver = %1\n[ui]\nschool = 1\n").arg(db.settings().server).toUtf8());
    f.close();
    const jxtest::SetupRun r = jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("unlock"), QStringLiteral("bob")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QList<QStringList> rows = entries(db);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).mid(0, 2), (QStringList{"jiaxiao-setup", changelog::kUnlock}));
    QCOMPARE(objectOf(rows.at(0).at(2)).value(QStringLiteral("admin")).toString(), QStringLiteral("bob"));
    QCOMPARE(objectOf(rows.at(0).at(3)).value(QStringLiteral("清除次数")).toString(), QStringLiteral("6"));

    const jxtest::SetupRun guarded =
        jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("upgrade"), QStringLiteral("--program-login"),
                          QStringLiteral("clerk")});
    QCOMPARE(guarded.exitCode, 1);
    QVERIFY2(guarded.err.contains(QStringLiteral("PostgreSQL")), qPrintable(guarded.err));
    const jxtest::SetupRun misplaced = jxtest::runSetup(
        {QStringLiteral("--config"), config, QStringLiteral("unlock"), QStringLiteral("bob"), QStringLiteral("--program-login"),
         QStringLiteral("clerk")});
    QCOMPARE(misplaced.exitCode, 2);
}

// The log window in the school's edition: 种类 and 用户 narrow the list to one user's entries of one
// kind, shown in the clerk's words; without the edition there is no 种类.
void TestAudit::windowFiltersByUserAndKind()
{
    TestDatabase db(QStringLiteral("sqlite"));
    addUsers(db);
    {
        ModalAnswerer boxes;
        Login login;
        login.attempt(QStringLiteral("alice"), QStringLiteral("Secret"));
        Form2->hide();
        login.window.show();
        login.attempt(QStringLiteral("alice"), kWrongPassword);
        login.attempt(QStringLiteral("bob"), kWrongPassword);
        login.attempt(QStringLiteral("bob"), QStringLiteral("Bob pw"));
        Form2->hide();
    }
    addTrainee(db, QStringLiteral("2024001")); // not through the layer: no entry
    changelog::start(db.check(), QStringLiteral("bob"), QStringLiteral("ws"));
    {
        Query q(&db.check());
        changelog::rerun(q, QStringLiteral("受训人员信息"), QStringLiteral("update 受训人员信息 set xm = '李四' where xh = '2024001'"));
    }
    changelog::stop(db.check());

    struct Case {
        const char *user; // nullptr: 全部
        const char *kind; // nullptr: 全部
        QStringList actions; // of the rows shown, newest first (their shown texts)
    };
    const Case cases[] = {
        {"bob", "登录失败", {"登录失败"}},
        {"bob", nullptr, {"修改", "登录", "登录失败"}},
        {nullptr, "登录", {"登录", "登录"}},
        {nullptr, "数据修改", {"修改"}},
        {"alice", "锁定", {}},
    };
    TchangeLog w;
    w.show();
    QVERIFY(w.KindBox->isVisible());
    for (const Case &c : cases) {
        w.UserBox->setCurrentIndex(c.user ? w.UserBox->findText(QString::fromUtf8(c.user)) : 0);
        w.KindBox->setCurrentIndex(c.kind ? w.KindBox->findText(QString::fromUtf8(c.kind)) : 0);
        QVERIFY(w.UserBox->currentIndex() >= 0 && w.KindBox->currentIndex() >= 0);
        w.SearchButton->click();
        QStringList shown;
        for (int r = 0; r < w.LogGrid->model()->rowCount(); ++r) {
            shown << w.LogGrid->cellText(r, 5);
            if (c.user)
                QCOMPARE(w.LogGrid->cellText(r, 2), QString::fromUtf8(c.user));
        }
        QCOMPARE(shown, c.actions);
    }
    // The failure's record is the account, its values the run.
    w.UserBox->setCurrentIndex(w.UserBox->findText(QStringLiteral("alice")));
    w.KindBox->setCurrentIndex(w.KindBox->findText(QStringLiteral("登录失败")));
    w.SearchButton->click();
    QCOMPARE(w.LogGrid->cellText(0, 6), QStringLiteral("alice"));
    QCOMPARE(w.LogGrid->cellText(0, 8), QStringLiteral("连续错误：1"));

    writeIni(QStringLiteral("[ui]\nchangelog = 1\n"));
    TchangeLog plain;
    plain.show();
    QVERIFY(!plain.KindBox->isVisible());
    QCOMPARE(plain.LogGrid->model()->rowCount(), 5);
}

// The entries the roles' and the import's windows write: under the author logged in, in the
// caller's transaction (gone with its rollback), none while the log is off.
void TestAudit::permissionAndImportEntries()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = *dm->ADOConnection1;
    const changelog::PermissionChange change{QStringLiteral("admin"), changelog::accountKey(QStringLiteral("bob")),
                                             {{QStringLiteral("收费"), QStringLiteral("查看")}},
                                             {{QStringLiteral("收费"), QStringLiteral("查看、新增")}}};
    changelog::recordPermissionChange(c, change); // the log is off: nothing
    QCOMPARE(db.count(QStringLiteral("change_log")), 0);
    QVERIFY(changelog::start(c, QStringLiteral("alice"), QStringLiteral("ws1")));
    changelog::recordPermissionChange(c, change);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("学员.csv"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("xh,xm\n2024001,张三\n");
    f.close();
    const QString hash = changelog::fileHash(file);
    QCOMPARE(hash, QStringLiteral("%1").arg(QString::fromLatin1(
                       QCryptographicHash::hash("xh,xm\n2024001,张三\n", QCryptographicHash::Sha256).toHex())));
    QVERIFY(changelog::fileHash(dir.filePath(QStringLiteral("none.csv"))).isEmpty());
    try {
        c.runInTransaction([&] {
            changelog::recordImport(c, {QStringLiteral("受训人员信息"), QStringLiteral("学员.csv"), hash, QStringLiteral("insert"),
                                        {}, 1, 1, 0, 0});
            throw DbError(QStringLiteral("rolled back"));
        });
    } catch (const DbError &) {
    }
    QCOMPARE(db.count(QStringLiteral("change_log")), 1);
    changelog::recordImport(c, {QStringLiteral("受训人员信息"), QStringLiteral("学员.csv"), hash, QStringLiteral("upsert"),
                                QStringLiteral("xh"), 3, 1, 1, 1});
    changelog::stop(c);
    const QList<QStringList> rows = db.rows(
        QStringLiteral("select user_name, workstation, table_name, action, row_key, coalesce(old_values, ''), new_values "
                       "from change_log order by id"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).mid(0, 4), (QStringList{"alice", "ws1", "admin", changelog::kPermission}));
    QCOMPARE(objectOf(rows.at(0).at(5)).value(QStringLiteral("收费")).toString(), QStringLiteral("查看"));
    QCOMPARE(objectOf(rows.at(0).at(6)).value(QStringLiteral("收费")).toString(), QStringLiteral("查看、新增"));
    QCOMPARE(rows.at(1).mid(0, 4), (QStringList{"alice", "ws1", "受训人员信息", changelog::kImport}));
    const QJsonObject details = objectOf(rows.at(1).at(6));
    QCOMPARE(details.value(QStringLiteral("文件")).toString(), QStringLiteral("学员.csv"));
    QCOMPARE(details.value(QStringLiteral("SHA-256")).toString(), hash);
    QCOMPARE(details.value(QStringLiteral("行数")).toString(), QStringLiteral("3"));
    QCOMPARE(details.value(QStringLiteral("拒绝")).toString(), QStringLiteral("1"));
    // Filtered by kind and user through the data layer as the window does.
    changelog::Filter filter;
    filter.user = QStringLiteral("alice");
    filter.kinds = QStringList{changelog::kImport};
    QCOMPARE(changelog::entries(c, filter).size(), 1);
}

namespace {
// A login of the server's for the test alone (the server's logins outlive its databases), dropped
// with the test's database's owner role afterwards.
struct ServerLogin {
    QString name;
    QString password = QStringLiteral("clerk pw %1").arg(QCoreApplication::applicationPid());
    QStringList roles; // to drop afterwards
    explicit ServerLogin(const QString &suffix = QString(), const QString &options = QString())
        : name(QStringLiteral("jxclerk_%1%2").arg(QCoreApplication::applicationPid()).arg(suffix))
    {
        Connection admin(QStringLiteral("tst_audit_roles"));
        admin.setSettings(TestDatabase::pgAdminSettings());
        admin.run(QStringLiteral("drop role if exists %1").arg(admin.quoteIdentifier(name)));
        admin.run(QStringLiteral("create role %1 login %2 password '%3'").arg(admin.quoteIdentifier(name), options, password));
        roles << name;
    }
    ~ServerLogin()
    {
        try {
            Connection admin(QStringLiteral("tst_audit_roles"));
            admin.setSettings(TestDatabase::pgAdminSettings());
            for (const QString &role : roles)
                admin.run(QStringLiteral("drop role if exists %1").arg(admin.quoteIdentifier(role)));
        } catch (const DbError &e) {
            qWarning("could not drop the test's roles: %s", qPrintable(e.message()));
        }
    }
};
} // namespace

// After the guard a plain SQL client on the programs' login can add rows but not rewrite, delete,
// empty or unguard the change log and the ledger, while the program's own writes through that
// login all still work: logged changes, a restore from the log, a login, charges, payments (the
// receipt counter), voids, receipts, a backup.
void TestAudit::serverRefusesRewrites()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    // Every table of posted money is among those guarded.
    for (const QString &table : school::tableNames())
        if (fees::holdsMoney(table))
            QVERIFY2(serverguard::writtenOnceTables().contains(table), qPrintable(table));
    ServerLogin clerk;
    {
        TestDatabase db(QStringLiteral("postgresql"));
        clerk.roles.prepend(serverguard::ownerRoleOf(db.settings().database)); // dropped before the login
        addUsers(db);
        addTrainee(db, QStringLiteral("2024001"));
        dm->ADOConnection1->close();
        const QStringList said = serverguard::guard(db.check(), clerk.name);
        QVERIFY(said.join(QLatin1Char('\n')).contains(clerk.name));
        serverguard::guard(db.check(), clerk.name); // again, as after an upgrade: harmless

        ConnectionSettings asClerk = db.settings();
        asClerk.userId = clerk.name;
        asClerk.password = clerk.password;
        Connection program(QStringLiteral("tst_audit_program"));
        program.setSettings(asClerk);
        // The program's writes.
        {
            Query q(&program);
            const logins::Attempt a = logins::attempt(q, QStringLiteral("alice"), QDateTime(), QStringLiteral("ws"),
                                                      [] { return true; });
            QCOMPARE(int(a.outcome), int(logins::Attempt::Outcome::Right));
        }
        QVERIFY(changelog::start(program, QStringLiteral("alice"), QStringLiteral("ws")));
        {
            Query q(&program);
            changelog::rerun(q, QStringLiteral("部门"), QStringLiteral("insert into 部门(名称) values ('培训部')"));
            changelog::rerun(q, QStringLiteral("部门"), QStringLiteral("delete from 部门 where 名称 = '培训部'"));
        }
        const qint64 deleted = db.scalar(QStringLiteral("select max(id) from change_log where action = 'delete'")).toLongLong();
        changelog::restoreDeleted(program, deleted);
        QCOMPARE(db.count(QStringLiteral("部门")), 1);
        const fees::Posted charged = fees::charge(program, {QStringLiteral("2024001"), QStringLiteral("学费"), QStringLiteral("3000"), {}, {}},
                                                  QStringLiteral("alice"));
        QVERIFY2(!charged.refusal, qPrintable(charged.refusal.message()));
        const fees::Posted paid = fees::pay(program, {QStringLiteral("2024001"), QStringLiteral("1000"), QStringLiteral("现金"), {}, {}, false},
                                            QStringLiteral("alice"));
        QVERIFY2(!paid.refusal, qPrintable(paid.refusal.message()));
        const fees::Posted again = fees::pay(program, {QStringLiteral("2024001"), QStringLiteral("500"), QStringLiteral("现金"), {}, {}, false},
                                             QStringLiteral("alice"));
        QVERIFY(!again.refusal);
        QVERIFY(fees::printReceipt(program, paid.id, QStringLiteral("alice")));
        QVERIFY(fees::printReceipt(program, paid.id, QStringLiteral("alice"))->reprint);
        const fees::Refusal voided = fees::voidLine(program, again.id, QStringLiteral("收错"), QStringLiteral("alice"));
        QVERIFY2(!voided, qPrintable(voided.message()));
        changelog::stop(program);
        QTemporaryDir dir;
        backup::writeCopy(program, dir.filePath(QStringLiteral("copy.db")));

        const QString log = db.scalar(QStringLiteral("select count(*) || ',' || max(id) from change_log"));
        const QString ledger = db.scalar(QStringLiteral("select string_agg(金额 || ':' || 作废, ',' order by jx_rowid) from 学员账目"));
        const QString counter = db.scalar(QStringLiteral("select 上一号 from 收据计数"));
        QCOMPARE(counter, QStringLiteral("2"));
        // A SQL client on the same login: every rewrite refused, whatever it tries.
        const char *const refused[] = {
            "update change_log set user_name = 'nobody'",
            "delete from change_log",
            "truncate change_log",
            "update change_log_undo set note = ''",
            "delete from change_log_undo",
            "update 学员账目 set 金额 = 1",
            "update 学员账目 set 作废 = 0",
            "update 学员账目 set 作废 = 1, 金额 = 1 where 作废 = 0",
            "delete from 学员账目",
            "truncate 学员账目 cascade",
            "update 收据计数 set 上一号 = 0",
            "update 收据计数 set 上一号 = 上一号 - 1",
            "delete from 收据计数",
            "update 收据打印 set 经手人 = 'nobody'",
            "delete from 收据打印",
            "update 收费依据 set 分钟 = 0",
            "delete from 收费依据",
            "drop table change_log",
            "alter table change_log disable trigger jx_log_written_once",
            "drop trigger jx_ledger_void_only on 学员账目",
            "create or replace function jx_written_once() returns trigger language plpgsql as $$ begin return null; end $$",
            "alter table 学员账目 owner to current_user",
            "select setval(pg_get_serial_sequence('change_log', 'id'), 1)",
            "set session_replication_role = replica",
            "create table public.x (a int)",
            "create schema jx_shadow",
        };
        for (const char *statement : refused) {
            const QString sql = QString::fromUtf8(statement);
            bool failed = false;
            try {
                program.runInTransaction([&] { program.run(sql); });
            } catch (const DbError &) {
                failed = true;
            }
            QVERIFY2(failed, statement);
        }
        QCOMPARE(db.scalar(QStringLiteral("select count(*) || ',' || max(id) from change_log")), log);
        QCOMPARE(db.scalar(QStringLiteral("select string_agg(金额 || ':' || 作废, ',' order by jx_rowid) from 学员账目")), ledger);
        QCOMPARE(db.scalar(QStringLiteral("select 上一号 from 收据计数")), counter);
        QCOMPARE(db.count(QStringLiteral("收据打印")), 2);
        // The triggers hold for every login, the server's superuser too.
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral("delete from change_log")));
        // What stays open to the login is what the program does itself: adding rows.
        program.run(QStringLiteral("insert into change_log (table_name, action) values ('x', 'insert')"));
        program.close();
    }
}

// The guard is refused, with a reason, for a login it could not hold: the connected one, one that
// is not there, a name that is no plain name.
void TestAudit::guardRefusesUnfitLogins()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    ServerLogin mighty(QStringLiteral("_mighty"), QStringLiteral("createrole"));
    ServerLogin member(QStringLiteral("_member"));
    const QString owner = serverguard::ownerRoleOf(db.settings().database);
    member.roles.prepend(owner);
    db.exec(QStringLiteral("create role %1 nologin").arg(db.check().quoteIdentifier(owner)));
    db.exec(QStringLiteral("grant %1 to %2").arg(db.check().quoteIdentifier(owner), db.check().quoteIdentifier(member.name)));
    const struct {
        QString login;
        const char *said;
    } cases[] = {
        {TestDatabase::pgAdminSettings().userId, "就是现在连接所用的登录名"},
        {QStringLiteral("jx_nobody_%1").arg(QCoreApplication::applicationPid()), "没有可登录的登录名"},
        {QStringLiteral("clerk'; drop table change_log; --"), "只能由字母"},
        {mighty.name, "能创建角色"},
        {member.name, "的成员"},
    };
    for (const auto &c : cases) {
        QString message;
        try {
            serverguard::guard(db.check(), c.login);
        } catch (const DbError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QString::fromUtf8(c.said)), qPrintable(c.login + QStringLiteral(": ") + message));
    }
    QVERIFY(schema::tableExists(db.check(), QStringLiteral("change_log")));
    // On an embedded database there is no guard to set.
    TestDatabase file(QStringLiteral("sqlite"));
    QVERIFY(!serverguard::available(file.check()));
}

// jiaxiao-setup init and upgrade with --program-login on a server: the database the tool makes
// (the configuration's own catalogue, which tst_schema uses too: CTest runs the two apart) is
// guarded for the login; upgrade without the option says that it could be.
void TestAudit::setupToolGuardsTheServer()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    const QString catalog = ConnectionSettings().database;
    Connection admin(QStringLiteral("tst_audit_catalogues"));
    admin.setSettings(TestDatabase::pgAdminSettings());
    const auto exists = [&] {
        QSqlQuery q = admin.run(QStringLiteral("select count(*) from pg_database where datname = :d"), {{QStringLiteral("d"), catalog}});
        return q.next() && q.value(0).toInt() > 0;
    };
    if (exists())
        QSKIP("the test server holds a database of that name already; not touching it");
    ServerLogin clerk;
    clerk.roles.prepend(serverguard::ownerRoleOf(catalog));
    bool made = false; // dropped afterwards only when this test made it
    const auto cleanup = qScopeGuard([&] {
        if (made)
            admin.run(QStringLiteral("drop database if exists %1 with (force)").arg(admin.quoteIdentifier(catalog)));
    });
    const ConnectionSettings s = TestDatabase::pgAdminSettings();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[sql]\ntype = postgresql\nserver = \"%1\"\nuserid = %2\npsw = \"%3\"\n[ui]\nschool = 1\n")
                .arg(s.server, s.userId, s.password)
                .toUtf8());
    f.close();
    const QStringList cfg{QStringLiteral("--config"), config};
    jxtest::SetupRun r = jxtest::runSetup(cfg + QStringList{"init", "admin", "--program-login", clerk.name}, "admin pw\n");
    made = r.out.contains(QStringLiteral("Created"));
    if (!made && r.exitCode != 0 && exists())
        QSKIP("another test made that database meanwhile; not touching it");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("owner role")), qPrintable(r.out));

    ConnectionSettings asClerk = s;
    asClerk.database = catalog;
    asClerk.userId = clerk.name;
    asClerk.password = clerk.password;
    {
        Connection program(QStringLiteral("tst_audit_tool_clerk"));
        program.setSettings(asClerk);
        QSqlQuery q = program.run(QStringLiteral("select count(*) from change_log"));
        QVERIFY(q.next() && q.value(0).toInt() > 0); // the first user's entry
        q = QSqlQuery();
        program.run(QStringLiteral("insert into 部门(名称) values ('培训部')"));
        QVERIFY_THROWS_EXCEPTION(DbError, program.run(QStringLiteral("delete from change_log")));
        QVERIFY_THROWS_EXCEPTION(DbError, program.run(QStringLiteral("alter table change_log disable trigger all")));
        program.close();
    }
    r = jxtest::runSetup(cfg + QStringList{"upgrade", "--program-login", clerk.name});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = jxtest::runSetup(cfg + QStringList{"upgrade"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("--program-login")), qPrintable(r.out));
}

QTEST_MAIN(TestAudit)
#include "tst_audit.moc"
