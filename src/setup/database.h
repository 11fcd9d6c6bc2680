// The configured database as the setup tool's commands reach it: the settings, the user name checked
// against them, a description for messages, and opening it (existing, or created to be filled).
#pragma once
#include <QString>

class Connection;
struct ConnectionSettings;

namespace setup {

// The connection settings of the SysConfig.ini at `configPath`; a file named on the command line
// (`explicitPath`) must exist; without the default one every setting takes its default.
ConnectionSettings loadSettings(const QString &configPath, bool explicitPath);

// Where the database is, for messages: the file, or the database name and server (never the password).
QString describe(const ConnectionSettings &settings);

// The user name as the account window takes it: trimmed, not empty, as wide as its column at most.
QString checkedName(const QString &given, const ConnectionSettings &settings);

// The database has the system's tables.
bool hasTables(Connection &connection);

// Opens the configured database, which must exist already and have its tables.
void openExisting(Connection &connection);

// Opens a database to be filled (a new one, the target of a copy or a server restore), creating it
// when missing (the data layer opens existing files only, so a new one starts as an empty file); returns the SQLite
// file created for it (empty when it was there), to be removed again if the filling fails.
QString openTarget(Connection &target);

// The tool's own changes go into the change log under its name.
void logAsTool(Connection &connection);

} // namespace setup
