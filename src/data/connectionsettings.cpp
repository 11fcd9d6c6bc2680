// Connection settings: reading them from section "sql" and handing them to each Qt SQL driver safely.
#include "data/connectionsettings.h"

#include "data/dberror.h"

#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>

namespace {

const QString kLocal = QStringLiteral("(local)");

bool isLocal(const QString &server)
{
    const QString s = server.trimmed();
    return s.isEmpty() || s == kLocal;
}

bool containsCi(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

bool isFreeTds(const QString &driver)
{
    return containsCi(driver, "tds");
}

// "host:port" with a numeric port (IPv6 only in the bracketed form "[::1]:5432").
// Returns false and leaves host/port alone when the value has no such suffix.
bool splitHostPort(const QString &server, QString *host, int *port)
{
    const QString s = server.trimmed();
    const qsizetype colon = s.lastIndexOf(u':');
    if (colon <= 0 || colon == s.size() - 1)
        return false;
    QString h = s.left(colon);
    if (h.contains(u':')) {
        if (!(h.startsWith(u'[') && h.endsWith(u']')))
            return false; // a bare IPv6 address
    }
    bool ok = false;
    const int p = s.mid(colon + 1).toInt(&ok);
    if (!ok || p <= 0 || p > 65535)
        return false;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    *host = h;
    *port = p;
    return true;
}

Backend backendOf(const QString &typeValue)
{
    const QString t = typeValue.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("sqlite"))
        return Backend::SQLite;
    if (t == QLatin1String("postgresql") || t == QLatin1String("postgres") || t == QLatin1String("pgsql"))
        return Backend::PostgreSQL;
    if (t == QLatin1String("sqlserver") || t == QLatin1String("odbc"))
        return Backend::Odbc;
    throw DbError(QStringLiteral("SysConfig.ini 中 [sql] type 的值无效：%1").arg(typeValue));
}

} // namespace

ConnectionSettings readConnectionSettings(const std::function<QString(const QString &, const QString &)> &read)
{
    ConnectionSettings s;
    s.server = read(QStringLiteral("server"), QStringLiteral("(local)"));
    s.password = read(QStringLiteral("psw"), QString());
    s.userId = read(QStringLiteral("userid"), QString());
    s.backend = backendOf(read(QStringLiteral("type"), QString()));
    const QString driver = read(QStringLiteral("odbcdriver"), QStringLiteral("FreeTDS")).trimmed();
    // An empty driver name could never connect; it means "the usual one".
    s.odbcDriver = driver.isEmpty() ? QStringLiteral("FreeTDS") : driver;
    return s;
}

QString qtDriverName(Backend backend)
{
    switch (backend) {
    case Backend::SQLite:
        return QStringLiteral("QSQLITE");
    case Backend::PostgreSQL:
        return QStringLiteral("QPSQL");
    case Backend::Odbc:
        return QStringLiteral("QODBC");
    }
    return QStringLiteral("QSQLITE");
}

Dialect dialectOf(const ConnectionSettings &settings)
{
    switch (settings.backend) {
    case Backend::SQLite:
        return Dialect::SQLite;
    case Backend::PostgreSQL:
        return Dialect::PostgreSQL;
    case Backend::Odbc:
        return containsCi(settings.odbcDriver, "postgres") ? Dialect::PostgreSQL : Dialect::SqlServer;
    }
    return Dialect::SQLite;
}

QString sqliteFilePath(const ConnectionSettings &settings)
{
    if (!isLocal(settings.server))
        return settings.server.trimmed();
    // Only naming the file: the folder is made by whoever creates the database (the setup tool).
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir + u'/' + settings.database + QStringLiteral(".db");
}

QString odbcQuote(const QString &value)
{
    if (value.isEmpty())
        return value;
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    bool needsBraces = value.front().isSpace() || value.back().isSpace();
    for (qsizetype i = 0; !needsBraces && i < value.size(); ++i)
        needsBraces = special.contains(value[i]);
    if (!needsBraces)
        return value;
    QString inner = value;
    inner.replace(u'}', QStringLiteral("}}"));
    return u'{' + inner + u'}';
}

QString odbcConnectionString(const ConnectionSettings &settings)
{
    const QString &driver = settings.odbcDriver;
    const bool postgres = containsCi(driver, "postgres");
    const bool freeTds = isFreeTds(driver);

    QString server = settings.server.trimmed();
    QString port;
    // Only Microsoft's own driver knows "(local)"; the others are given the loopback host.
    if (server == kLocal && (postgres || freeTds))
        server = QStringLiteral("localhost");
    if (postgres) {
        QString host;
        int p = 0;
        if (splitHostPort(server, &host, &p)) {
            server = host;
            port = QString::number(p);
        }
    }
    // SQL Server's "host,port" and "host\instance" go through whole: both its driver and
    // FreeTDS read them from SERVER.

    QString inner = driver;
    inner.replace(u'}', QStringLiteral("}}"));
    QString cs = QStringLiteral("DRIVER={") + inner + u'}';
    cs += QStringLiteral(";SERVER=") + odbcQuote(server);
    if (!port.isEmpty())
        cs += QStringLiteral(";PORT=") + port;
    cs += QStringLiteral(";DATABASE=") + odbcQuote(settings.database);
    cs += QStringLiteral(";UID=") + odbcQuote(settings.userId);
    cs += QStringLiteral(";PWD=") + odbcQuote(settings.password);
    if (freeTds)
        cs += QStringLiteral(";ClientCharset=UTF-8;TDS_Version=7.4");
    return cs;
}

QString connectionStringOf(const ConnectionSettings &settings)
{
    switch (settings.backend) {
    case Backend::Odbc:
        return odbcConnectionString(settings);
    case Backend::SQLite:
        return QStringLiteral("Driver=QSQLITE;Database=") + sqliteFilePath(settings);
    case Backend::PostgreSQL:
        return QStringLiteral("Driver=QPSQL;Server=%1;User ID=%2;Database=%3")
            .arg(settings.server, settings.userId, settings.database);
    }
    return QString();
}

void applySettings(QSqlDatabase &db, const ConnectionSettings &settings)
{
    db.setHostName(QString());
    db.setPort(-1);
    db.setUserName(QString());
    db.setPassword(QString());
    db.setConnectOptions(QString());

    switch (settings.backend) {
    case Backend::SQLite:
        db.setDatabaseName(sqliteFilePath(settings));
        break;
    case Backend::PostgreSQL: {
        // QPSQL quotes host, user, password and database itself ('...' with \ and ' escaped).
        if (!isLocal(settings.server)) {
            QString host;
            int port = 0;
            if (splitHostPort(settings.server, &host, &port)) {
                db.setHostName(host);
                db.setPort(port);
            } else {
                db.setHostName(settings.server.trimmed());
            }
        }
        db.setUserName(settings.userId);
        db.setPassword(settings.password);
        db.setDatabaseName(settings.database);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        break;
    }
    case Backend::Odbc: {
        const QString cs = odbcConnectionString(settings);
        // QODBC takes any name containing ".dsn" for a file DSN and prefixes "FILEDSN=", which
        // wrecks the string; say so plainly instead of the driver manager's riddle.
        if (cs.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
            throw DbError(QStringLiteral("ODBC 连接设置（服务器、数据库、用户名或密码）中含有“.dsn”，"
                                         "Qt 的 ODBC 驱动无法使用这样的值，请在 SysConfig.ini 中修改。"));
        // QODBC would append ";UID=...;PWD=..." unescaped: user and password stay empty and
        // travel, braced, inside the connection string.
        db.setDatabaseName(cs);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5"));
        break;
    }
    }
}

QString scrubSecret(const QString &text, const ConnectionSettings &settings)
{
    const QString &pw = settings.password;
    if (pw.size() < 3)
        return text;
    static const QString mask = QStringLiteral("******");
    QString out = text;
    // The longer written forms first, so that none is left half masked.
    const QString braced = odbcQuote(pw);
    QString pgQuoted = pw;
    pgQuoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    for (const QString &form : {braced, pgQuoted, pw}) {
        if (!form.isEmpty())
            out.replace(form, mask);
    }
    return out;
}
