// Connection settings per backend: which driver, and how each driver is given its values safely.
#pragma once
#include <QString>
#include <functional>

class QSqlDatabase;

// The driver used to reach the database.
enum class Backend { SQLite, PostgreSQL, Odbc };
// The SQL flavour spoken on the connection (ODBC may reach SQL Server or, in tests, PostgreSQL).
enum class Dialect { SQLite, PostgreSQL, SqlServer };

struct ConnectionSettings {
    Backend backend = Backend::SQLite;
    QString server = QStringLiteral("(local)"); // host[:port] / ODBC Server / SQLite file path
    QString userId;
    QString password;
    QString database = QStringLiteral("Tolvex驾校"); // catalog (servers) or file base name (SQLite)
    QString odbcDriver = QStringLiteral("FreeTDS");
};

// Reads section "sql" through `read(key, default)`: keys server, userid, psw, type, odbcdriver.
// type: "sqlite" (or absent/empty), "postgresql", "sqlserver" or "odbc"; anything else throws DbError.
ConnectionSettings readConnectionSettings(const std::function<QString(const QString &, const QString &)> &read);

QString qtDriverName(Backend backend);
Dialect dialectOf(const ConnectionSettings &settings);

// SQLite: the database file. "(local)" (the default) means "<catalog>.db" in the user's data folder.
QString sqliteFilePath(const ConnectionSettings &settings);

// ODBC: the whole connection string, every value braced by the ODBC rules where needed, so that no
// value can add a keyword. FreeTDS gets ClientCharset=UTF-8 and TDS_Version=7.4.
QString odbcConnectionString(const ConnectionSettings &settings);
// Wraps one ODBC attribute value in braces when it needs them ("}" doubled inside).
QString odbcQuote(const QString &value);

// The text form of the settings used as the connection's string: the ODBC string for ODBC, and a
// descriptive "key=value;" text for the others. Holds the password only where a driver needs it.
QString connectionStringOf(const ConnectionSettings &settings);

// Puts the settings on a QSqlDatabase of the matching driver (host, port, user, password, name or
// connection string). Nothing is opened here.
void applySettings(QSqlDatabase &db, const ConnectionSettings &settings);

// Removes every occurrence of the password from a text meant for the user.
QString scrubSecret(const QString &text, const ConnectionSettings &settings);
