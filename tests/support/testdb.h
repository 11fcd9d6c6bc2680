// Fresh test databases (SQLite always, PostgreSQL when the environment names a server) and dm.
#pragma once
#include "data/connectionsettings.h"
#include "data/sqlparams.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class Connection;

namespace jxtest {

// The backends to run on: "sqlite", then "postgresql" when JX_TEST_PG_HOST is set.
// withOdbc adds "odbc" (PostgreSQL reached through QODBC and JX_TEST_ODBC_DRIVER).
QStringList backends(bool withOdbc = false);
// Adds a "backend" column with one row per backend to the current _data() table.
void addBackendRows(bool withOdbc = false);
// The same for the server backends only ("postgresql", "odbc"); with no server named, one row
// "none" whose backend is empty (the test skips).
void addServerBackendRows();

class TestDatabase {
public:
    // Creates a new empty database on `backend`, with the tables of db/<dialect>.sql when
    // withSchema, and points dm (created when missing, without connecting) at it.
    explicit TestDatabase(const QString &backend, bool withSchema = true);
    ~TestDatabase();

    const ConnectionSettings &settings() const { return settings_; }
    QString backend() const { return backend_; }
    Connection &check() { return *check_; } // a second connection, for looking at committed rows

    // Runs a statement on the check connection.
    void exec(const QString &sql, const SqlParams &params = {});
    // All rows of a select on the check connection, each value as text (NULL as "<NULL>").
    QList<QStringList> rows(const QString &sql, const SqlParams &params = {});
    QString scalar(const QString &sql, const SqlParams &params = {});
    int count(const QString &table);

    // PostgreSQL: waits until the server session `pid` (ended by pg_terminate_backend, say) is gone,
    // its connection closed.
    void waitUntilSessionEnds(const QVariant &pid);

    // Settings of a second, separate database on the same server (for re-pointing tests).
    static ConnectionSettings pgAdminSettings();

private:
    QString backend_;
    ConnectionSettings settings_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString pgDatabase_;
    std::unique_ptr<Connection> check_;
};

} // namespace jxtest
