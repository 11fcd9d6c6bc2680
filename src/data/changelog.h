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
struct SqlStatement;
class Query;

namespace changelog {

inline const QString kTable = QStringLiteral("change_log");
inline const QString kUndoneTable = QStringLiteral("change_log_undo"); // the entries undone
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

// Writes the log rows of `changes` (all of one table), one statement for up to a few thousand.
// Nothing happens when logging is off.
void write(Connection &c, const QVector<Change> &changes);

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
    QString text;    // found anywhere in the key and the values; empty: no condition
    int limit = 10000;
};
// The statement listing the entries that pass `filter`, newest first, its values put in `params`:
// the columns of Entry by their names in the table (id, changed_utc, user_name, workstation,
// table_name, row_key, action, old_values, new_values), then local_time, the time in this
// computer's time zone (yyyy-MM-dd hh:mm:ss), then undone (Entry::undone).
QString listStatement(const Connection &c, const Filter &filter, SqlParams &params);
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

} // namespace changelog
