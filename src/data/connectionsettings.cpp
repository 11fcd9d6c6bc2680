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

const QStringList &sslModes()
{
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                   QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString badValue(const QString &key, const QString &value, const QString &choices)
{
    return QStringLiteral("SysConfig.ini 中 [sql] %1 的值无效：%2（可用的值：%3）").arg(key, value, choices);
}

Pooler poolerOf(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("none"))
        return Pooler::None;
    if (v == QLatin1String("session"))
        return Pooler::Session;
    if (v == QLatin1String("transaction"))
        return Pooler::Transaction;
    throw DbError(badValue(QStringLiteral("pooler"), value, QStringLiteral("none、session、transaction")));
}

// One value of a libpq connection string, quoted: '...' with \ and ' escaped.
QString libpqQuote(const QString &value)
{
    QString v = value;
    v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + v + u'\'';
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
    const QString mode = read(QStringLiteral("sslmode"), QString()).trimmed();
    if (!mode.isEmpty()) {
        if (!sslModes().contains(mode.toLower()))
            throw DbError(badValue(QStringLiteral("sslmode"), mode, sslModes().join(QStringLiteral("、"))));
        s.sslMode = mode.toLower();
    }
    s.sslRootCert = read(QStringLiteral("sslrootcert"), QString()).trimmed();
    s.encrypt = read(QStringLiteral("encrypt"), QString()).trimmed();
    s.trustServerCertificate = read(QStringLiteral("trustservercertificate"), QString()).trimmed();
    s.pooler = poolerOf(read(QStringLiteral("pooler"), QString()));
    const QString timeout = read(QStringLiteral("timeout"), QString()).trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        if (!ok || seconds < 2 || seconds > 600)
            throw DbError(badValue(QStringLiteral("timeout"), timeout, QStringLiteral("2 到 600 秒")));
        s.timeoutSeconds = seconds;
    }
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
    if (postgres) {
        // psqlODBC's own keyword for libpq's sslmode, and libpq's further options in pqopt.
        cs += QStringLiteral(";SSLmode=") + odbcQuote(settings.sslMode);
        if (!settings.sslRootCert.isEmpty())
            cs += QStringLiteral(";pqopt=") + odbcQuote(QStringLiteral("sslrootcert=") + libpqQuote(settings.sslRootCert));
    } else {
        if (!settings.encrypt.isEmpty()) {
            if (freeTds) {
                // FreeTDS's word for it: Encryption = require, request or off.
                const QString e = settings.encrypt.toLower();
                const bool on = e == QLatin1String("yes") || e == QLatin1String("true") || e == QLatin1String("mandatory")
                                || e == QLatin1String("strict");
                const bool off = e == QLatin1String("no") || e == QLatin1String("false") || e == QLatin1String("optional");
                cs += QStringLiteral(";Encryption=")
                      + (on ? QStringLiteral("require") : off ? QStringLiteral("request") : odbcQuote(settings.encrypt));
            } else {
                cs += QStringLiteral(";Encrypt=") + odbcQuote(settings.encrypt);
            }
        }
        if (!settings.trustServerCertificate.isEmpty() && !freeTds)
            cs += QStringLiteral(";TrustServerCertificate=") + odbcQuote(settings.trustServerCertificate);
    }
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

QList<QPair<QString, QString>> postgresHosts(const QString &server)
{
    QList<QPair<QString, QString>> hosts;
    for (const QString &part : server.split(u',', Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        QString host;
        int port = 0;
        if (splitHostPort(item, &host, &port))
            hosts.append({host, QString::number(port)});
        else
            hosts.append({item, QString()});
    }
    return hosts;
}

QString postgresOptions(const ConnectionSettings &settings)
{
    const int t = settings.timeoutSeconds;
    QStringList options;
    // Connecting waits half the time per host (libpq's least is 2 s), so that a second host is
    // still tried. A statement whose data the network does not take is given up after the whole
    // time, and an idle session whose server stopped answering is found dead by keepalives.
    options << QStringLiteral("connect_timeout=%1").arg(qMax(2, (t + 1) / 2))
            << QStringLiteral("keepalives=1")
            << QStringLiteral("keepalives_idle=%1").arg(qMax(1, t / 2))
            << QStringLiteral("keepalives_interval=%1").arg(qMax(1, t / 4))
            << QStringLiteral("keepalives_count=2")
            << QStringLiteral("tcp_user_timeout=%1").arg(t * 1000);
    options << QStringLiteral("sslmode=") + libpqQuote(settings.sslMode);
    if (!settings.sslRootCert.isEmpty()) {
        if (settings.sslRootCert.contains(u';'))
            throw DbError(QStringLiteral("SysConfig.ini 中 [sql] sslrootcert 的路径含有“;”，Qt 的 PostgreSQL 驱动无法使用这样的路径，"
                                         "请把证书文件放到不含“;”的路径下：%1")
                              .arg(settings.sslRootCert));
        options << QStringLiteral("sslrootcert=") + libpqQuote(settings.sslRootCert);
    }
    const auto hosts = postgresHosts(settings.server);
    if (hosts.size() > 1) {
        QStringList ports;
        bool anyPort = false;
        for (const auto &h : hosts) {
            ports << h.second;
            anyPort = anyPort || !h.second.isEmpty();
        }
        // An empty item is the default port.
        if (anyPort)
            options << QStringLiteral("port=") + libpqQuote(ports.join(u','));
        // Of several servers the one that takes writes: after a failover, the standby promoted.
        options << QStringLiteral("target_session_attrs=read-write");
    }
    return options.join(u' ');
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
        const QString options = postgresOptions(settings);
        if (!isLocal(settings.server)) {
            const auto hosts = postgresHosts(settings.server);
            if (hosts.size() == 1) {
                db.setHostName(hosts.first().first);
                if (!hosts.first().second.isEmpty())
                    db.setPort(hosts.first().second.toInt());
            } else {
                // libpq's list of hosts; their ports go with the options.
                QStringList names;
                for (const auto &h : hosts)
                    names << h.first;
                db.setHostName(names.join(u','));
            }
        }
        db.setUserName(settings.userId);
        db.setPassword(settings.password);
        db.setDatabaseName(settings.database);
        db.setConnectOptions(options);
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
        // Connecting waits half of `timeout`, as on PostgreSQL; a statement waits for the driver.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(qMax(2, (settings.timeoutSeconds + 1) / 2)));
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
