// The schema: creating a database's tables from the schema scripts (one per SQL dialect), which
// the programs carry inside them as resources (db/*.sql in the source tree is their readable
// source), and reading the database's catalogue: the one place that asks a database which tables,
// columns, keys and indexes it has.
#pragma once
#include "data/connectionsettings.h"
#include <QString>
#include <QStringList>

class Connection;
class SqlDialect;

namespace schema {
// File name of the script for a dialect: "sqlite.sql", "postgresql.sql" or "sqlserver.sql"
// (SqlDialect::scriptName).
QString scriptName(Dialect dialect);
// The script carried inside the program (a resource path, ":/db/<script name>").
QString scriptPath(Dialect dialect);
// The text of the dialect's script; DbError when it cannot be read.
QString scriptText(const SqlDialect &dialect);
// Splits a script into statements: ';' at the end of a line ends a statement, except within a
// body quoted by $$ … $$; lines starting with "--" are comments.
QStringList splitScript(const QString &text);
// Runs every statement of the script on the open connection, in one transaction where the backend
// allows it; throws DbError naming the statement that failed.
void createTables(Connection &connection, const QString &scriptPath);
// The same with the connection's own script.
void createTables(Connection &connection);

// Whether the database has a trigger of that name, as its catalogue tells.
bool triggerExists(Connection &connection, const QString &trigger);
// The names of the triggers a script creates, in its order.
QStringList triggerNames(const QString &scriptText);
// Creates each trigger of the connection's own script that the database lacks (a database made
// before it was part of the schema, or a copy that made its tables one by one), with the functions
// they run, in one transaction (the caller's, when one is open); returns the names of those added.
// The tables they name must be there.
QStringList addTriggers(Connection &connection);
// Where the server keeps the row counts of long lists (SqlDialect::keptCountsTable): makes what
// the connection's own script makes for them that the database lacks (the table of counts, the
// function and the triggers that keep them) and counts each table whose count is not kept yet,
// under a lock that holds its writers off meanwhile, all in one transaction; returns the tables
// counted now. Elsewhere nothing is done.
QStringList keepRowCounts(Connection &connection);
// The statements of a script that create `table` and its indexes, in the script's order.
QStringList tableStatements(const QString &scriptText, const QString &table);
// The statements of a script that insert `table`'s seed rows (the defaults of a settings table), in
// the script's order.
QStringList seedStatements(const QString &scriptText, const QString &table);
// Adds one table of the connection's own script, with its indexes and seed rows, to a database that lacks it (a
// database set up before the table was part of the schema), in one transaction. A table that
// another workstation added meanwhile is fine; any other failure throws DbError.
void addTable(Connection &connection, const QString &table);

// ---- The catalogue ------------------------------------------------------------------------------
// Read afresh each time, except where the connection keeps what it learned for its session: its
// primaryKey() and tableColumns() are caches over driverPrimaryKey() and driverColumns().

// The tables every database of this system holds (a backup or a restore file must have them).
QStringList requiredTables();
// The tables of the system in the order of the schema scripts (the required ones and those added
// later, such as the log of wrong passwords and the change log).
QStringList systemTables();

// Whether the connected database has a table of that name, asked of the database's catalogue: a
// lost connection throws DbError rather than reading as a missing table.
bool tableExists(Connection &connection, const QString &table);
// Whether the index named `index` exists on `table`, as the database's catalogue tells.
bool indexExists(Connection &connection, const QString &table, const QString &index);
// The table's columns as the database reports them now, from the result of a query on it (a
// missing table throws DbError).
QStringList columnsOf(Connection &connection, const QString &table);
// The columns of `table` that the database numbers itself (identity columns); none on SQLite,
// whose INTEGER PRIMARY KEY continues after the largest value by itself.
QStringList identityColumns(Connection &connection, const QString &table);

// The catalogue as Qt's driver reads it, on the open connection named `connectionName`: the
// columns of the table's primary key (empty: none), and its columns in order (empty: no such
// table). For the connection's caches; ask Connection::primaryKey() and tableColumns().
QStringList driverPrimaryKey(const QString &connectionName, const QString &table);
QStringList driverColumns(const QString &connectionName, const QString &table);

// The embedded database: the tables of the connection's script whose key the database numbers and
// never gives twice (AUTOINCREMENT), which this file holds without that rule, made before it: such
// a table gives a deleted row's key (the highest) to the next row. Empty on a server, whose
// identity columns never give a key twice.
QStringList tablesReusingKeys(Connection &connection);
// Rebuilds one table of tablesReusingKeys with AUTOINCREMENT, in one transaction: the same columns,
// rows, keys, indexes and triggers. The next key is above every key the table holds and every key
// of the table that the change log names (rows deleted before). Throws DbError when it cannot.
void stopKeyReuse(Connection &connection, const QString &table);
} // namespace schema
