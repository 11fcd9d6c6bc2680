// backup, restore and copy: a copy of the database written now, a backup put in the database's
// place, and the whole database copied into another configuration's.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/backup.h"
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/safefile.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace setup {

namespace {

// Handed to backup::copyDatabase as its progress callback. English takes the singular for exactly
// 1, so the lines read "0 rows", "1 row", "2 rows"; Chinese has one form.
void printProgress(const QString &table, qint64 rows)
{
    out() << table << ": " << rows << (chinese() ? QStringLiteral(" 行") : rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"))
          << Qt::endl;
}

// Fills `target`, opened or created here, with the whole of `source`; a file created for it is
// removed again when that fails.
void copyInto(Connection &source, Connection &target)
{
    // The returned path is empty when the target was already there or is a server database. The
    // catch block below relies on that: it deletes a file only when this call made it, so a
    // database that existed before is left in place.
    const QString created = openTarget(target);
    try {
        backup::copyDatabase(source, target, printProgress);
    } catch (...) {
        // The file has to be closed before it is removed, because Windows refuses to delete a file
        // that is still open.
        target.close();
        if (!created.isEmpty())
            QFile::remove(created);
        // Rethrown so that main still reports the failure and ends with its exit status, and the
        // "Copied" line below is skipped.
        throw;
    }
    out() << say("Copied %1 into %2", "已把 %1 复制到 %2").arg(describe(source.settings()), describe(target.settings()))
          << Qt::endl;
}

} // namespace

void backupNow(Connection &connection, const Arguments &args)
{
    const QString &configPath = args.configPath;
    const QString &file = args.file;
    openExisting(connection);
    const ConnectionSettings &settings = connection.settings();
    // A file named by the user is written and nothing more happens: the backup policy isn't read
    // and no older copy is pruned.
    if (!file.isEmpty()) {
        backup::writeCopy(connection, file);
        out() << say("Wrote %1", "已写入 %1").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())) << Qt::endl;
        return;
    }
    const backup::Policy policy = backup::readPolicy(configPath);
    const QString folder = backup::folderFor(policy, settings, configPath);
    const QString base = backup::baseNameOf(settings);
    // The folder and base name used here are the same two values prune gets below, so the copy
    // just written is in the set that prune looks through.
    const QString path = backup::newCopyPath(folder, base, QDateTime::currentDateTime());
    backup::writeCopy(connection, path);
    out() << say("Wrote %1", "已写入 %1").arg(QDir::toNativeSeparators(path)) << Qt::endl;
    if (!backup::retentionNote(policy).isEmpty())
        out() << backup::retentionNote(policy) << Qt::endl;
    // Pruning comes after writeCopy has returned. If writing throws, control never gets here and
    // the older copies stay.
    for (const QString &removed : backup::prune(folder, base, policy))
        out() << say("Removed the old copy %1", "已删除旧备份 %1").arg(QDir::toNativeSeparators(removed)) << Qt::endl;
}

// Takes one of two paths by backend. An embedded database is replaced as a file, and `connection`
// is never opened here. A server database is filled row by row through copyInto, with the backup
// file as the source connection.
void restore(Connection &connection, const Arguments &args)
{
    const QString &configPath = args.configPath;
    const QString &file = args.file;
    const ConnectionSettings &settings = connection.settings();
    if (settings.backend == Backend::SQLite) {
        const QString folder = backup::folderFor(backup::readPolicy(configPath), settings, configPath);
        QStringList upgraded;
        const QString kept = backup::restoreEmbedded(sqliteFilePath(settings), file, folder, &upgraded);
        for (const QString &line : std::as_const(upgraded))
            out() << line << Qt::endl;
        if (!kept.isEmpty())
            out() << say("Kept the database it replaced as %1", "被替换的数据库已保存为 %1").arg(QDir::toNativeSeparators(kept))
                  << Qt::endl;
        out() << say("Restored %1 from %2", "已从 %2 恢复 %1").arg(describe(settings), QDir::toNativeSeparators(file))
              << Qt::endl;
        return;
    }
    // Checked before copyInto, whose openTarget may create the server database. A file that fails
    // the check therefore throws before anything is made on the server.
    backup::checkRestoreFile(file);
    Connection source(QStringLiteral("jiaxiao-setup-restore"));
    // Only the file's path is set, in the `server` field; every other setting keeps its default.
    ConnectionSettings fileSettings;
    fileSettings.server = QFileInfo(file).absoluteFilePath();
    source.setSettings(fileSettings);
    copyInto(source, connection);
    source.close();
}

// Needs two connections, so it makes and closes both itself instead of being given one, and
// returns its own exit status.
int copy(const Arguments &args)
{
    const ConnectionSettings from = loadSettings(args.fromIni, true);
    const ConnectionSettings to = loadSettings(args.toIni, true);
    // Tested before either connection is opened. Embedded databases are compared by the real path
    // of their files, servers by the server setting.
    if (from.backend == to.backend && from.database == to.database
        && (from.backend == Backend::SQLite ? safefile::realPath(sqliteFilePath(from)) == safefile::realPath(sqliteFilePath(to))
                                            : from.server == to.server))
        throw Failure{say("the two configurations name the same database", "两个配置文件指向同一个数据库")};
    Connection source(QStringLiteral("jiaxiao-setup"));
    source.setSettings(from);
    openExisting(source);
    // `hold` is a local that lives until the function returns, so it spans the whole of copyInto.
    // Making it a temporary would end it before the copy starts.
    const backup::SourceHold hold = backup::holdCopySource(source, args.force);
    if (!hold.warning.isEmpty())
        err() << "jiaxiao-setup: " << hold.warning << Qt::endl;
    Connection target(QStringLiteral("jiaxiao-setup-target"));
    target.setSettings(to);
    copyInto(source, target);
    target.close();
    source.close();
    return 0;
}

} // namespace setup
