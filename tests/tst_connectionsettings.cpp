// Tests of the connection settings: reading section "sql", the driver strings, and hostile passwords
// reaching PostgreSQL through QPSQL and through QODBC without changing any other setting.
#include "data/connectionsettings.h"
#include "data/dberror.h"
#include "data/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Splits an ODBC connection string the way the driver manager and the drivers do:
// keyword=value pairs separated by ';', a value starting with '{' runs to the matching '}' with
// "}}" standing for one '}'. Returns false when the text is not well formed.
bool parseOdbc(const QString &cs, Pairs *out)
{
    // i stands at the start of the next pair, and one turn of the loop eats a keyword, its value
    // and the ';' after it. "UID=sa;PWD={a}}b}" gives (UID, sa) and (PWD, a}b). Empty text and a
    // trailing ';' both count as well formed.
    qsizetype i = 0;
    const qsizetype n = cs.size();
    while (i < n) {
        const qsizetype eq = cs.indexOf(u'=', i);
        if (eq < 0)
            return false;
        const QString key = cs.mid(i, eq - i);
        // A ';' or '{' before the '=' means that an earlier value spilled out of its place: in
        // "PWD=x;y;UID=z" the second keyword reads as "y;UID", and the text is refused instead of
        // being misread.
        if (key.contains(u';') || key.contains(u'{') || key.isEmpty())
            return false;
        i = eq + 1;
        QString value;
        // A brace quotes only as the very first character of the value. Inside the quotes ';' and
        // '=' are plain text, so the scan goes character by character and does not search for the
        // next ';'.
        if (i < n && cs[i] == u'{') {
            ++i;
            for (;;) {
                if (i >= n)
                    return false; // unclosed brace
                // The next character decides what '}' means. In "{{x}}}" the first two '}' are a
                // pair and add one '}', the third stands alone and closes, so the value is "{x}".
                if (cs[i] == u'}') {
                    if (i + 1 < n && cs[i + 1] == u'}') {
                        value += u'}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += cs[i++];
            }
            // Without this check a value whose '}' was not doubled, such as "{a}b}", would pass as
            // "a" with the rest dropped.
            if (i < n && cs[i] != u';')
                return false; // text after a closing brace
        } else {
            // An unbraced value runs to the next ';' or to the end of the text. It may be empty
            // and may hold '=', but a brace in it is refused, because odbcQuote is expected to
            // quote such a value.
            const qsizetype semi = cs.indexOf(u';', i);
            const qsizetype end = semi < 0 ? n : semi;
            value = cs.mid(i, end - i);
            if (value.contains(u'{') || value.contains(u'}'))
                return false;
            i = end;
        }
        // Keywords are stored in upper case so that "Encrypt" and "ENCRYPT" compare equal.
        // Repeated keywords stay separate entries, which is how an injected one becomes visible.
        // Pairs are appended without clearing out, so callers pass an empty list.
        out->append({key.toUpper(), value});
        if (i < n)
            ++i; // the ';'
    }
    return true;
}

// Order and duplicates are kept, so comparing the result with a fixed list catches a keyword that
// was added, lost or moved.
QStringList keysOf(const Pairs &pairs)
{
    QStringList keys;
    for (const auto &p : pairs)
        keys << p.first;
    return keys;
}

// The first match wins, and key must be in upper case, as parseOdbc stores it. The marker
// "<absent>" keeps a missing keyword apart from one that is present with an empty value.
QString valueOf(const Pairs &pairs, const QString &key)
{
    for (const auto &p : pairs)
        if (p.first == key)
            return p.second;
    return QStringLiteral("<absent>");
}

// Fields not named here, among them the database, keep the defaults of ConnectionSettings.
ConnectionSettings odbcSettings(const QString &driver, const QString &server, const QString &user,
                                const QString &password)
{
    ConnectionSettings s;
    s.backend = Backend::Odbc;
    s.odbcDriver = driver;
    s.server = server;
    s.userId = user;
    s.password = password;
    return s;
}

// Between them these try to start a new keyword with ';', to close or reopen a braced value with
// '}' and '{', to lose blanks at either end, and to break quoting with quotes and backslashes. The
// last one is not ASCII, so users of the table convert with QString::fromUtf8.
const char *const kHostile[] = {
    "pw;DATABASE=template1", "a}b", "{x}", " lead", "trail ", "p'q\"r", "p;w}{x'\"=1", "a b'c\\d=e",
    "}};PWD={", "驾校;密码",
};

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and runs a slot with a matching _data
// slot once per row of its table. All tests but liveLogin work on strings and unopened
// connections; liveLogin needs the PostgreSQL server named in the environment, where it creates
// roles through an admin connection that stays open for the whole run.
class TestConnectionSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readsKeysInOrder();
    void readsFromIniFile();
    void backendType_data();
    void backendType();
    void badTypeThrows();
    void driversAndDialects();

    void sqlitePath();
    void odbcQuoting_data();
    void odbcQuoting();
    void odbcStringKeepsKeywords_data();
    void odbcStringKeepsKeywords();
    void odbcServerForms_data();
    void odbcServerForms();
    void descriptiveStrings();
    void networkKeys_data();
    void networkKeys();
    void poolerAndOdbcKeys();
    void applyToDrivers();
    void scrub();

    void liveLogin_data();
    void liveLogin();

    void cleanupTestCase();

private:
    // Set once in initTestCase when JX_TEST_PG_HOST has a value; liveLogin and cleanupTestCase do
    // nothing on the server without it.
    bool havePg_ = false;
    // Roles created so far. The size numbers the next role, and cleanupTestCase drops every entry.
    QStringList roles_;
    // Name of the admin connection in Qt's registry. makeRole and cleanupTestCase fetch the open
    // connection by this name, so no handle is kept as a member.
    QString adminName_ = QStringLiteral("cfg_admin");
    // Creates a login role with the given password and returns its name, or a null string on
    // failure. The admin connection must be open.
    QString makeRole(const QString &password);
};

void TestConnectionSettings::initTestCase()
{
    // Test mode has to be on before any standard path is asked for: sqlitePath deletes the
    // application's data folder, which would otherwise be the real one of the user. The
    // application name is part of that folder's path, so it is set here as well.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("jiaxiao-test"));

    havePg_ = !qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST");
    if (!havePg_)
        return;
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), adminName_);
    admin.setHostName(qEnvironmentVariable("JX_TEST_PG_HOST"));
    // An unset variable or one that is not a number reads as 0, and then PostgreSQL's usual port
    // 5432 is taken.
    const int port = qEnvironmentVariableIntValue("JX_TEST_PG_PORT");
    admin.setPort(port > 0 ? port : 5432);
    admin.setUserName(qEnvironmentVariable("JX_TEST_PG_USER"));
    admin.setPassword(qEnvironmentVariable("JX_TEST_PG_PASSWORD"));
    // Roles belong to the whole server and not to one database, so a role created from here can
    // log in to whichever database liveLogin names.
    admin.setDatabaseName(QStringLiteral("postgres"));
    // A failure in initTestCase makes Qt Test skip the test functions, so a server that is named
    // but cannot be reached stops the offline tests too.
    QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
}

void TestConnectionSettings::readsKeysInOrder()
{
    QStringList asked;
    QMap<QString, QString> file{{QStringLiteral("server"), QStringLiteral("db01")}};
    // The lambda takes the place of the ini file: it notes each question as "key|default" and
    // answers from the map, so only "server" has a value of its own.
    const ConnectionSettings s = readConnectionSettings([&](const QString &key, const QString &def) {
        asked << key + u'|' + def;
        return file.value(key, def);
    });
    // This pins the keys, their order and the defaults handed to the lookup. An empty default does
    // not mean an empty result: sslmode and timeout are asked for with "" and still end up as
    // "prefer" and 10 below.
    QCOMPARE(asked, (QStringList{QStringLiteral("server|(local)"), QStringLiteral("psw|"),
                                 QStringLiteral("userid|"), QStringLiteral("type|"),
                                 QStringLiteral("odbcdriver|FreeTDS"), QStringLiteral("sslmode|"),
                                 QStringLiteral("sslrootcert|"), QStringLiteral("encrypt|"),
                                 QStringLiteral("trustservercertificate|"), QStringLiteral("pooler|"),
                                 QStringLiteral("timeout|")}));
    QCOMPARE(s.server, QStringLiteral("db01"));
    QCOMPARE(s.userId, QString());
    QCOMPARE(s.password, QString());
    QCOMPARE(s.backend, Backend::SQLite);
    QCOMPARE(s.odbcDriver, QStringLiteral("FreeTDS"));
    // No key is asked for the database name, so it comes from the settings' own default.
    QCOMPARE(s.database, QStringLiteral("Tolvex驾校"));
    QCOMPARE(s.sslMode, QStringLiteral("prefer"));
    QCOMPARE(s.pooler, Pooler::None);
    QCOMPARE(s.timeoutSeconds, 10);
}

void TestConnectionSettings::readsFromIniFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SysConfig.ini"));
    // Every call replaces the whole file, so nothing from an earlier sample is left, and then
    // reads it through readProfileString as section "sql".
    auto readWith = [&](const QByteArray &bytes) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        return readConnectionSettings([&](const QString &key, const QString &def) {
            return readProfileString(path, QStringLiteral("sql"), key, def);
        });
    };

    // One sample covers several rules: section and key names in any case, blanks around '=' and at
    // the end of a line, CRLF line ends, and a quoted value that loses its quotes but keeps ';'
    // and '='.
    ConnectionSettings s = readWith("[SQL]\r\nSERVER = db01\\inst \r\nUserID=sa\r\nPSW=\"a;b=c\"\r\n"
                                    "Type = SqlServer\r\nOdbcDriver=ODBC Driver 18 for SQL Server\r\n");
    QCOMPARE(s.server, QStringLiteral("db01\\inst"));
    QCOMPARE(s.userId, QStringLiteral("sa"));
    QCOMPARE(s.password, QStringLiteral("a;b=c"));
    QCOMPARE(s.backend, Backend::Odbc);
    QCOMPARE(s.odbcDriver, QStringLiteral("ODBC Driver 18 for SQL Server"));
    QCOMPARE(dialectOf(s), Dialect::SqlServer);

    // Present but empty server: the empty text, not "(local)".
    s = readWith("[sql]\nserver=\n");
    QCOMPARE(s.server, QString());
    QCOMPARE(s.backend, Backend::SQLite);

    // With an empty file the defaults passed in by the reader come back, unlike the empty
    // "server=" above, which overrides its default.
    s = readWith("");
    QCOMPARE(s.server, QStringLiteral("(local)"));
    QCOMPARE(s.userId, QString());
    QCOMPARE(s.password, QString());

    // An empty driver name falls back to the usual one rather than "DRIVER={}".
    s = readWith("[sql]\ntype=odbc\nodbcdriver=\n");
    QCOMPARE(s.odbcDriver, QStringLiteral("FreeTDS"));
}

void TestConnectionSettings::backendType_data()
{
    // Case and outer blanks do not matter, and a missing or blank type means SQLite. "sqlserver"
    // and "odbc" give the same backend; which SQL dialect is spoken then depends on the driver
    // name, as driversAndDialects shows.
    QTest::addColumn<QString>("type");
    QTest::addColumn<Backend>("backend");
    QTest::newRow("absent") << QString() << Backend::SQLite;
    QTest::newRow("blank") << QStringLiteral("  ") << Backend::SQLite;
    QTest::newRow("sqlite") << QStringLiteral("SQLite") << Backend::SQLite;
    QTest::newRow("postgresql") << QStringLiteral(" PostgreSQL ") << Backend::PostgreSQL;
    QTest::newRow("postgres") << QStringLiteral("postgres") << Backend::PostgreSQL;
    QTest::newRow("pgsql") << QStringLiteral("PGSQL") << Backend::PostgreSQL;
    QTest::newRow("sqlserver") << QStringLiteral("sqlserver") << Backend::Odbc;
    QTest::newRow("odbc") << QStringLiteral("Odbc") << Backend::Odbc;
}

void TestConnectionSettings::backendType()
{
    QFETCH(QString, type);
    QFETCH(Backend, backend);
    // Only "type" is answered with the row's text; the other keys get their defaults, so nothing
    // else can affect the result.
    const ConnectionSettings s = readConnectionSettings([&](const QString &key, const QString &def) {
        return key == QLatin1String("type") ? type : def;
    });
    QCOMPARE(s.backend, backend);
}

void TestConnectionSettings::badTypeThrows()
{
    // Near misses on purpose: the inner blank of "sql server" and the extra digit of "sqlite3"
    // show that the whole word must match, not a part of it.
    for (const QString bad : {QStringLiteral("mysql"), QStringLiteral("sql server"), QStringLiteral("sqlite3")}) {
        try {
            readConnectionSettings([&](const QString &key, const QString &def) {
                return key == QLatin1String("type") ? bad : def;
            });
            QFAIL(qPrintable(QStringLiteral("no error for type=") + bad));
        } catch (const DbError &e) {
            // Whoever reads the error has to find the faulty line, so the message must give both
            // the rejected text and the name of the file.
            QVERIFY2(e.message().contains(bad), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("SysConfig.ini")), qPrintable(e.message()));
        }
    }
}

void TestConnectionSettings::driversAndDialects()
{
    QCOMPARE(qtDriverName(Backend::SQLite), QStringLiteral("QSQLITE"));
    QCOMPARE(qtDriverName(Backend::PostgreSQL), QStringLiteral("QPSQL"));
    QCOMPARE(qtDriverName(Backend::Odbc), QStringLiteral("QODBC"));
    // A fresh ConnectionSettings is SQLite with FreeTDS as its ODBC driver. dialectOf looks at the
    // driver name only when the backend is Odbc, and there "postgres" in any case selects
    // PostgreSQL, while the SQL Server drivers below give SqlServer.
    ConnectionSettings s;
    QCOMPARE(dialectOf(s), Dialect::SQLite);
    s.backend = Backend::PostgreSQL;
    QCOMPARE(dialectOf(s), Dialect::PostgreSQL);
    s.backend = Backend::Odbc;
    QCOMPARE(dialectOf(s), Dialect::SqlServer); // FreeTDS
    s.odbcDriver = QStringLiteral("ODBC Driver 17 for SQL Server");
    QCOMPARE(dialectOf(s), Dialect::SqlServer);
    s.odbcDriver = QStringLiteral("PostgreSQL Unicode");
    QCOMPARE(dialectOf(s), Dialect::PostgreSQL);
    s.odbcDriver = QStringLiteral("psqlodbc (POSTGRES)");
    QCOMPARE(dialectOf(s), Dialect::PostgreSQL);
}

void TestConnectionSettings::sqlitePath()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder must be gone first, or the check in the loop that naming the file does not create
    // it would prove nothing.
    QDir(dataDir).removeRecursively();
    ConnectionSettings s;
    // The default, the empty text and the default with blanks around it all mean the file in the
    // data folder.
    for (const QString local : {QStringLiteral("(local)"), QString(), QStringLiteral(" (local) ")}) {
        s.server = local;
        QCOMPARE(sqliteFilePath(s), dataDir + QStringLiteral("/Tolvex驾校.db"));
        QVERIFY(!QDir(dataDir).exists()); // naming the file creates nothing
    }
    // Any other server text is taken as the path as it stands; a relative one is not resolved
    // against the data folder.
    s.server = QStringLiteral("data/school.db");
    QCOMPARE(sqliteFilePath(s), QStringLiteral("data/school.db"));
    s.server = QStringLiteral("/srv/jx/驾校.db");
    QCOMPARE(sqliteFilePath(s), QStringLiteral("/srv/jx/驾校.db"));
    s.server = QStringLiteral("(LOCAL)"); // only the exact default means the data folder
    QCOMPARE(sqliteFilePath(s), QStringLiteral("(LOCAL)"));
}

void TestConnectionSettings::odbcQuoting_data()
{
    // Quoting wraps the value in braces and doubles '}' but not '{': "{x}" becomes "{{x}}}", which
    // parseOdbc reads back as "{x}". Inner blanks and quote marks need no braces, while a blank at
    // either end does.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain") << QStringLiteral("sa") << QStringLiteral("sa");
    QTest::newRow("quotes need none") << QStringLiteral("p'q\"r") << QStringLiteral("p'q\"r");
    QTest::newRow("inner blank needs none") << QStringLiteral("a b") << QStringLiteral("a b");
    QTest::newRow("chinese") << QStringLiteral("Tolvex驾校") << QStringLiteral("Tolvex驾校");
    QTest::newRow("semicolon") << QStringLiteral("a;b") << QStringLiteral("{a;b}");
    QTest::newRow("close brace doubled") << QStringLiteral("a}b") << QStringLiteral("{a}}b}");
    QTest::newRow("braced value") << QStringLiteral("{x}") << QStringLiteral("{{x}}}");
    QTest::newRow("leading blank") << QStringLiteral(" lead") << QStringLiteral("{ lead}");
    QTest::newRow("trailing blank") << QStringLiteral("trail ") << QStringLiteral("{trail }");
    QTest::newRow("local") << QStringLiteral("(local)") << QStringLiteral("{(local)}");
    // One row for each character that forces braces, placed between x and y. Only '}' also changes
    // the inside: "x}y" is expected as "{x}}y}".
    for (const char c : QByteArray("[]{}(),;?*=!@")) {
        const QString v = QStringLiteral("x") + QChar::fromLatin1(c) + QStringLiteral("y");
        QString inner = v;
        inner.replace(u'}', QStringLiteral("}}"));
        QTest::newRow(qPrintable(QStringLiteral("special ") + QChar::fromLatin1(c))) << v << u'{' + inner + u'}';
    }
}

void TestConnectionSettings::odbcQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, quoted);
    QCOMPARE(odbcQuote(value), quoted);
}

void TestConnectionSettings::odbcStringKeepsKeywords_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("keys");
    // Three driver families with three keyword lists. The test compares order as well, so a
    // keyword added to odbcConnectionString must be added here in the same place.
    const QStringList tds{QStringLiteral("DRIVER"), QStringLiteral("SERVER"), QStringLiteral("DATABASE"),
                          QStringLiteral("UID"), QStringLiteral("PWD"), QStringLiteral("CLIENTCHARSET"),
                          QStringLiteral("TDS_VERSION")};
    const QStringList pg{QStringLiteral("DRIVER"), QStringLiteral("SERVER"), QStringLiteral("DATABASE"),
                         QStringLiteral("UID"), QStringLiteral("PWD"), QStringLiteral("SSLMODE"),
                         QStringLiteral("PQOPT")};
    const QStringList ms{QStringLiteral("DRIVER"), QStringLiteral("SERVER"), QStringLiteral("DATABASE"),
                         QStringLiteral("UID"), QStringLiteral("PWD"), QStringLiteral("ENCRYPT"),
                         QStringLiteral("TRUSTSERVERCERTIFICATE")};
    // The ENCRYPTION keyword is expected in the FreeTDS rows because the test fills encrypt with
    // the password there.
    for (const char *pw : kHostile) {
        QTest::newRow(qPrintable(QStringLiteral("FreeTDS ") + QString::fromUtf8(pw)))
            << QStringLiteral("FreeTDS") << QString::fromUtf8(pw) << (tds + QStringList{QStringLiteral("ENCRYPTION")});
        QTest::newRow(qPrintable(QStringLiteral("psqlODBC ") + QString::fromUtf8(pw)))
            << QStringLiteral("PostgreSQL Unicode") << QString::fromUtf8(pw) << pg;
        QTest::newRow(qPrintable(QStringLiteral("Microsoft ") + QString::fromUtf8(pw)))
            << QStringLiteral("ODBC Driver 18 for SQL Server") << QString::fromUtf8(pw) << ms;
    }
    // With no password the test leaves the optional fields at their defaults, so encrypt has no
    // value and ENCRYPTION is not expected. PWD must still be present, with an empty value.
    QTest::newRow("FreeTDS empty password") << QStringLiteral("FreeTDS") << QString() << tds;
}

void TestConnectionSettings::odbcStringKeepsKeywords()
{
    QFETCH(QString, driver);
    QFETCH(QString, password);
    QFETCH(QStringList, keys);
    // The same hostile text in every value: none may add or change a keyword.
    ConnectionSettings s = odbcSettings(driver, QStringLiteral("db01"), password, password);
    // An empty text would wipe the database name and the other defaults, so that row keeps them
    // and tests the empty login alone.
    if (!password.isEmpty()) {
        s.database = password;
        s.sslRootCert = password;
        s.encrypt = password;
        s.trustServerCertificate = password;
    }
    const QString cs = odbcConnectionString(s);
    Pairs pairs;
    QVERIFY2(parseOdbc(cs, &pairs), qPrintable(cs));
    // Unquoted, "pw;DATABASE=template1" as the password would put a second DATABASE after PWD, and
    // the lists would differ here. The value checks below then show that each text came back
    // unchanged.
    QCOMPARE(keysOf(pairs), keys);
    QCOMPARE(valueOf(pairs, QStringLiteral("DRIVER")), driver);
    QCOMPARE(valueOf(pairs, QStringLiteral("PWD")), password);
    QCOMPARE(valueOf(pairs, QStringLiteral("UID")), password);
    QCOMPARE(valueOf(pairs, QStringLiteral("DATABASE")), s.database);
    QCOMPARE(valueOf(pairs, QStringLiteral("SERVER")), s.server);
    if (keys.contains(QStringLiteral("TDS_VERSION"))) {
        QCOMPARE(valueOf(pairs, QStringLiteral("CLIENTCHARSET")), QStringLiteral("UTF-8"));
        QCOMPARE(valueOf(pairs, QStringLiteral("TDS_VERSION")), QStringLiteral("7.4"));
    }
    if (keys.contains(QStringLiteral("ENCRYPT"))) {
        QCOMPARE(valueOf(pairs, QStringLiteral("ENCRYPT")), password);
        QCOMPARE(valueOf(pairs, QStringLiteral("TRUSTSERVERCERTIFICATE")), password);
    }
    if (keys.contains(QStringLiteral("PQOPT"))) {
        // libpq's own quoting inside ODBC's braces: the path stays one value of one keyword.
        QString quoted = password;
        // Backslashes must be doubled before the quotes are escaped. p'q becomes p\'q; in the
        // other order the new backslash would be doubled too, giving p\\'q, and the quote would
        // end the value.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        QCOMPARE(valueOf(pairs, QStringLiteral("PQOPT")), QStringLiteral("sslrootcert='%1'").arg(quoted));
        QCOMPARE(valueOf(pairs, QStringLiteral("SSLMODE")), QStringLiteral("prefer"));
    }
}

// The [sql] keys of TLS, a pooler and the wait, and what QPSQL is given for them; values that mean
// nothing are refused naming the key.
void TestConnectionSettings::networkKeys_data()
{
    QTest::addColumn<QStringList>("keys"); // key=value pairs of [sql]
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("options"); // empty: refused
    // These are the options for the default timeout of 10 seconds: connect_timeout is 5, while
    // tcp_user_timeout is counted in milliseconds and so reads 10000. The "timeout" row shows the
    // same options for 2 seconds.
    const QString base = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=5 keepalives_interval=2 "
                                        "keepalives_count=2 tcp_user_timeout=10000");
    // The port of a single host goes to QSqlDatabase::port() and does not appear among the
    // options.
    QTest::newRow("defaults") << QStringList{"server=db01:5433"} << "db01" << 5433
                              << base + " sslmode='prefer'";
    // The mode is passed on in lower case, and the quote in the path is escaped with one
    // backslash, as libpq expects. A port of -1 means that none was set.
    QTest::newRow("verify-full") << QStringList{"server=db01", "sslmode=Verify-Full", "sslrootcert=/etc/jx/ca o'k.crt"}
                                 << "db01" << -1
                                 << base + " sslmode='verify-full' sslrootcert='/etc/jx/ca o\\'k.crt'";
    // QSqlDatabase holds just one number as port, so with several hosts the ports travel as a list
    // in the options and port() stays -1. target_session_attrs=read-write makes libpq pass over a
    // host that does not accept writes.
    QTest::newRow("two hosts") << QStringList{"server=a:5432, b:6543"} << "a,b" << -1
                               << base + " sslmode='prefer' port='5432,6543' target_session_attrs=read-write";
    // The list needs one place per host: the empty entry before the comma leaves the first host on
    // libpq's default port, and 6543 goes to the second. The brackets around the IPv6 address are
    // dropped.
    QTest::newRow("two hosts, one port") << QStringList{"server=a,[::1]:6543"} << "a,::1" << -1
                                         << base + " sslmode='prefer' port=',6543' target_session_attrs=read-write";
    QTest::newRow("two hosts, no port") << QStringList{"server=a,b"} << "a,b" << -1
                                        << base + " sslmode='prefer' target_session_attrs=read-write";
    // connect_timeout stays at 2 here although half the timeout would be 1, and the keepalive
    // times are down to 1 second.
    QTest::newRow("timeout") << QStringList{"server=db01", "timeout=2"} << "db01" << -1
                             << "connect_timeout=2 keepalives=1 keepalives_idle=1 keepalives_interval=1 "
                                "keepalives_count=2 tcp_user_timeout=2000 sslmode='prefer'";
    // From here on the rows are refused, so their host and port are not compared. A ';' separates
    // entries in Qt's connect options, so a path containing one could not stay a single value.
    QTest::newRow("semicolon in path") << QStringList{"sslrootcert=/a;b.crt"} << "" << -1 << "";
    QTest::newRow("bad sslmode") << QStringList{"sslmode=always"} << "" << -1 << "";
    QTest::newRow("bad pooler") << QStringList{"pooler=statement"} << "" << -1 << "";
    // One second is too short; the "timeout" row above shows that 2 is accepted.
    QTest::newRow("bad timeout") << QStringList{"timeout=1"} << "" << -1 << "";
    QTest::newRow("timeout not a number") << QStringList{"timeout=ten"} << "" << -1 << "";
}

void TestConnectionSettings::networkKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, options);
    QMap<QString, QString> file{{QStringLiteral("type"), QStringLiteral("postgresql")}};
    // Only the first '=' splits the pair, so later ones remain in the value.
    for (const QString &kv : keys)
        file.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    const auto read = [&](const QString &key, const QString &def) { return file.value(key, def); };
    // The connection is never opened; it only holds what applySettings stores, so no server is
    // needed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("network_keys"));
    try {
        const ConnectionSettings s = readConnectionSettings(read);
        applySettings(db, s);
        // Getting this far means that neither reading nor applying threw, which is wrong for a row
        // that expects a refusal. The catch block checks the opposite case.
        QVERIFY2(!options.isEmpty(), "taken");
        QCOMPARE(db.hostName(), host);
        QCOMPARE(db.port(), port);
        QCOMPARE(db.connectOptions(), options);
    } catch (const DbError &e) {
        QVERIFY2(options.isEmpty(), qPrintable(e.message()));
        // The message names the key that is wrong.
        const QString key = keys.first().section(u'=', 0, 0);
        QVERIFY2(e.message().contains(QStringLiteral("[sql] ") + key), qPrintable(e.message()));
    }
    // removeDatabase warns about a connection still in use, so this handle lets go of it first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("network_keys"));
}

// The pooler and the ODBC keys as read.
void TestConnectionSettings::poolerAndOdbcKeys()
{
    // The pooler's case and outer blanks are ignored. encrypt and trustservercertificate are kept
    // as text and turned into keywords only when the ODBC string is built.
    QMap<QString, QString> file{{QStringLiteral("pooler"), QStringLiteral(" Transaction ")},
                                {QStringLiteral("encrypt"), QStringLiteral("yes")},
                                {QStringLiteral("trustservercertificate"), QStringLiteral("no")},
                                {QStringLiteral("type"), QStringLiteral("sqlserver")}};
    ConnectionSettings s = readConnectionSettings([&](const QString &key, const QString &def) { return file.value(key, def); });
    QCOMPARE(s.pooler, Pooler::Transaction);
    QCOMPARE(s.encrypt, QStringLiteral("yes"));
    QCOMPARE(s.trustServerCertificate, QStringLiteral("no"));
    // FreeTDS's own keyword, from the same setting.
    QVERIFY2(odbcConnectionString(s).endsWith(QStringLiteral(";Encryption=require")), qPrintable(odbcConnectionString(s)));
    // The same two settings now give Microsoft's keywords: encrypt passes through as "yes", where
    // FreeTDS was given "require", and the certificate setting appears as well.
    s.odbcDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
    QVERIFY2(odbcConnectionString(s).endsWith(QStringLiteral(";Encrypt=yes;TrustServerCertificate=no")),
             qPrintable(odbcConnectionString(s)));
    // The lambda reads the map by reference, so a second read sees the changed value.
    file[QStringLiteral("pooler")] = QStringLiteral("session");
    QCOMPARE(readConnectionSettings([&](const QString &key, const QString &def) { return file.value(key, def); }).pooler,
             Pooler::Session);
}

void TestConnectionSettings::odbcServerForms_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expectedServer");
    QTest::addColumn<QString>("expectedPort"); // "<absent>" for none
    // Drivers for SQL Server get the server text whole, with its ",port" or "\instance", while
    // those for PostgreSQL get host and port as two keywords. The marker is the text valueOf
    // returns for a missing keyword.
    const QString none = QStringLiteral("<absent>");
    const QString tds = QStringLiteral("FreeTDS");
    const QString ms = QStringLiteral("ODBC Driver 18 for SQL Server");
    const QString pg = QStringLiteral("PostgreSQL Unicode");
    QTest::newRow("tds host") << tds << QStringLiteral("db01") << QStringLiteral("db01") << none;
    QTest::newRow("tds host,port whole") << tds << QStringLiteral("db01,1433") << QStringLiteral("db01,1433") << none;
    QTest::newRow("tds instance whole") << tds << QStringLiteral("db01\\SQLEXPRESS") << QStringLiteral("db01\\SQLEXPRESS") << none;
    QTest::newRow("tds (local) is loopback") << tds << QStringLiteral("(local)") << QStringLiteral("localhost") << none;
    QTest::newRow("ms (local) kept") << ms << QStringLiteral("(local)") << QStringLiteral("(local)") << none;
    QTest::newRow("ms host,port whole") << ms << QStringLiteral("db01,1433") << QStringLiteral("db01,1433") << none;
    QTest::newRow("pg host:port split") << pg << QStringLiteral("db01:5433") << QStringLiteral("db01") << QStringLiteral("5433");
    QTest::newRow("pg ipv6 port split") << pg << QStringLiteral("[::1]:5433") << QStringLiteral("::1") << QStringLiteral("5433");
    // Splitting at the last colon would turn "::1" into host ":" and port 1, so an IPv6 address
    // without brackets has to stay whole.
    QTest::newRow("pg bare ipv6") << pg << QStringLiteral("::1") << QStringLiteral("::1") << none;
    QTest::newRow("pg host") << pg << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << none;
    // What follows the colon is not a number, so the text is kept whole as SERVER and no PORT is
    // written.
    QTest::newRow("pg bad port kept") << pg << QStringLiteral("db01:x") << QStringLiteral("db01:x") << none;
}

void TestConnectionSettings::odbcServerForms()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, expectedServer);
    QFETCH(QString, expectedPort);
    const QString cs = odbcConnectionString(odbcSettings(driver, server, QStringLiteral("sa"), QStringLiteral("x")));
    Pairs pairs;
    QVERIFY2(parseOdbc(cs, &pairs), qPrintable(cs));
    QCOMPARE(valueOf(pairs, QStringLiteral("SERVER")), expectedServer);
    QCOMPARE(valueOf(pairs, QStringLiteral("PORT")), expectedPort);
    QCOMPARE(valueOf(pairs, QStringLiteral("DATABASE")), QStringLiteral("Tolvex驾校"));
}

void TestConnectionSettings::descriptiveStrings()
{
    ConnectionSettings s;
    s.server = QStringLiteral("/tmp/x.db");
    QCOMPARE(connectionStringOf(s), QStringLiteral("Driver=QSQLITE;Database=/tmp/x.db"));

    s.backend = Backend::PostgreSQL;
    s.server = QStringLiteral("db01:5433");
    s.userId = QStringLiteral("jx");
    s.password = QStringLiteral("Secret99");
    const QString pg = connectionStringOf(s);
    // The exact comparison also proves that the password is left out of the PostgreSQL
    // description.
    QCOMPARE(pg, QStringLiteral("Driver=QPSQL;Server=db01:5433;User ID=jx;Database=Tolvex驾校"));

    s.backend = Backend::Odbc;
    // For ODBC the description is the very string given to the driver, PWD included, so it must
    // not be shown as freely as the other two.
    QCOMPARE(connectionStringOf(s), odbcConnectionString(s));
}

void TestConnectionSettings::applyToDrivers()
{
    ConnectionSettings s;
    s.userId = QStringLiteral("jx");
    s.password = QStringLiteral("a b'c\\d");
    {
        // Each handle lives in its own block, so that all of them are gone when removeDatabase
        // runs at the end.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("apply_sqlite"));
        s.server = QStringLiteral("/tmp/jx-apply.db");
        applySettings(db, s);
        QCOMPARE(db.databaseName(), QStringLiteral("/tmp/jx-apply.db"));
        // SQLite gets the file path alone, although the settings hold a user and a password.
        QCOMPARE(db.password(), QString());
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("apply_pg"));
        s.backend = Backend::PostgreSQL;
        s.server = QStringLiteral("db01:5433");
        applySettings(db, s);
        QCOMPARE(db.hostName(), QStringLiteral("db01"));
        QCOMPARE(db.port(), 5433);
        QCOMPARE(db.userName(), QStringLiteral("jx"));
        // The password is handed over as it is, without quoting, because it travels in a field of
        // its own and not inside a string.
        QCOMPARE(db.password(), s.password);
        QCOMPARE(db.databaseName(), QStringLiteral("Tolvex驾校"));
        QCOMPARE(db.connectOptions(), postgresOptions(s));
        // The default server means the local socket, and a new apply forgets the old port.
        s.server = QStringLiteral("(local)");
        applySettings(db, s);
        QCOMPARE(db.hostName(), QString());
        QCOMPARE(db.port(), -1);
        // Going from the socket to a named host without a port must not bring back 5433 either.
        s.server = QStringLiteral("pg.example");
        applySettings(db, s);
        QCOMPARE(db.hostName(), QStringLiteral("pg.example"));
        QCOMPARE(db.port(), -1);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("apply_odbc"));
        s.backend = Backend::Odbc;
        s.server = QStringLiteral("db01,1433");
        s.password = QStringLiteral("pw;PORT=2");
        applySettings(db, s);
        // The login is already quoted inside the string. QODBC adds a user name and password it is
        // given to that string itself, so these fields, like the host, must stay empty.
        QCOMPARE(db.databaseName(), odbcConnectionString(s));
        QCOMPARE(db.userName(), QString());
        QCOMPARE(db.password(), QString());
        QCOMPARE(db.hostName(), QString());
        // Five seconds, the same wait that QPSQL gets as connect_timeout from the default timeout
        // of 10.
        QCOMPARE(db.connectOptions(), QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5"));

        // QODBC would read a ".dsn" anywhere as a file DSN: refused with a clear error that
        // does not show the password.
        s.password = QStringLiteral("my.DSN;x");
        // The password spells ".DSN" in capitals, so the check has to ignore case.
        try {
            applySettings(db, s);
            QFAIL("no error for a value with .dsn");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral(".dsn")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(s.password));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("apply_sqlite"));
    QSqlDatabase::removeDatabase(QStringLiteral("apply_pg"));
    QSqlDatabase::removeDatabase(QStringLiteral("apply_odbc"));
}

void TestConnectionSettings::scrub()
{
    ConnectionSettings s;
    // This text contains the password as the ODBC string writes it, with '}' doubled, then plain,
    // then between single quotes. Each place must become one mask, hence the count of 3.
    s.password = QStringLiteral("a}b;c");
    const QString text = QStringLiteral("DRIVER={FreeTDS};PWD={a}}b;c}; typed a}b;c; pg 'a}b;c'");
    const QString out = scrubSecret(text, s);
    QVERIFY2(!out.contains(QStringLiteral("a}b;c")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("a}}b;c")), qPrintable(out));
    QCOMPARE(out.count(QStringLiteral("******")), 3);

    // Here libpq's escaped form is covered as well: o'k\x is written as o\'k\\x inside a quoted
    // value, and both spellings must be masked whole.
    s.password = QStringLiteral("o'k\\x");
    QCOMPARE(scrubSecret(QStringLiteral("password='o\\'k\\\\x' and o'k\\x"), s),
             QStringLiteral("password='******' and ******"));

    // Too short to mask without wrecking the message.
    s.password = QStringLiteral("ab");
    QCOMPARE(scrubSecret(QStringLiteral("table ab"), s), QStringLiteral("table ab"));
    // An empty password would match between all characters, so the text has to come back
    // untouched.
    s.password.clear();
    QCOMPARE(scrubSecret(QStringLiteral("x"), s), QStringLiteral("x"));
}

QString TestConnectionSettings::makeRole(const QString &password)
{
    QSqlDatabase admin = QSqlDatabase::database(adminName_);
    // The process id keeps parallel runs on one server apart, and the count keeps the roles of one
    // run apart: with process 4711 the second role is jx_cfg_4711_1.
    const QString role = QStringLiteral("jx_cfg_%1_%2").arg(QCoreApplication::applicationPid()).arg(roles_.size());
    QSqlQuery q(admin);
    // The password travels as a bound value; the server quotes it into the statement with %L.
    if (!q.prepare(QStringLiteral("select set_config('jx.role_name', :r, false), set_config('jx.role_pw', :p, false)")))
        return QString();
    // CREATE ROLE takes no bound values, so name and password are first stored as session
    // settings. The false in set_config makes them outlast this statement, and the next one must
    // run on the same connection to see them.
    q.bindValue(QStringLiteral(":r"), role);
    q.bindValue(QStringLiteral(":p"), password);
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return QString();
    }
    if (!q.exec(QStringLiteral(
            "do $$ begin execute format('create role %I login password %L', "
            "current_setting('jx.role_name'), current_setting('jx.role_pw')); end $$"))) {
        qWarning() << q.lastError().text();
        return QString();
    }
    // The admin session lives until the end of the run, so the password is cleared from its
    // settings as soon as the role exists.
    q.exec(QStringLiteral("select set_config('jx.role_pw', '', false)"));
    // Only a role that was really created is recorded, so cleanupTestCase has no failed ones to
    // drop.
    roles_ << role;
    return role;
}

void TestConnectionSettings::liveLogin_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("password");
    const char *const passwords[] = {"p;w}{x'\"=1", "a b'c\\d=e", "pw;DATABASE=template1", "a}b", "{x}",
                                     " lead", "trail ", "驾校;密码=}"};
    // Every password is tried through both drivers, since QPSQL and QODBC quote it in different
    // ways.
    for (const char *pw : passwords) {
        QTest::newRow(qPrintable(QStringLiteral("QPSQL ") + QString::fromUtf8(pw))) << Backend::PostgreSQL << QString::fromUtf8(pw);
        QTest::newRow(qPrintable(QStringLiteral("QODBC ") + QString::fromUtf8(pw))) << Backend::Odbc << QString::fromUtf8(pw);
    }
}

void TestConnectionSettings::liveLogin()
{
    if (!havePg_)
        QSKIP("JX_TEST_PG_HOST is not set: no PostgreSQL test server");
    QFETCH(Backend, backend);
    QFETCH(QString, password);
    if (!QSqlDatabase::isDriverAvailable(qtDriverName(backend)))
        QSKIP("the Qt SQL driver is not installed");

    // Each row needs a role of its own, because the password under test belongs to the role.
    const QString role = makeRole(password);
    QVERIFY(!role.isEmpty());

    ConnectionSettings s;
    s.backend = backend;
    // Joined as host:port, the form that applySettings splits for QPSQL and odbcConnectionString
    // splits into SERVER and PORT for a PostgreSQL driver.
    s.server = qEnvironmentVariable("JX_TEST_PG_HOST") + u':'
        + (qEnvironmentVariableIsEmpty("JX_TEST_PG_PORT") ? QStringLiteral("5432") : qEnvironmentVariable("JX_TEST_PG_PORT"));
    s.userId = role;
    s.password = password;
    s.database = QStringLiteral("postgres");
    // The test server is PostgreSQL: take the named ODBC driver only when it is one for PostgreSQL.
    const QString odbcDriver = qEnvironmentVariable("JX_TEST_ODBC_DRIVER");
    // An unset variable also falls back to "PostgreSQL Unicode". The driver name decides which
    // keywords are written, so one for SQL Server would get a string that does not fit this
    // server.
    s.odbcDriver = odbcDriver.contains(QLatin1String("postgres"), Qt::CaseInsensitive)
        ? odbcDriver : QStringLiteral("PostgreSQL Unicode");
    const QString name = QStringLiteral("live_login");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(qtDriverName(backend), name);
        applySettings(db, s);
        // The driver's error could quote the connection string, so the password is masked before
        // the text reaches the test log.
        QVERIFY2(db.open(), qPrintable(scrubSecret(db.lastError().text(), s)));
        QSqlQuery q(db);
        // Opening alone does not prove the quoting: if "pw;DATABASE=template1" leaked, the login
        // might land in another database. Asking the server who and where we are settles it.
        QVERIFY(q.exec(QStringLiteral("select current_user, current_database()")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), role);
        QCOMPARE(q.value(1).toString(), QStringLiteral("postgres")); // no keyword slipped in
        // The query is finished and the connection closed first, because new settings take effect
        // at the next open().
        q.finish();
        db.close();

        // The wrong password is refused, and the error does not echo the one that was tried.
        ConnectionSettings wrong = s;
        // This part needs a server that really asks for a password; one set to trust the
        // connecting host would let the wrong one in and fail the row.
        wrong.password = password + QStringLiteral("X");
        applySettings(db, wrong);
        QVERIFY(!db.open());
        const QString err = db.lastError().text();
        QVERIFY2(!err.isEmpty(), "no error text");
        QVERIFY2(!err.contains(wrong.password), qPrintable(err));
        QVERIFY(!scrubSecret(err, wrong).contains(wrong.password));
    }
    QSqlDatabase::removeDatabase(name);
}

void TestConnectionSettings::cleanupTestCase()
{
    if (!havePg_)
        return;
    QSqlDatabase admin = QSqlDatabase::database(adminName_);
    {
        // The query lives in a block of its own, so that it is gone before the connection is
        // closed and removed.
        QSqlQuery q(admin);
        for (const QString &role : std::as_const(roles_)) {
            q.prepare(QStringLiteral("select set_config('jx.role_name', :r, false)"));
            q.bindValue(QStringLiteral(":r"), role);
            q.exec();
            // DROP ROLE takes no bound values either, so the name goes through the session setting
            // as in makeRole. A failed drop is only logged, and the loop goes on to the remaining
            // roles.
            if (!q.exec(QStringLiteral("do $$ begin execute format('drop role if exists %I', "
                                       "current_setting('jx.role_name')); end $$")))
                qWarning() << q.lastError().text();
        }
    }
    admin.close();
    // The handle is emptied first, as removeDatabase expects the connection to be out of use.
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(adminName_);
}

// Creates a QCoreApplication without any GUI, so the tests run without a display. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
