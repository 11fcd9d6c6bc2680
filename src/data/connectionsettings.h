// Connection settings per backend: which driver, and how each driver is given its values safely.
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QSqlDatabase;

// The driver used to reach the database.
enum class Backend { SQLite, PostgreSQL, Odbc };
// The SQL flavour spoken on the connection (ODBC may reach SQL Server or, in tests, PostgreSQL).
enum class Dialect { SQLite, PostgreSQL, SqlServer };
// A connection pooler between the program and PostgreSQL (PgBouncer and the like). In transaction
// mode a server session serves one transaction and then another client: nothing may be kept in the
// session between statements, prepared statements least of all.
enum class Pooler { None, Session, Transaction };

struct ConnectionSettings {
    Backend backend = Backend::SQLite;
    QString server = QStringLiteral("(local)"); // host[:port] / ODBC Server / SQLite file path
    QString userId;
    QString password;
    QString database = QStringLiteral("Tolvex驾校"); // catalog (servers) or file base name (SQLite)
    QString odbcDriver = QStringLiteral("FreeTDS");
    // PostgreSQL's TLS (natively and through psqlODBC): libpq's sslmode, and the file of the
    // certificate authorities that a verify-ca or verify-full connection trusts.
    QString sslMode = QStringLiteral("prefer");
    QString sslRootCert;
    // SQL Server over ODBC: the driver's Encrypt and TrustServerCertificate, passed on when set.
    QString encrypt;
    QString trustServerCertificate;
    Pooler pooler = Pooler::None;
    // How long a server that does not answer is waited for, in seconds: connecting (half of it, per
    // host) and data the network does not deliver (a statement sent into a dropped network).
    int timeoutSeconds = 10;
};

// Reads section "sql" through `read(key, default)`: keys server, userid, psw, type, odbcdriver,
// sslmode, sslrootcert, encrypt, trustservercertificate, pooler, timeout.
// type: "sqlite" (or absent/empty), "postgresql", "sqlserver" or "odbc"; anything else throws DbError,
// as does an sslmode, pooler or timeout that means nothing.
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

// PostgreSQL: the hosts named by `server`, "host[:port]" separated by commas (several: the first
// that takes writes is used). Each as {host, port}, the port empty where none is given.
QList<QPair<QString, QString>> postgresHosts(const QString &server);
// QPSQL's connect options: timeouts and keepalives, TLS, the ports and target_session_attrs when
// `server` names several hosts. Values quoted by libpq's rules; throws DbError for a value that
// Qt's driver would change (it turns every ";" into a blank).
QString postgresOptions(const ConnectionSettings &settings);

// Puts the settings on a QSqlDatabase of the matching driver (host, port, user, password, name or
// connection string). Nothing is opened here.
void applySettings(QSqlDatabase &db, const ConnectionSettings &settings);

// Removes every occurrence of the password from a text meant for the user.
QString scrubSecret(const QString &text, const ConnectionSettings &settings);
