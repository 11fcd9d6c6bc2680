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
// Splits a script into statements: ';' at the end of a line ends a statement; lines starting with
// "--" are comments.
QStringList splitScript(const QString &text);
// Runs every statement of the script on the open connection, in one transaction where the backend
// allows it; throws DbError naming the statement that failed.
void createTables(Connection &connection, const QString &scriptPath);
// The same with the connection's own script.
void createTables(Connection &connection);
} // namespace schema
