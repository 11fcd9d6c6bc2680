// The database connection: one per process, opened on demand, reopened after a lost session.
#pragma once
#include "data/changestamp.h"
#include "data/connectionsettings.h"
#include "data/sqlparams.h"
#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

class QThread;
#include <memory>
#include <utility>

class QSqlError;
struct sqlite3;
struct sqlite3_stmt;
class SqlDialect;
struct pg_conn;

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
    // The SQL wording of the database connected to (data/dialect.h): what to ask instead of
    // switching on dialect().
    const SqlDialect &sql() const;

    void open();   // throws DbError with the driver's message (the password scrubbed out)
    void close();
    bool isOpen() const;

    // Runs one statement with bound named parameters (":name" in the text) and returns its result,
    // positioned before its first row. Opens the connection first when it is closed. On failure
    // throws DbError; when the session turns out to be lost, the connection is closed so that the
    // next statement opens it again.
    //
    // A statement with values is prepared once per session and kept (see kKeptStatements): the next
    // run of the same text only executes it with its new values. Its result is read whole before
    // run() returns and the query returned holds those rows alone, so that the kept statement is
    // free to run again at once and no partly read result stays on the connection. A statement
    // without values runs directly, as servers refuse to prepare DDL and the like; the query
    // returned is then the live one.
    QSqlQuery run(const QString &sql, const SqlParams &params = {});

    // Runs one statement as run() does and lets `read` take what it needs from the live result;
    // the result is finished (its cursor closed) when `read` returns. No statement on this
    // connection may run from within `read`: other drivers than SQLite's discard or refuse a
    // result that is still being read.
    void execute(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read);

    // Statements sent together: each one's rows, every value as its text (NULL as a null text).
    using TextRows = QVector<QStringList>;
    // Runs `statements`, each with its own bound values, in their order, and gives back each one's
    // rows. On PostgreSQL through Qt's driver they go to the server together, one round trip
    // (libpq's pipeline: each statement parsed, bound and run in the extended protocol, none
    // prepared ahead); elsewhere one after the other. kBegin and kCommit among them begin and end
    // a transaction. A failure throws as run() does; the statements after it do nothing, and a
    // transaction open on the connection (or begun among them) is rolled back.
    QVector<TextRows> runBatch(const QVector<SqlStatement> &statements);
    static inline const QString kBegin = QStringLiteral("begin");
    static inline const QString kCommit = QStringLiteral("commit");
    // How many times this connection has waited for the server: each statement sent, a prepare on
    // a server, each transaction's begin and end, a batch of runBatch (one on PostgreSQL).
    quint64 roundTripCount() const { return roundTrips_; }

    // Runs `statements` as execute() runs each, `reads[i]` taking the rows of the i-th. On PostgreSQL
    // through Qt's driver they go to the server together, one round trip, none of them kept
    // prepared (reads that go together, such as a list's first page and its count).
    void executeTogether(const QVector<SqlStatement> &statements, const QVector<std::function<void(QSqlQuery &)>> &reads);
    // Whether executeTogether and runBatch send their statements in one round trip here (the
    // connection opened).
    bool sendsTogether();

    // Reads sent ahead of those that will ask for them (windows' first reads at start-up, say):
    // where statements go together (sendsTogether) they are sent now, one round trip, and each
    // one's result waits for an executeTogether of the same statements with the same values,
    // which then takes it without a round trip. Anything else sent on the connection (a write,
    // a transaction, any other read) drops what waits, as does dropReadAhead(), so that nothing
    // older than the connection's own last statement is ever taken. Elsewhere nothing is sent.
    void readAhead(const QVector<SqlStatement> &statements);
    void dropReadAhead();
    // The result read ahead for `statement` with its values, given to `read` as execute() gives
    // one, with no round trip; false, having read nothing, when none waits for it.
    bool takeReadAhead(const SqlStatement &statement, const std::function<void(QSqlQuery &)> &read);

    // A statement of the open transaction whose result nobody reads and on which nothing after
    // it in the transaction depends: on PostgreSQL through Qt's driver it waits for the commit
    // and goes with it, one round trip for both; a failure then fails the commit (the
    // transaction is rolled back). Elsewhere, and outside a transaction, it runs now.
    void runAtCommit(const SqlStatement &statement);

    // The embedded database only: one read through SQLite's own interface, for a pass over many
    // rows that needs a few of their values and not Qt's copy of every one. `sql` is prepared on
    // the connection's handle (never kept), `params` are bound by name as execute() binds them, and
    // `row` is called with the statement on each row in turn (sqlite3_column_*), until it returns
    // false. Returns false, having run nothing, on another database or when SQLite cannot prepare
    // the statement. Throws DbError when a step fails; what `row` throws ends the read.
    bool scanRows(const QString &sql, const SqlParams &params, const std::function<bool(sqlite3_stmt *)> &row);
    // The embedded database only: whether `sql`, whose first column is its table's row id named
    // jx_rowpos, reads that table as one scan in the order of its row ids, and `ranged`, the same
    // statement narrowed by jx_rowpos, as one search by the row id that needs no sort of its own.
    bool searchesByRowId(const QString &sql, const QString &ranged, const SqlParams &params);
    // The pass of scanRows split into `parts` ranges of the row ids of `table`, each read at the
    // same time on a thread of its own through a read-only connection to the same file: `sql`, whose
    // first column is its table's row id named jx_rowpos, is read with that column within the part's
    // range, and `row(part, statement)` is called on the part's thread for each of its rows, until it
    // returns false (the parts numbered in the order of their row ids; one part's calls in its rows'
    // order, different parts' at once), and `ended(part)` after a part's last row, on its thread.
    // Meanwhile this thread calls `waiting(rows read so far)` about every 50 ms; what `waiting`,
    // `row` or `ended` throws stops every part and goes on to the caller.
    // Returns false, what the parts gave to be dropped, where the parts may not give what one pass
    // on this connection gives: a database not in a file, a transaction open here, a statement not
    // read as one scan of its table in the order of its row ids, a part that cannot be opened or
    // read, or a write to the file by any connection while the parts read.
    bool scanRowRanges(const QString &sql, const SqlParams &params, const QString &table, int parts,
                       const std::function<bool(int part, sqlite3_stmt *)> &row,
                       const std::function<void(int part)> &ended, const std::function<void(qint64 rows)> &waiting);

    // The statements with values a session keeps prepared, the least recently run going first when
    // another is prepared. Each holds a little memory on the server and, over ODBC, a statement handle.
    static constexpr int kKeptStatements = 64;
    // Whether statements with values are kept prepared: not behind a pooler in transaction mode
    // (`pooler = transaction`, or found out when a server session did not know a kept statement),
    // where each is sent whole with its values instead.
    bool keepsStatements() const;

    // How many statements this connection has sent to the server: every run(), the beginning and
    // end of each transaction, the catalog look-ups of primaryKey() and the probe after a failure.
    // Tests and benchmarks read it to see how many round trips an action costs.
    quint64 statementCount() const { return statements_; }
    // How far the database had come (changestamp.h): on the embedded database the rows this
    // connection wrote and the commits of other connections, asked of SQLite without a statement
    // of the session's; an unknown mark elsewhere.
    ChangeStamp changeStamp();
    // How many statements were prepared: a statement with values the first time the session runs
    // it (a round trip of its own on PostgreSQL), and again only when it was no longer kept.
    quint64 prepareCount() const { return prepares_; }

    // Caches of the catalogue for the session: the columns of the table's primary key (empty:
    // none) and the table's columns in their order, read through schema::driverPrimaryKey and
    // schema::driverColumns once per table and session (the catalogue is read in data/schema.h);
    // on a server the columns and primary keys of every table at the first question of either,
    // in one statement, and a table not among them through the driver.
    QStringList primaryKey(const QString &table);
    QStringList tableColumns(const QString &table);
    // Whether the session's catalogue holds `table`, read once as above; a table made since it was
    // read is not among them. On the embedded database: asked of the file each time.
    bool catalogueHolds(const QString &table);

    void beginTransaction();
    bool inTransaction() const { return inTransaction_; }
    void commit();
    void rollback(); // never throws

    // Runs `work` in a transaction that writes: committed when it returns, rolled back when it
    // throws (the error then goes on to the caller). On the embedded database it takes the write
    // lock at its start, waiting for another client that holds it (see setBusyTimeout).
    template <class Work> void runInTransaction(Work &&work)
    {
        beginWriting();
        complete(work);
    }

    // Runs `work` in a transaction that holds the write lock of `table` from its start: such
    // transactions on the same table, and other clients' writes to it, run one after the other, so
    // that a look-up and the write that depends on it see no other client's write in between. On
    // PostgreSQL through Qt's driver the begin and the lock go with the work's first statement, in
    // its round trip (a lock refused then fails that statement).
    template <class Work> void runSerialised(const QString &table, Work &&work)
    {
        beginSerialised(table);
        complete(work);
    }

    // "exists (select 1 from <table> where <where>)" for a statement that writes on the strength of
    // those rows: it locks them until its transaction ends, so that a client deleting them waits
    // for it (or it waits for that client and then finds no row). Both are the dialect's words.
    QString lockedExists(const QString &table, const QString &where) const;
    QString quoteIdentifier(const QString &name) const;

    // Who the changes made on this connection are logged under (see changelog.h): empty while
    // they are not logged.
    void setChangeAuthor(const QString &user, const QString &workstation)
    {
        changeAuthor_ = user;
        changeWorkstation_ = workstation;
    }
    QString changeAuthor() const { return changeAuthor_; }
    QString changeWorkstation() const { return changeWorkstation_; }

    // The embedded database: SQLite's quick check of the file. A damaged file (or one that is no
    // database at all) throws DbError naming the file and what to do; servers check themselves.
    void checkIntegrity();
    // The same check, put off: it runs at runPendingCheck(), or before the first statement that may
    // write (anything but a SELECT, and every transaction), whichever comes first. A file that fails
    // it makes the connection unusable (setUnusable) before anything is written to it. The start-up
    // puts it off until the login window has been painted.
    void deferIntegrityCheck();
    void runPendingCheck(); // throws DbError as checkIntegrity does
    bool integrityCheckPending() const { return checkPending_; }
    // Starts the put-off check on a thread and a connection of its own: a large file takes long to
    // read, and the user goes on meanwhile. Whatever may write waits for it as for the check
    // itself. `done` runs on this connection's thread once the check has ended, when
    // runPendingCheck() gives its result without waiting; at once when no check is pending.
    void startPendingCheck(std::function<void()> done);

    // Told, every few tenths of a second, that a statement on the embedded database has run for
    // `elapsedMs` (from half a second on); returns false to stop it, which then throws ReadCancelled.
    // One handler for the program, installed by the user interface; none: statements run to their end.
    // While the handler runs, no other statement may start on the connection (one that tries fails).
    // It is told only on the application's own thread; statements of other threads run to their end.
    using LongStatementHandler = std::function<bool(qint64 elapsedMs)>;
    static void setLongStatementHandler(LongStatementHandler handler);

    // How long a statement on the embedded database waits while another client holds the write
    // lock it needs, before it fails with DatabaseBusy. For connections opened from then on.
    static void setBusyTimeout(int ms);
    static int busyTimeout();
    static constexpr int kDefaultBusyTimeoutMs = 5000;

private:
    // Ends a transaction begun for `work`: committed when it returns, rolled back when it throws.
    template <class Work> void complete(Work &work)
    {
        try {
            work();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    struct Kept;
    // A prepared query for `sql`: the kept one when no run holds it, else one prepared now (and kept
    // unless a run holds the kept one).
    std::shared_ptr<Kept> prepared(const QString &sql);
    QSqlQuery runDirect(const QString &sql);
    // A statement with values run through its kept prepared statement (see execute()).
    void executeKept(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read);
    // A statement with values sent whole, prepared nowhere (see keepsStatements()).
    void runUnprepared(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read);
    // Statements without values sent in one message (QPSQL only), each one's outcome checked.
    void runTogether(const QStringList &statements);
    // Opens the connection when it is closed, and first closes it when its idle session is known to
    // be gone (PostgreSQL): a server restarted or a network reset while nobody used the session
    // costs no failed statement. Within a transaction a lost session fails the next statement.
    void openForStatement();
    // After a failed statement: rolls an open transaction back, and closes the connection when the
    // session turns out to be lost (a probe fails too), so that the next statement opens it again.
    void recover();
    [[noreturn]] void fail(const QSqlError &error);
    // Ends the session, if any: the kept statements and what was learned of the tables go with it.
    void discardSession();
    void beginSerialised(const QString &table);
    void beginWriting(); // the transaction of runInTransaction
    // The embedded database's progress callback (a few thousand steps of a statement apart).
    static int onProgress(void *connection);
    void watchProgress(); // on a freshly opened embedded database; sets its busy timeout too
    int schemaVersion(); // the embedded database's schema cookie (the schema loaded again when it moved); -1 elsewhere
    // Every statement starts its clock here; refuses one started from within the long-statement handler.
    void startClock();
    // ReadCancelled when the user stopped it; DatabaseBusy or ReadOnlyDatabase when the database
    // (by its message or its code) refused for either reason; else DbError.
    [[noreturn]] void throwFailure(const QString &text, const QString &code = QString());
    [[noreturn]] void throwFailure(const QSqlError &error);
    QElapsedTimer clock_;     // since the current statement began
    qint64 lastTold_ = 0;     // when the handler was last told, on clock_
    bool inHandler_ = false;
    bool checkPending_ = false;
    struct CheckState;                     // what the check's thread shares: see connection.cpp
    std::shared_ptr<CheckState> checkState_;
    std::unique_ptr<QThread> checkThread_; // the check of startPendingCheck, while not taken in
    QString checkProblem_;                 // what it found wrong (written by its thread)
    quint64 checkRound_ = 0;               // which check a report of its end is about
    void dropCheckThread();                // stops that check, waits for it and forgets it
    void checkBeforeWriting(const QString &sql); // runs the pending check unless `sql` only reads
    bool interrupted_ = false;
    QString name_;
    ConnectionSettings settings_;
    bool inTransaction_ = false;
    // PostgreSQL through libpq: a transaction's begin waits to go with its first statement.
    bool beginPending_ = false;
    // What goes right after that begin, in its round trip: a serialised transaction's lock.
    QStringList beginAfter_;
    void sendPendingBegin(); // sends it now, before a statement that goes another way
    void beginThroughDriver(); // a transaction's begin sent now, on its own
    // SQLite's own handle, open, with a begin waiting sent and the schema as it is now, for a read
    // through SQLite's calls; null on another backend.
    sqlite3 *sqliteForRead(const SqlParams &params);
    bool lost_ = false;           // recover() found the session gone: the failure is a ConnectionLost
    bool poolerFound_ = false;    // a server session did not know a kept statement (a transaction pooler)
    QString unusable_;
    quint64 statements_ = 0;
    quint64 prepares_ = 0;
    quint64 roundTrips_ = 0;
    // runBatch through libpq's pipeline; false, having sent nothing, when the driver is not Qt's
    // PostgreSQL one or libpq lacks pipelines.
    bool pipelined(const QVector<SqlStatement> &statements, QVector<TextRows> &results);
    int knownSchema_ = -1;
    // The schema cookie was read in the transaction open now: until it ends, or this connection runs
    // a statement that may change the schema, nothing else can change it, and it is not asked again.
    bool schemaFixed_ = false;
    QHash<QString, QStringList> primaryKeys_;
    struct Ahead;
    QVector<std::shared_ptr<Ahead>> ahead_;   // see readAhead
    QVector<SqlStatement> atCommit_;          // see runAtCommit
    // Sends `statements` in one pipeline and holds each one's result (read whole) in `held`;
    // false, having sent nothing, where the connection cannot (not PostgreSQL through Qt's driver).
    bool sendTogether(const QVector<SqlStatement> &statements, std::vector<QSqlQuery> &held);
    bool catalogueRead_ = false; // the server's columns and keys of every table are in the caches
    // Fills both caches from the dialect's catalogueColumns, once per session (not on SQLite).
    void readCatalogue();
    QHash<QString, QStringList> tableColumns_;
    QHash<QString, std::shared_ptr<Kept>> kept_;
    // PostgreSQL through Qt's driver: statements with values go through libpq, each prepared in the
    // round trip of its first run (named jx_s<n>), kept as kept_ keeps Qt's.
    struct ServerKept {
        QByteArray name;
        quint64 lastUse = 0;
    };
    QHash<QString, ServerKept> serverKept_;
    quint64 serverSerial_ = 0;
    pg_conn *postgresConnection() const; // libpq's handle under Qt's driver; null elsewhere
    bool enterPipeline(pg_conn *pg);
    // execute() through libpq: false, having sent nothing, where it cannot go so.
    bool executeOnServer(const QString &sql, const SqlParams &params, const std::function<void(QSqlQuery &)> &read);
    quint64 uses_ = 0; // runs of kept statements, the clock of their last use
    QString changeAuthor_;
    QString changeWorkstation_;
};
