// A server across the network: a server that restarts and a network that drops, failover to a
// promoted standby, TLS with a test certificate authority, PgBouncer in session and transaction mode.
// Every server here is started by the test itself, in a temporary folder.
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "forms/registers/pingding.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/servers.h"
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>
#include <thread>

using jxtest::ModalAnswerer;
using jxtest::PgCluster;
using jxtest::ServerFolder;

namespace {

const QString kDatabase = QStringLiteral("jxnet");
const QString kInsert = QStringLiteral("insert into 部门(名称) values(:mc)");

// The PostgreSQL programs the tests start servers with; the missing ones by name.
QStringList missingPrograms(const QStringList &extra = {})
{
    QStringList missing;
    for (const QString &p : QStringList{QStringLiteral("initdb"), QStringLiteral("pg_ctl"), QStringLiteral("psql")} + extra)
        if (jxtest::serverProgram(p).isEmpty())
            missing << p;
    return missing;
}

// A new database kDatabase on `cluster` with the program's tables.
bool createDatabase(const PgCluster &cluster, QString *error)
{
    if (!cluster.psql(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(kDatabase), error))
        return false;
    try {
        Connection setup(QStringLiteral("jxnet-setup"));
        setup.setSettings(cluster.settings(kDatabase));
        schema::createTables(setup);
    } catch (const DbError &e) {
        *error = e.message();
        return false;
    }
    return true;
}

// Rows of one column, sorted, read on a connection of its own.
QStringList column(const ConnectionSettings &settings, const QString &sql)
{
    Connection c(QStringLiteral("jxnet-check"));
    c.setSettings(settings);
    QSqlQuery q = c.run(sql);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    out.sort();
    return out;
}

// The department window on dm's connection, with its name box and add button.
struct DepartmentWindow {
    TformYX window;
    QLineEdit *name = nullptr;
    QPushButton *add = nullptr;
    DepartmentWindow()
    {
        window.show();
        name = jxtest::child<QLineEdit>(&window, "Edit1");
        add = jxtest::child<QPushButton>(&window, "b_bc");
    }
    void type(const QString &text) { name->setText(text); }
};

void pointDm(const ConnectionSettings &settings)
{
    if (!dm)
        dm = new Tdm;
    dm->ADOConnection1->setSettings(settings);
    dm->ADOConnection1->open();
}

} // namespace

class TestServerNet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void outage_data();
    void outage();
    void failover();
    void tls_data();
    void tls();
    void pgbouncer_data();
    void pgbouncer();
    void cleanupTestCase();

private:
    // A plain server of the test's own (scram over TCP), with kDatabase; started at the first use.
    PgCluster *plain();
    std::unique_ptr<ServerFolder> folder_;
    std::unique_ptr<PgCluster> plain_;
    std::unique_ptr<ServerFolder> tlsFolder_;
    std::unique_ptr<PgCluster> tls_;
    jxtest::TestCa ca_, other_;
};

void TestServerNet::initTestCase()
{
    const QStringList missing = missingPrograms();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("PostgreSQL's server programs are not installed (%1)").arg(missing.join(u' '))));
    folder_ = std::make_unique<ServerFolder>();
}

PgCluster *TestServerNet::plain()
{
    if (plain_)
        return plain_.get();
    auto cluster = std::make_unique<PgCluster>(*folder_, QStringLiteral("plain"));
    QString error;
    if (!cluster->init({}, {}, &error) || !cluster->start(&error) || !createDatabase(*cluster, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    plain_ = std::move(cluster);
    return plain_.get();
}

void TestServerNet::cleanupTestCase()
{
    delete dm;
    dm = nullptr;
    plain_.reset();
    tls_.reset();
    tlsFolder_.reset();
}

void TestServerNet::outage_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("server restarted while idle") << QStringLiteral("restart");
    QTest::newRow("server down") << QStringLiteral("down");
    QTest::newRow("network cut while saving") << QStringLiteral("cut");
    QTest::newRow("network stalls while saving") << QStringLiteral("stall");
}

// The server goes away, or the network between, and comes back: the window stays with its typed
// text throughout, and saves it once when the server is back. A session that went while idle is
// opened again before the next statement, unseen. While the server cannot be reached every try says
// so; a save that was under way when the connection was cut is reported not saved, once. A network
// that stalls and comes back within the wait loses nothing: the statement in flight arrives late,
// and nothing is said.
void TestServerNet::outage()
{
    QFETCH(QString, how);
    PgCluster *server = plain();
    QVERIFY(server);
    jxtest::TcpProxy proxy(server->port());
    ConnectionSettings s = server->settings(kDatabase);
    const bool viaProxy = how == QLatin1String("cut") || how == QLatin1String("stall");
    if (viaProxy)
        s.server = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    pointDm(s);
    const QString before = QStringLiteral("断线前-") + how, during = QStringLiteral("断线中-") + how;
    DepartmentWindow w;
    ModalAnswerer boxes;
    w.type(before);
    w.add->click();
    QCOMPARE(boxes.count(), 0);
    w.type(during);
    QString error;

    const auto refusedWhileAway = [&](int expectedBoxes) {
        w.add->click();
        QCOMPARE(boxes.count(), expectedBoxes);
        QVERIFY2(boxes.last().text.contains(QStringLiteral("无法连接数据库服务器")), qPrintable(boxes.last().text));
        QCOMPARE(w.name->text(), during);
        QVERIFY(w.window.isVisible());
    };
    if (how == QLatin1String("restart")) {
        QVERIFY(server->stop());
        QVERIFY2(server->start(&error), qPrintable(error));
    } else if (how == QLatin1String("down")) {
        QVERIFY(server->stop());
        refusedWhileAway(1);
        refusedWhileAway(2);
        QVERIFY2(server->start(&error), qPrintable(error));
    } else {
        // The network stops passing anything; a moment later it comes back, or is cut.
        proxy.stall();
        std::thread later([&] {
            QThread::msleep(1000);
            if (how == QLatin1String("cut"))
                proxy.cut();
            else
                proxy.resume();
        });
        QElapsedTimer clock;
        clock.start();
        w.add->click();
        const qint64 waited = clock.elapsed();
        later.join();
        QVERIFY2(waited >= 800, qPrintable(QString::number(waited))); // it was under way while the network was down
        if (how == QLatin1String("cut")) {
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.last().text.contains(QStringLiteral("连接中断了")), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains(QStringLiteral("没有保存")), qPrintable(boxes.last().text));
            QCOMPARE(w.name->text(), during);
            refusedWhileAway(2);
            proxy.resume();
        }
    }
    const int shown = boxes.count();
    w.add->click();
    QCOMPARE(boxes.count(), shown);
    QCOMPARE(column(server->settings(kDatabase), QStringLiteral("select 名称 from 部门 where 名称 like '%-%1'").arg(how)),
             (QStringList{during, before}));
    dm->ADOConnection1->close();
}

// A primary with a synchronous streaming standby, and `server` naming both. The primary stops dead
// while writes go on: every write reported saved is on the promoted standby; writes that met the
// failover are reported not saved; the window keeps its text, says why it cannot save while no
// server takes writes, and saves on the new primary once the standby is promoted.
void TestServerNet::failover()
{
    if (!missingPrograms({QStringLiteral("pg_basebackup")}).isEmpty())
        QSKIP("pg_basebackup is not installed");
    ServerFolder folder;
    PgCluster primary(folder, QStringLiteral("primary")), standby(folder, QStringLiteral("standby"));
    QString error;
    QVERIFY2(primary.init({QStringLiteral("synchronous_commit = on")}, {}, &error), qPrintable(error));
    QVERIFY2(primary.start(&error), qPrintable(error));
    QVERIFY2(createDatabase(primary, &error), qPrintable(error));
    QVERIFY2(standby.initStandby(primary, {}, &error), qPrintable(error));
    QVERIFY2(standby.start(&error), qPrintable(error));
    // Commits wait for the standby from now on (before it was there, they would have waited for ever).
    QVERIFY(primary.psql(QStringLiteral("alter system set synchronous_standby_names = '*'")));
    QVERIFY(primary.psql(QStringLiteral("select pg_reload_conf()")));
    QString state;
    for (int i = 0; i < 100 && state != QLatin1String("sync"); ++i) {
        primary.psql(QStringLiteral("select sync_state from pg_stat_replication"), &state);
        if (state != QLatin1String("sync"))
            QThread::msleep(100);
    }
    QCOMPARE(state, QStringLiteral("sync"));

    ConnectionSettings s = primary.settings(kDatabase);
    s.server = QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(primary.port()).arg(standby.port());
    s.timeoutSeconds = 4;
    pointDm(s);
    Connection &c = *dm->ADOConnection1;
    DepartmentWindow w;
    ModalAnswerer boxes;

    // Writes, then one held up by another session's lock when the primary stops dead: it is in
    // flight at the failover.
    QStringList saved;
    for (int i = 0; i < 50; ++i) {
        c.run(kInsert, {{QStringLiteral("mc"), QStringLiteral("w%1").arg(i)}});
        saved << QStringLiteral("w%1").arg(i);
    }
    Connection locker(QStringLiteral("jxnet-locker"));
    locker.setSettings(primary.settings(kDatabase));
    locker.beginTransaction();
    locker.run(QStringLiteral("lock table 部门 in exclusive mode"));
    std::thread killer([&] {
        QThread::msleep(500);
        primary.stop(QStringLiteral("immediate"));
    });
    QVERIFY_THROWS_EXCEPTION(ConnectionLost, c.run(kInsert, {{QStringLiteral("mc"), QStringLiteral("in flight")}}));
    killer.join();
    locker.close();

    // No server takes writes: the standby is read-only until promoted.
    w.type(QStringLiteral("切换中"));
    w.add->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("都不接受写入")), qPrintable(boxes.last().text));
    QCOMPARE(w.name->text(), QStringLiteral("切换中"));

    QVERIFY2(standby.promote(&error), qPrintable(error));
    w.add->click();
    QCOMPARE(boxes.count(), 1);
    c.run(kInsert, {{QStringLiteral("mc"), QStringLiteral("after")}});

    const QStringList onNew = column(standby.settings(kDatabase), QStringLiteral("select 名称 from 部门"));
    for (const QString &name : std::as_const(saved))
        QVERIFY2(onNew.contains(name), qPrintable(name + QStringLiteral(" was reported saved and is lost")));
    QVERIFY(!onNew.contains(QStringLiteral("in flight")));
    QVERIFY(onNew.contains(QStringLiteral("切换中")));
    QVERIFY(onNew.contains(QStringLiteral("after")));
    c.close();
}

void TestServerNet::tls_data()
{
    QTest::addColumn<QString>("server");   // "tls" or "plain" (a server without TLS), through a proxy
    QTest::addColumn<QString>("host");     // the name the client is given for the proxy's address
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("rootcert"); // "ca", "other" (an unknown authority), a missing file, or none
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<QString>("refusal");  // what the message says; empty: it connects
    QTest::addColumn<bool>("clear");       // whether the password may be seen on the network
    QTest::addColumn<QString>("user");     // the login: kUser, or one the server takes with TLS only
    const bool odbc = !qEnvironmentVariableIsEmpty("JX_TEST_ODBC_DRIVER");
    for (const bool viaOdbc : {false, true}) {
        if (viaOdbc && !odbc)
            continue;
        const QString tag = viaOdbc ? QStringLiteral("odbc ") : QString();
        const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(tag + QString::fromLatin1(name))); };
        const QString me = QString::fromLatin1(PgCluster::kUser);
        row("verify-full") << "tls" << "localhost" << "verify-full" << "ca" << viaOdbc << "" << false << me;
        row("wrong host name") << "tls" << "127.0.0.1" << "verify-full" << "ca" << viaOdbc << "证书上的名称与" << false << me;
        row("unknown authority") << "tls" << "localhost" << "verify-full" << "other" << viaOdbc << "不是 [sql] sslrootcert"
                                 << false << me;
        if (!viaOdbc) {
            row("missing authority file") << "tls" << "localhost" << "verify-full" << "missing" << false << "证书机构文件不存在"
                                          << false << me;
            row("prefer takes TLS") << "tls" << "127.0.0.1" << "prefer" << "" << false << "" << false << me;
            row("verify-full, TLS-only login") << "tls" << "localhost" << "verify-full" << "ca" << false << "" << false
                                               << "jxtlsonly";
            row("disable, TLS-only login") << "tls" << "127.0.0.1" << "disable" << "" << false << "只接受加密连接" << false
                                           << "jxtlsonly";
            row("required, server without TLS") << "plain" << "127.0.0.1" << "require" << "" << false << "不接受加密连接"
                                                << false << me;
            // The check of the check: without TLS the server's clear-text password method is seen.
            row("disable shows the password") << "tls" << "127.0.0.1" << "disable" << "" << false << "" << true << me;
        }
    }
}

// A server with a certificate from a test authority, asking for the password in clear text (pg_hba
// "password", the worst case), and a login it takes with TLS only (hostssl, hostnossl reject):
// verify-full connects, a wrong host name or an unknown authority is refused with a clear message,
// and once TLS is asked for the password never crosses the network readable.
void TestServerNet::tls()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(QString, sslmode);
    QFETCH(QString, rootcert);
    QFETCH(bool, odbc);
    QFETCH(QString, refusal);
    QFETCH(bool, clear);
    QFETCH(QString, user);
    if (jxtest::serverProgram(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    QString error;
    jxtest::TestCa &ca = ca_, &other = other_;
    if (!tls_) {
        tlsFolder_ = std::make_unique<ServerFolder>();
        tls_ = std::make_unique<PgCluster>(*tlsFolder_, QStringLiteral("tls"));
        ServerFolder *folder = tlsFolder_.get();
        PgCluster *tlsServer = tls_.get();
        QVERIFY2(ca.make(*folder, QStringLiteral("ca"), &error), qPrintable(error));
        QVERIFY2(other.make(*folder, QStringLiteral("other"), &error), qPrintable(error));
        QVERIFY2(tlsServer->init({QStringLiteral("ssl = on"), QStringLiteral("ssl_cert_file = 'server.crt'"),
                                  QStringLiteral("ssl_key_file = 'server.key'")},
                                 {QStringLiteral("hostssl all all 127.0.0.1/32 password"),
                                  QStringLiteral("hostnossl all jxtlsonly 127.0.0.1/32 reject"),
                                  QStringLiteral("hostnossl all all 127.0.0.1/32 password")},
                                 &error),
                 qPrintable(error));
        QVERIFY2(ca.signServer(*folder, QStringLiteral("localhost"), tlsServer->dataDir(), &error), qPrintable(error));
        QVERIFY2(tlsServer->start(&error), qPrintable(error));
        QVERIFY2(createDatabase(*tlsServer, &error), qPrintable(error));
        QVERIFY(tlsServer->psql(QStringLiteral("create role jxtlsonly login password '%1'").arg(PgCluster::password())));
    }
    PgCluster *target = server == QLatin1String("tls") ? tls_.get() : plain();
    QVERIFY(target);
    jxtest::TcpProxy proxy(target->port());
    ConnectionSettings s = target->settings(kDatabase);
    s.server = QStringLiteral("%1:%2").arg(host).arg(proxy.port());
    s.userId = user;
    s.sslMode = sslmode;
    s.sslRootCert = rootcert == QLatin1String("ca")      ? ca.certificate
                    : rootcert == QLatin1String("other") ? other.certificate
                    : rootcert == QLatin1String("missing") ? tlsFolder_->file(QStringLiteral("no-such-ca.crt"))
                                                         : QString();
    if (odbc) {
        s.backend = Backend::Odbc;
        s.odbcDriver = qEnvironmentVariable("JX_TEST_ODBC_DRIVER");
    }
    Connection c(QStringLiteral("jxnet-tls"));
    c.setSettings(s);
    try {
        c.open();
        QSqlQuery q = c.run(QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid()"));
        QVERIFY(q.next());
        QVERIFY2(refusal.isEmpty(), "connected where it should have been refused");
        QCOMPARE(q.value(0).toBool(), sslmode != QLatin1String("disable"));
    } catch (const ConnectFailed &e) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        QVERIFY(!e.message().contains(s.password));
    }
    c.close();
    QCOMPARE(proxy.clientBytes().contains(s.password.toUtf8()), clear);
}

void TestServerNet::pgbouncer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<Pooler>("pooler");
    QTest::newRow("session") << QStringLiteral("session") << Pooler::Session;
    QTest::newRow("transaction, pooler = transaction") << QStringLiteral("transaction") << Pooler::Transaction;
    QTest::newRow("transaction, not told") << QStringLiteral("transaction") << Pooler::None;
}

// The program through PgBouncer. In session mode it is a server like any other. In transaction mode
// each transaction may reach another server session, where the statements prepared in the last one
// are unknown: with pooler = transaction nothing is prepared and every statement goes whole with its
// values; not told, the first kept statement that a server session does not know is found out, run
// again whole (it had done nothing), and none is kept from then on.
void TestServerNet::pgbouncer()
{
    QFETCH(QString, mode);
    QFETCH(Pooler, pooler);
    if (jxtest::serverProgram(QStringLiteral("pgbouncer")).isEmpty())
        QSKIP("pgbouncer is not installed");
    PgCluster *server = plain();
    QVERIFY(server);
    ServerFolder folder;
    jxtest::PgBouncer bouncer(folder);
    QString error;
    // Server sessions taken in turn, not the last one freed: each transaction of one client reaches
    // another session, as under load.
    QVERIFY2(bouncer.start(server->port(), QString::fromLatin1(PgCluster::kUser), PgCluster::password(), mode,
                           {QStringLiteral("server_round_robin = 1"), QStringLiteral("default_pool_size = 3")}, &error),
             qPrintable(error));
    ConnectionSettings s = server->settings(kDatabase);
    s.server = QStringLiteral("127.0.0.1:%1").arg(bouncer.port());
    s.pooler = pooler;
    {
        // Three server sessions in the pool.
        std::vector<std::unique_ptr<Connection>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<Connection>(QStringLiteral("jxnet-pool%1").arg(i)));
            clients.back()->setSettings(s);
            clients.back()->beginTransaction();
            clients.back()->run(QStringLiteral("select 1"));
        }
        for (auto &client : clients)
            client->rollback();
    }
    pointDm(s);
    Connection &c = *dm->ADOConnection1;
    const quint64 prepared = c.prepareCount();
    const QString tag = mode + QString::number(int(pooler));
    for (int i = 0; i < 4; ++i) {
        QSqlQuery q = c.run(QStringLiteral("select :a || '-' || :b"),
                            {{QStringLiteral("a"), tag}, {QStringLiteral("b"), QString::number(i)}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), tag + u'-' + QString::number(i));
    }
    DepartmentWindow w;
    ModalAnswerer boxes;
    for (int i = 0; i < 3; ++i) {
        w.type(QStringLiteral("池%1-%2").arg(tag).arg(i));
        w.add->click();
    }
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(column(server->settings(kDatabase), QStringLiteral("select 名称 from 部门 where 名称 like '池%1-%'").arg(tag)),
             (QStringList{QStringLiteral("池%1-0").arg(tag), QStringLiteral("池%1-1").arg(tag), QStringLiteral("池%1-2").arg(tag)}));
    if (mode == QLatin1String("session")) {
        QVERIFY(c.keepsStatements());
        QVERIFY(c.prepareCount() > prepared);
    } else {
        QVERIFY(!c.keepsStatements());
        if (pooler == Pooler::Transaction)
            QCOMPARE(c.prepareCount(), prepared);
    }
    c.close();
}

QTEST_MAIN(TestServerNet)
#include "tst_servernet.moc"
