// The change log: one row of table change_log for every row that the windows (or the setup tool)
// insert, update or delete through the data layer, written in the same transaction as the change,
// with one statement more per change. It is kept once an author is set on the connection (the user
// logged in, or the setup tool's own name); without one, writes are not logged.
#pragma once
#include "data/sqlparams.h"
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>

class Connection;
class QSqlQuery;
class Query;

namespace changelog {

inline const QString kTable = QStringLiteral("change_log");
inline const QString kUndoneTable = QStringLiteral("change_log_undo"); // the entries undone
inline const QString kBatchTable = QStringLiteral("change_batch");       // changes made as one step
inline const QString kBatchRangeTable = QStringLiteral("change_batch_range"); // the entries of each
inline const QString kInsert = QStringLiteral("insert");
inline const QString kUpdate = QStringLiteral("update");
inline const QString kDelete = QStringLiteral("delete");

// Starts logging the changes made on `c` under `user` at `workstation`: a database set up before
// the log gets its table now. Returns false (and logs nothing) when the table is missing and cannot
// be added; the program's writes go on as before then.
bool start(Connection &c, const QString &user, const QString &workstation);
// The look at the log's tables that start() makes, as statements to send along with others (a
// count each); start() given their rows asks nothing more when both tables are there.
QVector<SqlStatement> tablesAsked(const Connection &c);
bool start(Connection &c, const QString &user, const QString &workstation, const QVector<QVector<QStringList>> &asked);
// Adds the change log's tables that the database lacks (one made before the log); whether any was.
bool addMissingTables(Connection &c);
// Stops logging on `c`.
void stop(Connection &c);
// Whether changes on `c` are logged now.
bool active(const Connection &c);

// Values of a row by column name, as texts (NULL stays NULL); what the log keeps of a row.
using Values = QVector<std::pair<QString, QVariant>>;
// The columns of the current row of `q`.
Values valuesOf(const QSqlQuery &q);

// One changed row: its table, what was done, and its values before and after (those of an insert
// have no old values, those of a delete no new ones).
struct Change {
    QString table;
    QString action;
    std::optional<Values> oldValues;
    std::optional<Values> newValues;
};

// Writes the log rows of `changes`, one statement for up to a few thousand rows of one table.
// Nothing happens when logging is off. `ids`, when given, receives the new entries' ids.
void write(Connection &c, const QVector<Change> &changes, QVector<qint64> *ids = nullptr);

// Runs `work` and lets it log in one transaction: the one open on `c`, or one begun for it.
void atomically(Connection &c, const std::function<void()> &work);

// Whether a change and its log rows go to the database as one statement (PostgreSQL: a
// data-modifying WITH, atomic by itself), so that logging adds no statement and no transaction.
bool inOneStatement(const Connection &c);
// For inOneStatement: `returning` is an insert, update or delete of `table` ending in "returning *"
// (as SqlDialect::returningAll words it); gives the one statement that makes the same change,
// writes a log row for each row it writes (the values as the database holds them, as texts, a
// password hash left out) and gives back the rows `returning` gives, or with `countOnly` their
// number alone. `readRow`: an update's row as it was
// read, its old values (none: they are not known). Adds the log's values to `params`.
QString withLog(Connection &c, const QString &table, const QString &action, const QString &returning, SqlParams &params,
                const std::optional<Values> &readRow, bool countOnly);

// An insert, update or delete statement of a window (its text begins with the verb, and it writes
// rows of `table` alone), run through `q` in the borrower's way; with logging on, the rows written
// come back from the same statement and are logged. Returns the number of rows written.
int rerun(Query &q, const QString &table, const QString &sql, const SqlParams &params = {});
// The same for a statement of the open transaction whose count nobody reads and on which nothing
// after it in the transaction depends: where the change and its log rows are one statement, it
// goes with the transaction's commit (Connection::runAtCommit), else it runs now as rerun runs it.
void rerunAtCommit(Query &q, const QString &table, const QString &sql, const SqlParams &params = {});

// ---- What the log keeps besides changed rows: logins, permissions, imports ----------------
// Entries of these kinds name who (user_name: the user logged in, or the name typed at a login),
// where (workstation), what they concern (table_name and row_key: an account is the admin row of
// its name) and their details as the values of a change (new_values, old_values for what a
// permission was). The logins' entries are written where audited() says so, the others while the
// log is on; none is ever undone, and none holds a password.
inline const QString kLogin = QStringLiteral("login");           // a right password, a session begun
inline const QString kLoginFailed = QStringLiteral("loginfail"); // a wrong password typed for the name
inline const QString kLockout = QStringLiteral("lockout");       // that wrong password made the login wait
inline const QString kUnlock = QStringLiteral("unlock");         // an account's run of wrong passwords ended
inline const QString kPermission = QStringLiteral("permission"); // a role's or a user's rights changed
inline const QString kImport = QStringLiteral("import");         // a file's rows read into a register
// Whether these entries are kept: the change log's switch of SysConfig.ini at `iniPath` (empty: the
// one beside the program).
bool audited(const QString &iniPath = QString());

struct Event {
    QString user;        // who
    QString workstation; // empty: this computer's
    QString table;       // what it concerns
    Values key;          // the row of `table` it concerns; empty when none
    QString action;      // one of the kinds above
    std::optional<Values> oldValues;
    std::optional<Values> newValues;
};
// Writes the entries of `events`, one statement, in the transaction open on `c` if any.
void writeEvents(Connection &c, const QVector<Event> &events);
// Runs `statement` (an insert, update or delete with its `params`) and writes `events`: as one
// statement where a change and its log rows can be one (PostgreSQL: a data-modifying WITH, so that
// a login's entry costs no round trip), else one after the other. Without events, the statement
// alone. Callers wanting both or neither run it in a transaction.
void runWithEvents(Connection &c, const QString &statement, const SqlParams &params, const QVector<Event> &events);

// The account `name` as an entry's key.
Values accountKey(const QString &name);

// Logs that `by` (on `c`'s workstation) ended the run of wrong passwords of account `user`, of
// which `cleared` were counting.
void recordUnlock(Connection &c, const QString &by, const QString &user, int cleared);

// A change of rights, for the window that edits roles and users: what changed is the row `key` of
// `table` (a role, a user, a user's exception, in the table that holds it),
// `before` and `after` the rights as the clerk reads them (an area and its 查看/新增/修改/删除 by
// name, say); either is empty for a right granted or taken anew. Written under the connection's
// change author (the administrator logged in), in the caller's transaction when one is open, so
// that the change and its entry go together. Nothing is written while the log is off.
struct PermissionChange {
    QString table;
    Values key;
    Values before;
    Values after;
};
void recordPermissionChange(Connection &c, const PermissionChange &change);

// An import of a file into register `table`, for the import window and the setup tool: the file's
// name (without its folder), a hash of its bytes (the file as read, so that it can be found again),
// the mode and key, and the counts of its rows. Written under the connection's change author; in
// the import's transaction when the caller calls it inside, so that the rows and the entry go
// together. Nothing is written while the log is off.
struct ImportRecord {
    QString table;
    QString fileName;
    QString sha256; // hex
    QString mode;   // insert, update, upsert
    QString key;    // the key column of an update
    int rows = 0, inserted = 0, updated = 0, refused = 0;
    qint64 batch = 0; // the batch of its changes (writeBatch), kept as 批次 when there is one
};
void recordImport(Connection &c, const ImportRecord &import);
// The hex SHA-256 of the bytes of `path`; empty when it cannot be read.
QString fileHash(const QString &path);

// ---- Reading the log, and undoing -----------------------------------------------------------

struct Entry {
    qint64 id = 0;
    QString changedUtc; // yyyy-MM-dd hh:mm:ss
    QString user;
    QString workstation;
    QString table;
    QString rowKey;     // JSON object of the key's columns
    QString action;
    QString oldValues;  // JSON objects, or empty
    QString newValues;
    QString undone;     // what was undone of it, by whom ("已恢复（张三）"), or empty; read by entries()
};

struct Filter {
    QDate from, to;  // local days, both included; invalid: open
    QString user;    // exact; empty: every user
    QString table;   // exact; empty: every table
    QStringList kinds; // the entries' kinds (action); empty: every kind
    QString text;    // found anywhere in the key and the values; empty: no condition
    int limit = 10000;
};
// The statement listing the entries that pass `filter`, newest first, its values put in `params`:
// the columns of Entry by their names in the table (id, changed_utc, user_name, workstation,
// table_name, row_key, action, old_values, new_values), then local_time, the time in this
// computer's time zone (yyyy-MM-dd hh:mm:ss), then undone (Entry::undone).
QString listStatement(const Connection &c, const Filter &filter, SqlParams &params);
// The one user whose entries the session may read, or empty for everyone's: a checked session
// without 修改 of 备份与修改记录 (只读 and the like) reads its own entries only, whatever the
// filter asks; listStatement() and users() hold to it.
QString ownEntriesOnly(const Connection &c);
// The entries that pass `filter`, newest first.
QList<Entry> entries(Connection &c, const Filter &filter);
Entry entry(Connection &c, qint64 id); // throws DbError when there is none
// The users and tables the log names, for the filters' lists.
QStringList users(Connection &c);
QStringList tables(Connection &c);

// Puts back the row that entry `id` (a delete) removed, itself a logged insert: with its old key
// when that is free, otherwise with a key the database gives (a table numbered by the database), or
// not at all (a table keyed by its values). Returns what was done, for the clerk.
QString restoreDeleted(Connection &c, qint64 id);
// Writes back the old values of entry `id` (an update) while the row still holds the new ones, a
// logged update; throws DbError saying why when it does not (changed since, deleted, no old values).
QString undoUpdate(Connection &c, qint64 id);
// Both undo an entry once: the entry is marked undone (change_log_undo) in the transaction that
// undoes it, and an entry undone before, by this client or another one at the same moment, is
// refused as such. The row as they would leave it goes through the checks of the window that owns
// the table (the school's rules: sessions that overlap, bookings, plates), whose refusal they give
// with the field it names; nothing is written then.

// ---- Batches: many changes made as one step, told once and undone as one --------------------

inline const QString kImportBatch = QStringLiteral("import"); // Batch::kind of an import of a file

// A batch: one row of change_batch, whose entries are the change_log rows with ids in its ranges
// (change_batch_range), in the order they were written.
struct Batch {
    qint64 id = 0;
    QString startedUtc; // yyyy-MM-dd hh:mm:ss, the database's clock
    QString user;
    QString workstation;
    QString kind;      // kImportBatch
    QString table;     // the table the step was made for (an import's target)
    QString fileName;  // the file it came from, without its folder
    QString sha256;    // that file's SHA-256, in hex
    int inserted = 0, updated = 0, unchanged = 0, refused = 0;
    int entries = 0;   // the log rows it holds (read by batches() and batch())
    QString undoneUtc; // when it was undone (yyyy-MM-dd hh:mm:ss), or empty
    QString undoneBy;
};

// Adds the batches' tables to a database made before them; called before the transaction that
// writes a batch (a table is not added inside one). Nothing happens when logging is off.
void prepareBatches(Connection &c);
// Writes the log rows of `changes` (as write() does) and the batch `batch` that holds them, in the
// caller's transaction, under the connection's author and workstation; returns the batch's id.
// The batch is written even with no changes (an import whose rows were all unchanged or refused
// is still told). Nothing is written, and 0 returned, when logging is off.
qint64 writeBatch(Connection &c, const Batch &batch, const QVector<Change> &changes);
// The batches, newest first.
QList<Batch> batches(Connection &c, int limit = 1000);
Batch batch(Connection &c, qint64 id); // throws DbError when there is none
// The batch that entry `entryId` belongs to (an import's own entry: the batch it names), or 0.
qint64 batchOf(Connection &c, qint64 entryId);
// Takes back every change of batch `id` in one transaction, newest first: a row the batch inserted
// is deleted, a row it updated gets its old values back, each a logged change, and each entry of
// the batch is marked undone. Refused, with nothing written, when the batch was undone before, or
// when any row of it has been changed (or deleted) since: the message names the table and the
// row's key. Returns what was done, for the clerk.
QString undoBatch(Connection &c, qint64 id);

} // namespace changelog
