// The SQL wording of each backend: one object per dialect, which the connection hands out
// (Connection::sql()), so that no window or feature module asks which database it talks to.
//
// The base class says what SQLite and PostgreSQL word alike; each backend's file says the rest:
// dialect_sqlite.cpp, dialect_postgresql.cpp (natively through Qt's driver, or over ODBC through
// psqlODBC, whose values arrive otherwise), dialect_sqlserver.cpp. Everything here is text: nothing
// connects, so every dialect can be asked anywhere, SQL Server's too.
//
// Names of tables and columns go in as the database spells them and come out quoted; other
// arguments (conditions, expressions, column lists) are SQL text and go in as they are.
#pragma once
#include "data/connectionsettings.h"
#include "data/sqlparams.h"
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>

class Connection;

// What the user's own % and _ mean in a LIKE pattern.
enum class Wildcards {
    Literal, // they match themselves
    Kept,    // they stay wildcards of the pattern (a keyword search that offers them)
};


// How a transaction that holds a table's write lock from its start begins.
struct SerialisedBegin {
    // The driver's own begin comes first (QSqlDatabase::transaction); otherwise the first of
    // `statements` begins the transaction itself.
    bool driverBegins = false;
    // `statements` go to the server in one message, one round trip.
    bool together = false;
    QStringList statements;
};

// What the server is to enforce for the program's login (serverguard.h): the owner of the
// database's objects, the login, the tables it may only read and add rows to, and of those the
// columns that its own updates set (checked by the tables' triggers).
struct ServerGuardPlan {
    QString owner;
    QString login;
    QStringList writtenOnce;
    QList<std::pair<QString, QStringList>> updatable;
};

class SqlDialect {
public:
    virtual ~SqlDialect();

    // The dialects, one object each, living as long as the program.
    static const SqlDialect &sqlite();
    static const SqlDialect &postgresql();     // through Qt's own driver
    static const SqlDialect &postgresqlOdbc(); // through ODBC (psqlODBC)
    static const SqlDialect &sqlServer();      // through ODBC (FreeTDS or Microsoft's driver)
    // The dialect spoken under `settings`.
    static const SqlDialect &of(const ConnectionSettings &settings);
    // The dialect of `dialect`; PostgreSQL's through Qt's own driver.
    static const SqlDialect &of(Dialect dialect);
    // The connection's dialect; the embedded database's when there is no connection.
    static const SqlDialect &of(const Connection *connection);

    virtual Dialect kind() const = 0;
    // Whether the values come through ODBC, whose drivers deliver some of them otherwise.
    virtual bool odbc() const { return false; }

    // ---- Names and scripts ----------------------------------------------------------------------

    // `name` as an identifier: "name" with '"' doubled (SQL Server: [name] with ']' doubled).
    virtual QString quoteIdentifier(const QString &name) const;
    // The file name of the schema script: "sqlite.sql", "postgresql.sql" or "sqlserver.sql".
    virtual QString scriptName() const = 0;
    // The script carried inside the program: ":/db/<script name>".
    QString scriptPath() const;
    // The database a server always has, to connect to while another is created (empty: a file).
    virtual QString maintenanceDatabase() const { return {}; }
    // The statement creating the database `name` for the system's texts (empty: a file).
    virtual QString createDatabase(const QString &name) const;

    // ---- Reading ------------------------------------------------------------------------------

    // "select <columns> <rest>" limited to its first `n` rows; `rest` begins with "from".
    virtual QString firstRows(int n, const QString &columns, const QString &rest) const;
    // A list read a page at a time in the order of its row key: the rows of `select` (a statement
    // of its own, with no order) whose `key` (quoted) comes after the value bound to `after`, in
    // the key's order, the first `count` of them (`after` and `count` are placeholders).
    virtual QString rowsAfterKey(const QString &select, const QString &key, const QString &after,
                                 const QString &count) const;
    // The same list's first `count` rows (a number written out: no value to bind).
    virtual QString firstRowsByKey(const QString &select, const QString &key, int count) const;
    // The counts that place a row whose key is the value bound to `value` in the same list, one
    // row of two columns: the rows whose key comes after it, counted up to `limit`, and, only when
    // they reach `limit`, the rows whose key comes before it (else NULL). A new key is usually the
    // largest, so that the first count passes over few index entries where the second would pass
    // over nearly all.
    virtual QString placeOfKey(const QString &select, const QString &key, const QString &value, int limit) const;
    // The same list from its place `offset` on (a jump past the rows read), `count` rows.
    virtual QString rowsAtPlace(const QString &select, const QString &key, const QString &offset,
                                const QString &count) const;
    // The first `n` characters of the text `expression`.
    virtual QString leftOf(const QString &expression, int n) const;
    // The distinct values of `column` of `table` (as the statement writes them), named `alias`,
    // found by one index seek per value from the smallest up, in the order a walk of an index
    // leading with the column gives them, NULL among them where a row holds it; empty where the
    // database has no such form. Without such an index every seek reads the table.
    virtual QString distinctByIndex(const QString &table, const QString &column, const QString &alias) const;
    // The whole fen of the integer expression `fen` (not below zero) as a text of yuan with two
    // decimals, "1234.56", in integer arithmetic: what a grid shows of an amount.
    virtual QString fenAsYuan(const QString &fen) const = 0;
    // A statement giving the server's current time in UTC as one text, yyyy-MM-dd hh:mm:ss.
    virtual QString selectUtcNow() const = 0;
    // The time `utcExpression` (a text yyyy-MM-dd hh:mm:ss in UTC) moved by `offsetSeconds`, as
    // a text yyyy-MM-dd hh:mm:ss.
    virtual QString localTime(const QString &utcExpression, int offsetSeconds) const = 0;
    // `text` as a LIKE pattern, to be followed by likeEscapeClause() in the statement. The escape
    // character itself always matches itself, and so does '[' on SQL Server (where it would start
    // a set); PostgreSQL's default escape '\' is never left to chance.
    QString likePattern(const QString &text, Wildcards wildcards = Wildcards::Literal) const;
    // " escape '\'": the escape character likePattern uses, said explicitly.
    static QString likeEscapeClause();
    // Said first in a transaction that only reads, so that all its reads see one moment of the
    // database (empty: a transaction does so already).
    virtual QString snapshotRead() const { return {}; }

    // ---- Writing ------------------------------------------------------------------------------

    // "insert into <table> (<columns>) values (<marks>)" giving back the row as written;
    // "default values" without columns.
    virtual QString insertReturning(const QString &table, const QStringList &columns, const QStringList &marks) const;
    // "update <table> set <set> where <where>" giving back the rows as written. A table without a
    // key (`keyed` false) has its first row holding `where` updated, as rows holding the same
    // values cannot be told apart.
    virtual QString updateReturning(const QString &table, const QString &set, const QString &where, bool keyed) const;
    // "insert into <table> (<key>) values (<mark>)" unless a row with that key is there already, in
    // which case nothing is written and nothing fails, even when another client adds it meanwhile.
    virtual QString insertKeyUnlessPresent(const QString &table, const QString &key, const QString &mark) const;
    // "delete from <table> where <where>", the first such row alone when the table has no key.
    virtual QString deleteRows(const QString &table, const QString &where, bool keyed) const;
    // An insert, update or delete statement (beginning with its verb) that gives back the rows it
    // writes: RETURNING *, or on SQL Server its OUTPUT clause (after an insert's column list,
    // before an update's or a delete's WHERE).
    virtual QString returningAll(const QString &sql) const;
    // An insert (beginning with its verb) that gives back one column of the rows it writes, their
    // database-made key say: RETURNING <column>, or on SQL Server OUTPUT inserted.<column>.
    virtual QString returningColumn(const QString &insert, const QString &column) const;
    // The condition that `column` still holds `value`, the value the driver delivered for a column
    // it declared as `declared`; the value goes into `params` (named m<n>). NULL-safe and exact: a
    // changed letter case, a trailing blank, a number's scale or a date-time's fraction tells the
    // values apart.
    QString sameValue(const QString &column, const QVariant &value, QMetaType declared, SqlParams &params) const;
    // Whether a change and its change-log rows can go as one statement (a data-modifying WITH).
    virtual bool logsInOneStatement() const { return false; }
    // "select <leading>, <text 0>, ..., <text columns-1> from ..." (no <leading> when it is empty)
    // over the elements of the JSON
    // array bound to `placeholder`, each element an array of `columns` texts or nulls, in the
    // array's order: many rows of an insert ... select bound as one value, so that the statement's
    // values do not grow with its rows.
    virtual QString selectJsonRows(const QString &placeholder, const QString &leading, int columns) const = 0;
    // Whether a unique index takes any number of NULLs (SQL Server's takes one).
    virtual bool uniqueIndexTakesManyNulls() const { return true; }

    // ---- Locks --------------------------------------------------------------------------------

    // How a transaction begins that holds the write lock of `table` from its start: such
    // transactions on the same table, and other clients' writes to it, run one after the other.
    virtual SerialisedBegin serialisedBegin(const QString &table) const = 0;
    // The statement beginning a transaction that will write, when the driver's own begin will not
    // do (empty: it will). SQLite takes the file's write lock at the start with it, where a client
    // holding the lock is waited for; at a first write after reading it would refuse at once.
    virtual QString writingBegin() const { return {}; }
    // "exists (select 1 from <table> where <where>)" for a statement that writes on the strength of
    // those rows: it locks them until its transaction ends.
    virtual QString lockedExists(const QString &table, const QString &where) const;
    // "select 1 from <table> where <where>" that holds the rows' write lock until the transaction
    // ends, changing nothing: a second transaction locking or updating them waits. SQLite: a plain
    // select, as a writing transaction holds the whole file's write lock from its begin.
    virtual QString lockRows(const QString &table, const QString &where) const;

    // ---- Numbered columns ---------------------------------------------------------------------

    // The statement that lets (`on`) or stops inserts giving identity columns of `table` their
    // values (empty: the database takes such values without being told).
    virtual QString identityInsert(const QString &table, bool on) const;
    // After rows came in with their own numbers: the statement making the next number that
    // `column` of `table` is given continue after the largest one there (empty: it does by itself).
    virtual SqlStatement continueNumbering(const QString &table, const QString &column) const;

    // ---- The catalogue ------------------------------------------------------------------------

    // The columns of every table and view in the connected database's own schema, for the
    // session's caches of columns and primary keys: a row per column, in each table's order of
    // columns, giving the table's name, the column's and its place in the table's primary key
    // (NULL: not in it; the places ascend in the key's order). Empty: each table is asked about
    // alone, as the embedded database's are.
    virtual QString catalogueColumns() const { return {}; }
    // The table where the database keeps the row counts of long lists as their rows come and go,
    // and the statement that reads the count of every row of `table` (as the catalogue names it)
    // from there, counting the table's rows where none is kept for it yet: one row, one column.
    // Empty where no counts are kept (the list counts its rows).
    virtual QString keptCountsTable() const { return {}; }
    virtual SqlStatement keptRowCount(const QString &table) const;
    // A count of the tables named `table` in the connected database's own schema.
    virtual SqlStatement tableExists(const QString &table) const = 0;
    // A count of the indexes named `index` (on `table`).
    virtual SqlStatement indexExists(const QString &table, const QString &index) const = 0;
    // Counts the triggers named `trigger` in the connected database (0 or 1).
    virtual SqlStatement triggerExists(const QString &trigger) const = 0;
    // The other sessions on the connected database: user, host and program, a row each (empty: a
    // file, which has no sessions to ask about).
    virtual QString otherSessions() const { return {}; }
    // One row about the server's logins: whether the connected one is a superuser (1/0), whether
    // `login` exists and may log in (1/0), whether it is a superuser or may create roles (1/0),
    // whether it is a member of role `owner` (1/0), and the connected login's name. Empty: the
    // backend has no such guard here.
    virtual SqlStatement loginFacts(const QString &login, const QString &owner) const;
    // The statements (one transaction) that hand every object of the database to `plan.owner` and
    // give `plan.login` what the program needs and no more: empty where it is not done. The names
    // in `plan` are checked to need no quoting inside a literal (serverguard.cpp).
    virtual QStringList guardStatements(const ServerGuardPlan &plan) const;
    // The names of the identity columns of `table`, one a row (empty: none are kept apart from the
    // table's other columns).
    virtual SqlStatement identityColumns(const QString &table) const;

protected:
    // Binds a value for sameValue and gives its placeholder.
    using Bind = std::function<QString(const QVariant &)>;
    // sameValue's test of a value of a kind that `=` does not tell apart exactly on this backend;
    // empty: `=`. `column` is quoted; `textColumn`: the driver declared the column as text.
    virtual QString exactMatch(const QString &column, const QVariant &value, bool textColumn, const Bind &bind) const;
    // The condition picking the first row of `table` (quoted) that holds `where`.
    virtual QString oneRowOf(const QString &table, const QString &where) const;
    // Whether `c` has a meaning of its own in a LIKE pattern here, beyond % _ and the escape.
    virtual bool likeSpecial(QChar c) const;
};
