// Reaching the configured database from the setup tool: settings, checks, opening and creating it.
#include "database.h"
#include "commands.h"
#include "console.h"
#include "prompt.h"
#include "data/backup.h"
#include "data/changelog.h"
#include "data/columnwidths.h"
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/logins.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/sysconfig.h"
#include "data/text.h"
#include "data/users.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace setup {

namespace {

// Opens the configured server database, creating it first when it cannot be opened.
void openOrCreateServerDatabase(Connection &connection)
{
    try {
        connection.open();
        return;
    } catch (const DbError &) {
        // Missing, or not reachable at all: the maintenance database tells which.
    }
    ConnectionSettings admin = connection.settings();
    // A database that doesn't exist yet can't be connected to, so it is created from the server's
    // maintenance database. Server and login stay those of the configuration.
    admin.database = connection.sql().maintenanceDatabase();
    {
        Connection maintenance(QStringLiteral("jiaxiao-setup-maintenance"));
        maintenance.setSettings(admin);
        // When the server can't be reached at all, this open throws as well, and that DbError is
        // the one the caller sees instead of the first.
        maintenance.open();
        // A database name cannot be a bound parameter; the dialect quotes it as an identifier.
        maintenance.run(maintenance.sql().createDatabase(connection.settings().database));
        maintenance.close();
    }
    out() << say("Created %1", "已创建 %1").arg(describe(connection.settings())) << Qt::endl;
    // This second attempt is outside the try, so a database that still can't be opened is reported
    // as an error rather than created again.
    connection.open();
}

} // namespace

ConnectionSettings loadSettings(const QString &configPath, bool explicitPath)
{
    if (explicitPath && !QFileInfo(configPath).isFile())
        throw Failure{say("configuration file not found: %1", "找不到配置文件：%1")
                          .arg(QDir::toNativeSeparators(configPath))};
    return readSettingsFile(configPath);
}

QString describe(const ConnectionSettings &settings)
{
    if (settings.backend == Backend::SQLite)
        return QDir::toNativeSeparators(sqliteFilePath(settings));
    // The numbered places let the Chinese text put the server first. Both values go into one arg()
    // call, which replaces them in a single pass; chained calls would replace a "%2" that happened
    // to be part of the database name.
    return say("database \"%1\" on \"%2\"", "“%2”上的数据库“%1”").arg(settings.database, settings.server);
}

QString checkedName(const QString &given, const ConnectionSettings &settings)
{
    // Trimmed before both checks, so a name made of blanks is refused as empty and surrounding
    // blanks don't count towards the width.
    const QString name = trimBlanks(given);
    if (name.isEmpty())
        throw Failure{say("the user name must not be empty", "用户名不能为空")};
    checkCharacters(name, say("user name", "用户名"));
    // The limit depends on the backend's dialect, so the settings must be loaded by now. A width
    // of 0 or less means no limit; with a width of 20, a name of 20 characters passes and one of
    // 21 is refused.
    const int width = schema::columnWidth(dialectOf(settings), QStringLiteral("admin"), QStringLiteral("admin"));
    if (width > 0 && name.size() > width)
        throw Failure{say("the user name is longer than %1 characters", "用户名超过 %1 个字符").arg(width)};
    return name;
}

bool hasTables(Connection &connection)
{
    Query q(&connection);
    return users::tableExists(q);
}

void openExisting(Connection &connection)
{
    const ConnectionSettings &settings = connection.settings();
    // Checked ahead of open() so that the user is told to run init instead of getting a plain
    // database error.
    if (settings.backend == Backend::SQLite && !QFileInfo::exists(sqliteFilePath(settings)))
        throw Failure{say("there is no database at %1; create it with \"jiaxiao-setup init <user>\"",
                              "%1 没有数据库；请用 \"jiaxiao-setup init <用户>\" 创建")
                          .arg(describe(settings))};
    connection.open();
    // Missing tables can mean a new, empty database or a damaged file, and the remedies differ.
    // For an embedded file databaseFileProblem decides: a problem text leads to the advice to
    // restore, an empty one to the advice to run init. A server always gets the latter.
    if (!hasTables(connection)) {
        const QString problem = settings.backend == Backend::SQLite ? backup::databaseFileProblem(sqliteFilePath(settings)) : QString();
        if (!problem.isEmpty())
            throw Failure{say("%1 is not a database or is damaged (%2); restore it from a backup with "
                              "\"jiaxiao-setup restore <backup file>\"",
                              "%1 不是数据库或已损坏（%2）；请用 \"jiaxiao-setup restore <备份文件>\" 从备份恢复")
                              .arg(describe(settings), problem)};
        throw Failure{say("%1 has no tables; create them with \"jiaxiao-setup init <user>\"",
                          "%1 没有数据表；请用 \"jiaxiao-setup init <用户>\" 创建")
                          .arg(describe(settings))};
    }
}

QString openTarget(Connection &target)
{
    const ConnectionSettings &settings = target.settings();
    // An empty result also covers a server database that was created just now, so the caller
    // doesn't drop it when the filling fails.
    if (settings.backend != Backend::SQLite) {
        openOrCreateServerDatabase(target);
        return QString();
    }
    const QString path = sqliteFilePath(settings);
    QString created;
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw Failure{say("cannot create the folder %1", "无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder))};
        // A file of zero bytes is a valid empty database to SQLite. The permissions are given to
        // open() itself, so the file doesn't exist for a moment with wider ones.
        QFile empty(path);
        if (!empty.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) // it holds password hashes
            throw Failure{say("cannot create %1: %2", "无法创建 %1：%2").arg(QDir::toNativeSeparators(path), empty.errorString())};
        created = path;
    }
    // The QFile above went out of scope with its block, so its handle is closed before the
    // database opens the file.
    target.open();
    return created;
}

void logAsTool(Connection &connection)
{
    // Has to be called before the changes it should label: importFile and unlock call it right
    // after opening and ahead of their writes.
    changelog::start(connection, QStringLiteral("jiaxiao-setup"), logins::thisWorkstation());
}

// Works from the settings alone and opens nothing, so the file need not exist. The path goes to
// stdout and the server message to stderr, so a script reading stdout gets a path or nothing.
int where(const Arguments &args)
{
    if (args.settings.backend != Backend::SQLite) {
        err() << "jiaxiao-setup: "
              << say("the configuration selects a database server: %1", "配置选用的是数据库服务器：%1").arg(describe(args.settings))
              << "\n";
        return 3;
    }
    out() << QDir::toNativeSeparators(sqliteFilePath(args.settings)) << Qt::endl;
    return 0;
}

} // namespace setup
