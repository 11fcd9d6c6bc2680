// Fresh test databases (SQLite always, PostgreSQL when the environment names a server) and dm.
#include "testdb.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/schema.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

namespace jxtest {

// Chooses the backends from the JX_TEST_ environment variables and gives a test a database of its
// own on one of them. The row functions pass backend names to data-driven tests, and the
// constructor turns such a name into an SQLite file or a newly created PostgreSQL database. The
// same settings then serve two connections: check_, through which the query helpers run, and the
// one inside the global dm. The destructor closes both before it drops the server database.
QStringList backends(bool withOdbc)
{
    QStringList b{QStringLiteral("sqlite")};
    if (!qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST")) {
        b << QStringLiteral("postgresql");
        if (withOdbc && !qEnvironmentVariableIsEmpty("JX_TEST_ODBC_DRIVER"))
            b << QStringLiteral("odbc");
    }
    return b;
}

void addBackendRows(bool withOdbc)
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : backends(withOdbc))
        QTest::newRow(qPrintable(b)) << b;
}

void addServerBackendRows()
{
    QTest::addColumn<QString>("backend");
    const QStringList all = backends(true);
    for (const QString &b : all)
        if (b != QLatin1String("sqlite"))
            QTest::newRow(qPrintable(b)) << b;
    // A size of 1 means sqlite alone, so the loop added no row; this one hands the test an empty
    // backend name.
    if (all.size() == 1)
        QTest::newRow("none") << QString();
}

ConnectionSettings TestDatabase::pgAdminSettings()
{
    ConnectionSettings s;
    s.backend = Backend::PostgreSQL;
    s.server = qEnvironmentVariable("JX_TEST_PG_HOST");
    const QString port = qEnvironmentVariable("JX_TEST_PG_PORT");
    if (!port.isEmpty())
        s.server += QLatin1Char(':') + port;
    s.userId = qEnvironmentVariable("JX_TEST_PG_USER");
    s.password = qEnvironmentVariable("JX_TEST_PG_PASSWORD");
    s.database = QStringLiteral("postgres");
    return s;
}

TestDatabase::TestDatabase(const QString &backend, bool withSchema) : backend_(backend)
{
    static int counter = 0;
    ++counter;
    if (backend == QLatin1String("sqlite")) {
        dir_ = std::make_unique<QTemporaryDir>();
        settings_.backend = Backend::SQLite;
        settings_.server = dir_->filePath(QStringLiteral("test.db"));
        // Opening for writing creates the file, and SQLite takes a file of zero length as an empty
        // database.
        QFile f(settings_.server);
        f.open(QIODevice::WriteOnly);
    } else {
        // The process id separates test programs sharing a server, the counter the objects within
        // one: the second in process 4711 gets jxt_4711_2.
        pgDatabase_ = QStringLiteral("jxt_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter);
        {
            Connection admin(QStringLiteral("jxtest-admin"));
            admin.setSettings(pgAdminSettings());
            // PostgreSQL copies template0 under any encoding, while template1 may refuse UTF8 if
            // it was made with another.
            admin.run(QStringLiteral("create database \"%1\" encoding 'UTF8' template template0").arg(pgDatabase_));
        }
        settings_ = pgAdminSettings();
        settings_.database = pgDatabase_;
        if (backend == QLatin1String("odbc")) {
            settings_.backend = Backend::Odbc;
            settings_.odbcDriver = qEnvironmentVariable("JX_TEST_ODBC_DRIVER");
        }
    }
    check_ = std::make_unique<Connection>(QStringLiteral("jxtest-check"));
    check_->setSettings(settings_);
    if (withSchema) {
        schema::createTables(*check_);
    }
    // dm outlives this object: a later TestDatabase finds it and points it at its own settings.
    if (!dm)
        dm = new Tdm;
    dm->ADOConnection1->setSettings(settings_);
    // Open, as the start-up leaves it when the database is there.
    dm->ADOConnection1->open();
}

TestDatabase::~TestDatabase()
{
    if (dm)
        dm->ADOConnection1->close();
    check_.reset();
    if (!pgDatabase_.isEmpty()) {
        // A DbError leaving a destructor would end the whole test program, so a failed drop only
        // warns.
        try {
            Connection admin(QStringLiteral("jxtest-admin"));
            admin.setSettings(pgAdminSettings());
            admin.run(QStringLiteral("drop database if exists \"%1\" with (force)").arg(pgDatabase_));
        } catch (const DbError &e) {
            qWarning("could not drop test database: %s", qPrintable(e.message()));
        }
    }
}

void TestDatabase::exec(const QString &sql, const SqlParams &params) { check_->run(sql, params); }

QList<QStringList> TestDatabase::rows(const QString &sql, const SqlParams &params)
{
    QSqlQuery q = check_->run(sql, params);
    QList<QStringList> out;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << (q.value(i).isNull() ? QStringLiteral("<NULL>") : q.value(i).toString());
        out << r;
    }
    return out;
}

QString TestDatabase::scalar(const QString &sql, const SqlParams &params)
{
    const auto r = rows(sql, params);
    // No row gives a null string, while a NULL value gives the text <NULL> from rows().
    return r.isEmpty() || r.first().isEmpty() ? QString() : r.first().first();
}

void TestDatabase::waitUntilSessionEnds(const QVariant &pid)
{
    // The wait is bounded: 250 rounds of 20 ms make about 5 seconds plus the queries, then it
    // returns even if the session is still listed.
    for (int i = 0; i < 250; ++i) {
        if (scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = :p"), {{QStringLiteral("p"), pid}})
            == QLatin1String("0"))
            break;
        QThread::msleep(20);
    }
    // The entry goes just before the server process ends and its socket closes.
    QThread::msleep(100);
}

int TestDatabase::count(const QString &table)
{
    // A table name cannot be a bound parameter, so it is quoted into the text.
    return scalar(QStringLiteral("select count(*) from ") + check_->quoteIdentifier(table)).toInt();
}

} // namespace jxtest
