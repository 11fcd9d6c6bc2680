// The database connection: one per process, opened on demand, reopened after a lost session.
#pragma once
#include "data/connectionsettings.h"
#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <utility>

using SqlParams = QVector<std::pair<QString, QVariant>>; // named parameters, names without ':'

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(const QString &name, QObject *parent = nullptr);
    ~Connection() override;

    // The connection that data objects created without one use (the data module registers its own).
    static Connection *defaultConnection();
    static void setDefaultConnection(Connection *connection);

    void setSettings(const ConnectionSettings &settings);
    // Settings that could not be read: the connection connects nowhere, and every attempt to open
    // it fails with `reason`, until new settings are given.
    void setUnusable(const QString &reason);
    const ConnectionSettings &settings() const { return settings_; }

    QString name() const { return name_; }
    Backend backend() const { return settings_.backend; }
    Dialect dialect() const { return dialectOf(settings_); }

    void open();   // throws DbError with the driver's message (the password scrubbed out)
    void close();
    bool isOpen() const;

    // Runs one statement with bound named parameters (":name" in the text) and returns the query,
    // positioned before its first row. Opens the connection first when it is closed. On failure
    // throws DbError; when the session turns out to be lost, the connection is closed so that the
    // next statement opens it again.
    QSqlQuery run(const QString &sql, const SqlParams &params = {});

    // How many statements this connection has sent to the server: every run(), the beginning and
    // end of each transaction, the catalog look-ups of primaryKey() and the probe after a failure.
    // Tests and benchmarks read it to see how many round trips an action costs.
    quint64 statementCount() const { return statements_; }
    // How many of them were prepared first (a statement with values is prepared before it runs):
    // on PostgreSQL a prepare is a round trip of its own.
    quint64 prepareCount() const { return prepares_; }

    // The columns of the table's primary key as the database reports them (empty: none). Asked
    // once per table and connection.
    QStringList primaryKey(const QString &table);

    void beginTransaction();
    void commit();
    void rollback(); // never throws

    // Runs `work` in a transaction: committed when it returns, rolled back when it throws (the
    // error then goes on to the caller).
    template <class Work> void runInTransaction(Work &&work)
    {
        beginTransaction();
        try {
            work();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Runs `work` in a transaction that holds the write lock of `table` from its start: such
    // transactions on the same table, and other clients' writes to it, run one after the other, so
    // that a look-up and the write that depends on it see no other client's write in between.
    template <class Work> void runSerialised(const QString &table, Work &&work)
    {
        beginSerialised(table);
        try {
            work();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    // "exists (select 1 from <table> where <where>)" for a statement that writes on the strength of
    // those rows: it locks them until its transaction ends, so that a client deleting them waits
    // for it (or it waits for that client and then finds no row).
    QString lockedExists(const QString &table, const QString &where) const;

    QString quoteIdentifier(const QString &name) const;

    // The embedded database: SQLite's quick check of the file. A damaged file (or one that is no
    // database at all) throws DbError naming the file and what to do; servers check themselves.
    void checkIntegrity();

private:
    [[noreturn]] void fail(const QString &what);
    void beginSerialised(const QString &table);
    QString name_;
    ConnectionSettings settings_;
    bool inTransaction_ = false;
    QString unusable_;
    quint64 statements_ = 0;
    quint64 prepares_ = 0;
    QHash<QString, QStringList> primaryKeys_;
};
