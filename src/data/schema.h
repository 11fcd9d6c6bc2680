// Creating a database's tables from the schema scripts in db/ (one script per SQL dialect).
#pragma once
#include "data/connectionsettings.h"
#include <QString>
#include <QStringList>

class Connection;

namespace schema {
// File name of the script for a dialect: "sqlite.sql", "postgresql.sql" or "sqlserver.sql".
QString scriptName(Dialect dialect);
// Finds db/<script> beside the running executable, then in its parent folders; "" when not found.
QString findScript(Dialect dialect);
// The same search starting from the folder `startDir` instead of the executable's.
QString findScript(Dialect dialect, const QString &startDir);
// Splits a script into statements: ';' at the end of a line ends a statement; lines starting with
// "--" are comments.
QStringList splitScript(const QString &text);
// Runs every statement of the script on the open connection, in one transaction where the backend
// allows it; throws DbError naming the statement that failed.
void createTables(Connection &connection, const QString &scriptPath);
} // namespace schema
