// Creating a database's tables from the schema scripts (one per SQL dialect), which the programs
// carry inside them as resources; db/*.sql in the source tree is their readable source.
#pragma once
#include "data/connectionsettings.h"
#include <QString>
#include <QStringList>

class Connection;

namespace schema {
// File name of the script for a dialect: "sqlite.sql", "postgresql.sql" or "sqlserver.sql".
QString scriptName(Dialect dialect);
// The script carried inside the program (a resource path, ":/db/<script name>").
QString scriptPath(Dialect dialect);
// Splits a script into statements: ';' at the end of a line ends a statement, except within a
// body quoted by $$ … $$; lines starting with "--" are comments.
QStringList splitScript(const QString &text);
// Runs every statement of the script on the open connection, in one transaction where the backend
// allows it; throws DbError naming the statement that failed.
void createTables(Connection &connection, const QString &scriptPath);
// The same with the connection's own script.
void createTables(Connection &connection);

// Whether the connected database has a table of that name, asked of the database's catalogue: a
// lost connection throws DbError rather than reading as a missing table.
bool tableExists(Connection &connection, const QString &table);
// Whether the index named `index` exists on `table`, as the database's catalogue tells.
bool indexExists(Connection &connection, const QString &table, const QString &index);
// Whether the database has a trigger of that name, as its catalogue tells.
bool triggerExists(Connection &connection, const QString &trigger);
// The names of the triggers a script creates, in its order.
QStringList triggerNames(const QString &scriptText);
// Creates each trigger of the connection's own script that the database lacks (a database made
// before it was part of the schema, or a copy that made its tables one by one), with the functions
// they run, in one transaction (the caller's, when one is open); returns the names of those added.
// The tables they name must be there.
QStringList addTriggers(Connection &connection);
// The statements of a script that create `table` and its indexes, in the script's order.
QStringList tableStatements(const QString &scriptText, const QString &table);
// The statements of a script that insert `table`'s seed rows (the defaults of a settings table), in
// the script's order.
QStringList seedStatements(const QString &scriptText, const QString &table);
// Adds one table of the connection's own script, with its indexes and seed rows, to a database that lacks it (a
// database set up before the table was part of the schema), in one transaction. A table that
// another workstation added meanwhile is fine; any other failure throws DbError.
void addTable(Connection &connection, const QString &table);
} // namespace schema
