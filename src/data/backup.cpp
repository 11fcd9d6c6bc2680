// Backups, restore and copying between backends: VACUUM INTO for the embedded database, table by
// table through the data layer for everything else.
#include "data/backup.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/profile.h"
#include "data/safefile.h"
#include "data/schema.h"
#include "data/school.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QSysInfo>
#include "data/libpqcalls.h"
#include <libpq-fe.h>
#include <QLibrary>
#include <type_traits>

namespace backup {

namespace {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// A count of [backup]: absent or empty keeps `def`; anything but a whole number from 0 to `most`
// is refused, naming the setting, so that a typing error never prunes copies by a number no one
// meant.
int countSetting(const QString &iniPath, const QString &key, int def, int most)
{
    const QString raw = readProfileString(iniPath, QStringLiteral("backup"), key, QString()).trimmed();
    if (raw.isEmpty())
        return def;
    bool ok = false;
    const qlonglong n = raw.toLongLong(&ok);
    if (!ok || n < 0 || n > most)
        throw DbError(QStringLiteral("%1 中的设置 [backup] %2 = %3 无效：应为 0 到 %4 之间的整数（0 表示只保留当天的备份）；"
                                     "没有写入备份，也没有删除旧的备份")
                          .arg(native(iniPath), key, raw)
                          .arg(most));
    return int(n);
}

// A connection of its own to the SQLite file `file`, named after what it is for.
std::unique_ptr<Connection> sqliteConnection(const QString &file, const QString &purpose)
{
    static int counter = 0;
    auto c = std::make_unique<Connection>(QStringLiteral("jx-backup-%1-%2").arg(purpose).arg(++counter));
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    c->setSettings(s);
    return c;
}

// A folder that exists and takes files, or DbError naming it.
void prepareFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        throw DbError(QStringLiteral("无法写入备份文件夹 %1：同名的文件已存在").arg(native(folder)));
    if (!info.exists() && !QDir().mkpath(folder))
        throw DbError(QStringLiteral("无法创建备份文件夹 %1").arg(native(folder)));
}

// The reason a file could not be written, a full disk named as such.
QString reasonOf(const QString &file, const QString &reason)
{
    if (safefile::diskFull(file, reason))
        return QStringLiteral("磁盘已满（%1）").arg(reason);
    return reason;
}

// A message for a copy that could not be written: a full disk named as such, and what to check.
QString writeFailure(const QString &file, const QString &reason)
{
    if (safefile::diskFull(file, reason))
        return QStringLiteral("无法写入备份文件 %1：%2").arg(native(file), reasonOf(file, reason));
    return QStringLiteral("无法写入备份文件 %1：%2（请检查该磁盘的剩余空间和写入权限）").arg(native(file), reason);
}

const QString kPartial = QStringLiteral(".partial");
QString markPrefix(const QString &databaseFile); // the name of a running program's mark, before its pid

// The name copies of `base` have in a folder: base-yyyyMMdd-HHmmss[-n].db.
QString copyPattern(const QString &base)
{
    return QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?\\.db$").arg(QRegularExpression::escape(base));
}

// Removes the partial files of copies of `base` in `folder` that a killed backup left behind
// (those of a backup still writing stay).
void removeStalePartials(const QString &folder, const QString &base)
{
    QString pattern = copyPattern(base);
    pattern.chop(1);
    safefile::removeStale(folder, QRegularExpression(pattern + QRegularExpression::escape(kPartial) + QLatin1Char('$')));
}

// The database file of embedded settings, as the system names it (links resolved).
QString realDatabaseFile(const ConnectionSettings &settings)
{
    return safefile::realPath(sqliteFilePath(settings));
}
} // namespace

Policy readPolicy(const QString &iniPath)
{
    Policy p;
    p.folder = readProfileString(iniPath, QStringLiteral("backup"), QStringLiteral("folder"), QString()).trimmed();
    p.daily = countSetting(iniPath, QStringLiteral("daily"), p.daily, kMostDays);
    p.weekly = countSetting(iniPath, QStringLiteral("weekly"), p.weekly, kMostWeeks);
    return p;
}

QString retentionNote(const Policy &policy)
{
    QStringList notes;
    if (policy.daily == 0)
        notes << QStringLiteral("daily = 0: of the days, only the latest day's copies are kept");
    if (policy.weekly == 0)
        notes << QStringLiteral("weekly = 0: no copy is kept for its week");
    return notes.isEmpty() ? QString() : QStringLiteral("[backup] ") + notes.join(QStringLiteral("; [backup] "));
}

QString folderFor(const Policy &policy, const ConnectionSettings &settings, const QString &iniPath)
{
    if (!policy.folder.isEmpty()) {
        // A relative folder is taken from the settings file's folder, not from wherever the program started.
        return QDir::cleanPath(QFileInfo(iniPath).absoluteDir().absoluteFilePath(policy.folder));
    }
    // Beside the file itself, however it is named (a link), so that every way to it shares one folder.
    const QString beside = settings.backend == Backend::SQLite ? QFileInfo(realDatabaseFile(settings)).absolutePath()
                                                               : QFileInfo(iniPath).absolutePath();
    return QDir(beside).filePath(QStringLiteral("backups"));
}

QString baseNameOf(const ConnectionSettings &settings)
{
    if (settings.backend == Backend::SQLite)
        return QFileInfo(realDatabaseFile(settings)).completeBaseName();
    return settings.database;
}

QString fileName(const QString &base, const QDateTime &at)
{
    return QStringLiteral("%1-%2.db").arg(base, at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QList<Copy> copiesIn(const QString &folder, const QString &base)
{
    const QRegularExpression pattern(copyPattern(base));
    QList<Copy> found;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &f : files) {
        const auto m = pattern.match(f.fileName());
        if (!m.hasMatch())
            continue;
        const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        // Copies of the same second are numbered -2, -3, ... after the first.
        if (at.isValid())
            found.append({f.absoluteFilePath(), at, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    std::sort(found.begin(), found.end(), [](const Copy &a, const Copy &b) {
        return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
    });
    return found;
}

bool madeOn(const QString &folder, const QString &base, const QDate &day)
{
    for (const Copy &c : copiesIn(folder, base))
        if (c.at.date() == day)
            return true;
    return false;
}

QStringList prune(const QString &folder, const QString &base, const Policy &policy)
{
    const QList<Copy> copies = copiesIn(folder, base); // newest first
    // The days kept: the latest one always (today's, after a backup), and the last `daily` ones.
    QList<qint64> days;
    for (const Copy &c : copies) {
        const qint64 day = c.at.date().toJulianDay();
        if (!days.contains(day) && days.size() < std::max(1, policy.daily))
            days << day;
    }
    QSet<QString> keep;
    // Of a day kept, its first copy (the restore point before that day's work, the automatic copy
    // of its first start) and its newest one (a backup taken since by hand).
    for (qint64 day : std::as_const(days)) {
        const Copy *first = nullptr, *newest = nullptr;
        for (const Copy &c : copies)
            if (c.at.date().toJulianDay() == day) {
                if (!newest)
                    newest = &c;
                first = &c;
            }
        keep << first->path << newest->path;
    }
    // The newest copy of each of the last `weekly` weeks.
    QSet<int> weeks;
    for (const Copy &c : copies) {
        int year = 0;
        const int week = c.at.date().weekNumber(&year);
        const int weekKey = year * 100 + week;
        if (!weeks.contains(weekKey) && weeks.size() < policy.weekly) {
            weeks.insert(weekKey);
            keep << c.path;
        }
    }
    QStringList removed;
    for (const Copy &c : copies)
        if (!keep.contains(c.path) && QFile::remove(c.path))
            removed << c.path;
    return removed;
}

QString newCopyPath(const QString &folder, const QString &base, const QDateTime &at)
{
    QString path = QDir(folder).filePath(fileName(base, at));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(
            QStringLiteral("%1-%2-%3.db").arg(base, at.toString(QStringLiteral("yyyyMMdd-HHmmss"))).arg(n));
    return path;
}

QString dailyCopy(const ConnectionSettings &settings, const QString &iniPath, const QDate &today)
{
    if (settings.backend != Backend::SQLite)
        return QString();
    const Policy policy = readPolicy(iniPath); // a setting that is no count stops it before anything is written
    const QString folder = folderFor(policy, settings, iniPath);
    const QString base = baseNameOf(settings);
    removeStalePartials(folder, base);
    if (madeOn(folder, base, today))
        return QString();
    Connection source(QStringLiteral("jx-backup-daily"));
    source.setSettings(settings);
    const QString path = newCopyPath(folder, base, QDateTime::currentDateTime());
    writeCopy(source, path);
    prune(folder, base, policy);
    return path;
}

namespace {
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every table of the schema with its columns, as a database made now from the schema script holds
// them: what a backup must hold to be restored into this program.
const QHash<QString, QStringList> &expectedColumns()
{
    static const QHash<QString, QStringList> columns = [] {
        QHash<QString, QStringList> all;
        auto c = sqliteConnection(QStringLiteral(":memory:"), QStringLiteral("schema"));
        schema::createTables(*c);
        for (const QString &t : schema::systemTables())
            all.insert(t, schema::columnsOf(*c, t));
        c->close();
        return all;
    }();
    return columns;
}

bool containsName(const QStringList &names, const QString &name)
{
    return names.contains(name, Qt::CaseInsensitive); // SQLite's names ignore letter case
}

// What is wrong with the open SQLite database `c` as a database of this system: its integrity
// check, the tables it must hold, and every column of each table against the schema. The tables
// added by later versions may be missing (an older database, which the upgrade completes): they are
// listed in `later`. Empty when it is sound.
QString soundnessProblem(Connection &c, QStringList *later)
{
    QString problem;
    QSqlQuery q = c.run(QStringLiteral("pragma integrity_check"));
    if (q.next())
        problem = q.value(0).toString();
    q = QSqlQuery();
    if (problem != QLatin1String("ok"))
        return problem.isEmpty() ? QStringLiteral("完整性检查没有结果") : problem;
    QStringList missing, mismatches;
    const QStringList required = schema::requiredTables();
    for (const QString &table : schema::systemTables()) {
        if (!schema::tableExists(c, table)) {
            if (required.contains(table))
                missing << table;
            else if (later)
                *later << table;
            continue;
        }
        const QStringList have = schema::columnsOf(c, table);
        const QStringList want = expectedColumns().value(table);
        for (const QString &column : want)
            if (!containsName(have, column))
                mismatches << QStringLiteral("表 %1 缺少列 %2").arg(table, column);
        for (const QString &column : have)
            if (!containsName(want, column))
                mismatches << QStringLiteral("表 %1 有本系统没有的列 %2").arg(table, column);
    }
    if (!missing.isEmpty())
        return QStringLiteral("不是本系统的数据库，缺少表 %1").arg(missing.join(QStringLiteral("、")));
    if (!mismatches.isEmpty())
        return QStringLiteral("它的表与本系统的不符：%1").arg(mismatches.join(QStringLiteral("；")));
    return QString();
}

// Whether a copy just written is whole: as many bytes as its pages take, and the tables it must hold.
// (The pages themselves SQLite wrote and checked; a copy cut short is shorter than its header says.)
QString copyProblem(const QString &file)
{
    auto c = sqliteConnection(file, QStringLiteral("verify"));
    QString problem;
    try {
        QSqlQuery q = c->run(QStringLiteral("pragma page_size"));
        const qint64 pageSize = q.next() ? q.value(0).toLongLong() : 0;
        q = c->run(QStringLiteral("pragma page_count"));
        const qint64 pages = q.next() ? q.value(0).toLongLong() : 0;
        q = QSqlQuery();
        const qint64 size = QFileInfo(file).size();
        if (pageSize <= 0 || pages <= 0 || pageSize * pages != size)
            problem = QStringLiteral("副本不完整：%1 字节，应为 %2 字节").arg(size).arg(pageSize * pages);
        QStringList missing;
        for (const QString &table : schema::requiredTables())
            if (problem.isEmpty() && !schema::tableExists(*c, table))
                missing << table;
        if (!missing.isEmpty())
            problem = QStringLiteral("副本缺少表 %1").arg(missing.join(QStringLiteral("、")));
    } catch (const DbError &e) {
        problem = e.message();
    }
    c->close();
    return problem;
}

// Adds the `later` tables to the open database `c`, as the upgrade does; returns a line per table
// ("change_log: added"), and a note for what could not be added.
QStringList addLaterTables(Connection &c, const QStringList &later)
{
    QStringList lines;
    const QStringList schoolTables = school::tableNames();
    bool schoolMissing = false;
    for (const QString &table : later) {
        if (schoolTables.contains(table)) {
            schoolMissing = true;
            continue;
        }
        schema::addTable(c, table);
        lines << table + QStringLiteral(": added");
    }
    if (!schoolMissing)
        return lines;
    try {
        for (const school::UpgradeStep &step : school::upgrade(c))
            if (step.added)
                lines << step.table + QStringLiteral(": added");
    } catch (const DbError &e) {
        lines << QStringLiteral("the school's tables were not added: %1").arg(e.message());
    }
    return lines;
}
} // namespace

void writeCopy(Connection &source, const QString &file)
{
    const QString target = QFileInfo(file).absoluteFilePath();
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw DbError(QStringLiteral("备份文件 %1 已存在").arg(native(target)));
    const QString folder = QFileInfo(target).absolutePath();
    prepareFolder(folder);
    // What killed backups of dated copies left in this folder goes first.
    static const QRegularExpression dated(QStringLiteral("^(.+)-\\d{8}-\\d{6}(?:-\\d+)?\\.db$"));
    const auto named = dated.match(QFileInfo(target).fileName());
    if (named.hasMatch())
        removeStalePartials(folder, named.captured(1));
    const QString partial = target + kPartial;
    const safefile::WorkMark writing(partial);
    if (!writing.held())
        throw DbError(QStringLiteral("无法写入备份文件 %1：另一个备份正在写入它，或该文件夹无法写入").arg(native(target)));
    QFile::remove(partial); // left by a copy that was cut off
    const bool embedded = source.backend() == Backend::SQLite;
    // It holds the users' password hashes: the database file's mode, at most its owner's; a
    // server's copy is its owner's alone.
    const QFileDevice::Permissions mode = embedded ? safefile::ownerPart(realDatabaseFile(source.settings())) : kOwnerOnly;
    try {
        {
            // There before anything is in it, and readable by its owner alone while it is written.
            QFile empty(partial);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || !empty.setPermissions(kOwnerOnly))
                throw DbError(writeFailure(target, empty.errorString()));
        }
        if (embedded) {
            // A connection of its own: VACUUM runs outside any transaction, and the program's
            // connection may be in one. It reads one consistent moment of the file.
            auto c = sqliteConnection(sqliteFilePath(source.settings()), QStringLiteral("vacuum"));
            try {
                c->run(QStringLiteral("vacuum into :file"), {{QStringLiteral("file"), partial}});
            } catch (const DbError &e) {
                throw DbError(writeFailure(target, e.message()));
            }
            c->close();
        } else {
            auto c = sqliteConnection(partial, QStringLiteral("export"));
            try {
                copyDatabase(source, *c);
            } catch (const DbError &e) {
                c->close();
                throw DbError(writeFailure(target, e.message()));
            }
            c->close();
        }
        const QString problem = copyProblem(partial);
        if (!problem.isEmpty())
            throw DbError(writeFailure(target, problem));
        QString reason;
        if (!safefile::syncPath(partial, &reason))
            throw DbError(writeFailure(target, reason));
        if (!QFile::setPermissions(partial, mode))
            throw DbError(writeFailure(target, QStringLiteral("无法设置文件权限")));
        if (!QFile::rename(partial, target))
            throw DbError(writeFailure(target, QStringLiteral("无法重命名临时文件 %1").arg(native(partial))));
        safefile::syncFolder(folder);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

void checkRestoreFile(const QString &file, QStringList *later)
{
    const QFileInfo info(file);
    if (!info.isFile())
        throw DbError(QStringLiteral("恢复文件 %1 不存在或不是文件").arg(native(file)));
    if (QFileInfo::exists(file + QStringLiteral("-wal")) || QFileInfo::exists(file + QStringLiteral("-journal")))
        throw DbError(QStringLiteral("恢复文件 %1 旁有未完成的日志文件，它可能正被使用，请换用完整的备份").arg(native(file)));
    auto c = sqliteConnection(info.absoluteFilePath(), QStringLiteral("check"));
    QString problem;
    try {
        problem = soundnessProblem(*c, later);
    } catch (const DbError &e) {
        problem = e.message();
    }
    c->close();
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("恢复文件 %1 未通过检查：%2").arg(native(file), problem.left(600)));
}

QString restoreEmbedded(const QString &databaseFile, const QString &file, const QString &keepFolder, QStringList *notes)
{
    // The file itself, however it is named: the marks, the kept copy and the rename are of it, and
    // a link to it stays a link.
    const QString live = safefile::realPath(databaseFile);
    if (safefile::realPath(file) == live)
        throw DbError(QStringLiteral("恢复文件就是数据库文件本身：%1").arg(native(live)));
    QStringList later;
    checkRestoreFile(file, &later);
    // Set before the programs' marks are looked at, as a program sets its own before it looks at
    // this one: a program starting meanwhile either is seen here or sees the restore and stops.
    const RestoreMark restoring(live);
    if (!restoring.held() || copyUnderWay(live))
        throw DbError(QStringLiteral("数据库 %1 正在由另一个恢复替换或正被复制，或其文件夹无法写入，数据库未改动").arg(native(live)));
    const QStringList users = programsUsing(live);
    if (!users.isEmpty())
        throw DbError(QStringLiteral("数据库 %1 正在被程序使用（%2），请先退出所有使用它的程序再恢复；"
                                     "另一台电脑上的程序已不在运行（例如断电）时，删除数据库旁的 %3* 文件后再恢复")
                          .arg(native(live), users.join(QStringLiteral("；")), markPrefix(live)));
    for (const QString &name : {live, QFileInfo(databaseFile).absoluteFilePath()})
        if (QFileInfo::exists(name + QStringLiteral("-wal")) || QFileInfo::exists(name + QStringLiteral("-journal")))
            throw DbError(QStringLiteral("数据库 %1 旁有未完成的日志文件：请启动程序并正常退出一次，再恢复").arg(native(live)));

    const auto unchanged = [&](const QString &what, const QString &reason) {
        return DbError(QStringLiteral("%1：%2，数据库未改动").arg(what, reasonOf(live, reason)));
    };
    QString kept;
    const bool replacing = QFileInfo::exists(live);
    if (replacing) {
        prepareFolder(keepFolder);
        const QString base = QFileInfo(live).completeBaseName();
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = QDir(keepFolder).filePath(QStringLiteral("%1-replaced-%2.db").arg(base, stamp));
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = QDir(keepFolder).filePath(QStringLiteral("%1-replaced-%2-%3.db").arg(base, stamp).arg(n));
        // The file as it is, byte for byte, damaged or not: nobody uses it now. It holds the users'
        // password hashes: its owner's read and write at most.
        const QString reason = safefile::copyFile(live, kept, safefile::ownerPart(live));
        if (!reason.isEmpty())
            throw unchanged(QStringLiteral("无法保留被替换的数据库（%1）").arg(native(kept)), reason);
    }
    // The backup goes in beside the database under a temporary name, every write checked to its last
    // byte and the whole on the disk, is checked again there, and takes the database's place in one
    // rename: a full disk or a copy cut off leaves the database as it was.
    const QString partial = live + kPartial;
    QFile::remove(partial); // left by a restore that was killed; only one restore runs (its mark)
    const auto fail = [&](const QString &reason) {
        QFile::remove(partial);
        if (!kept.isEmpty())
            QFile::remove(kept); // the database stays: no need for its copy
        return unchanged(QStringLiteral("无法写入数据库 %1").arg(native(live)), reason);
    };
    QString reason = safefile::copyFile(file, partial, kOwnerOnly);
    if (!reason.isEmpty())
        throw fail(reason);
    {
        auto c = sqliteConnection(partial, QStringLiteral("restored"));
        QStringList stillLater;
        QStringList added;
        try {
            reason = soundnessProblem(*c, &stillLater);
            if (reason.isEmpty() && !stillLater.isEmpty())
                added = addLaterTables(*c, stillLater); // an older database, brought up to date
        } catch (const DbError &e) {
            reason = e.message();
        }
        c->close();
        if (!reason.isEmpty())
            throw fail(QStringLiteral("写入的副本未通过检查：%1").arg(reason.left(300)));
        if (notes)
            *notes << added;
    }
    if (!safefile::syncPath(partial, &reason))
        throw fail(reason);
    // The database's own mode stays (a new one: its owner's alone).
    if (!QFile::setPermissions(partial, safefile::modeOf(live, kOwnerOnly)))
        throw fail(QStringLiteral("无法设置文件权限"));
    reason = safefile::replaceFile(partial, live);
    if (!reason.isEmpty())
        throw fail(reason);
    return kept;
}

// ---- Copying between backends ----------------------------------------------------------------

namespace {
// A value as the target takes it: date-times as text in the form the embedded database keeps them,
// so that no time zone converts them on the way and SQLite's text columns compare as before.
QVariant portable(const QVariant &v)
{
    if (v.isNull())
        return v;
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    default:
        return v;
    }
}

qint64 countOf(Connection &c, const QString &table)
{
    QSqlQuery q = c.run(QStringLiteral("select count(*) from %1").arg(c.quoteIdentifier(table)));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// Inserts rows into one table on the target, several rows a statement, prepared once per size.
class BatchInsert {
public:
    BatchInsert(Connection &target, const QString &table, const QStringList &columns)
        : target_(target), table_(table), columns_(columns)
    {
        // Within every backend's limit of values per statement (SQL Server: 2,100; 1,000 rows).
        perBatch_ = std::max(1, std::min(500, 900 / int(std::max<qsizetype>(1, columns.size()))));
        QStringList quoted;
        for (const QString &c : columns)
            quoted << target.quoteIdentifier(c);
        head_ = QStringLiteral("insert into %1 (%2) values ").arg(target.quoteIdentifier(table), quoted.join(QLatin1Char(',')));
        QStringList marks(columns.size(), QStringLiteral("?"));
        row_ = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    void add(QVector<QVariant> &&row)
    {
        pending_ << std::move(row);
        if (pending_.size() >= perBatch_)
            flush();
    }
    void flush()
    {
        if (pending_.isEmpty())
            return;
        const int n = int(pending_.size());
        QSqlQuery &q = queryFor(n);
        int i = 0;
        for (const auto &row : std::as_const(pending_))
            for (const QVariant &v : row)
                q.bindValue(i++, v);
        if (!q.exec())
            throw DbError(QStringLiteral("表 %1 的行写入失败：%2").arg(table_, q.lastError().text()));
        written_ += n;
        pending_.clear();
    }
    qint64 written() const { return written_; }

private:
    QSqlQuery &queryFor(int rows)
    {
        if (rows == perBatch_ && full_)
            return *full_;
        if (rows != perBatch_ && last_ && lastRows_ == rows)
            return *last_;
        QStringList all(rows, row_);
        auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(target_.name(), false));
        if (!q->prepare(head_ + all.join(QLatin1Char(','))))
            throw DbError(QStringLiteral("表 %1 的写入语句无法准备：%2").arg(table_, q->lastError().text()));
        if (rows == perBatch_) {
            full_ = std::move(q);
            return *full_;
        }
        last_ = std::move(q);
        lastRows_ = rows;
        return *last_;
    }
    Connection &target_;
    QString table_;
    QStringList columns_;
    QString head_, row_;
    int perBatch_ = 1;
    QVector<QVector<QVariant>> pending_;
    std::unique_ptr<QSqlQuery> full_, last_;
    int lastRows_ = 0;
    qint64 written_ = 0;
};
// The connection's libpq handle when it is a PostgreSQL connection through Qt's driver and libpq's
// functions are at hand; otherwise null (the rows then go in as multi-row inserts).
PGconn *postgresHandle(const Connection &c)
{
    if (c.backend() != Backend::PostgreSQL || !libpq::calls().copies())
        return nullptr;
    return libpq::handleOf(QSqlDatabase::database(c.name(), false));
}

// PostgreSQL through Qt's driver: the rows of one table go in with COPY ... FROM STDIN, in the
// transaction open on the connection, as a restore of a dump does. The rows are data in COPY's text
// format (never SQL): a tab between values, a line a row, \N for NULL, backslash, tab, newline and
// carriage return escaped.
class CopyInsert {
public:
    CopyInsert(PGconn *conn, Connection &target, const QString &table, const QStringList &columns)
        : conn_(conn), table_(table)
    {
        QStringList quoted;
        for (const QString &c : columns)
            quoted << target.quoteIdentifier(c);
        sql_ = QStringLiteral("copy %1 (%2) from stdin").arg(target.quoteIdentifier(table), quoted.join(QLatin1Char(','))).toUtf8();
    }
    ~CopyInsert()
    {
        if (!copying_)
            return;
        // Cut off by a failure elsewhere: the copy ends as failed, and the transaction with it.
        libpq::calls().putCopyEnd(conn_, "cancelled");
        while (PGresult *r = libpq::calls().result(conn_))
            libpq::calls().clear(r);
    }
    void add(const QVector<QVariant> &row)
    {
        if (!copying_)
            begin();
        for (int i = 0; i < row.size(); ++i) {
            if (i)
                buffer_ += '\t';
            const QVariant &v = row.at(i);
            if (v.isNull()) {
                buffer_ += "\\N";
                continue;
            }
            const QByteArray text = v.toString().toUtf8();
            for (const char ch : text) {
                switch (ch) {
                case '\\': buffer_ += "\\\\"; break;
                case '\t': buffer_ += "\\t"; break;
                case '\n': buffer_ += "\\n"; break;
                case '\r': buffer_ += "\\r"; break;
                default: buffer_ += ch;
                }
            }
        }
        buffer_ += '\n';
        if (buffer_.size() >= (1 << 20))
            send();
    }
    void finish()
    {
        if (!copying_)
            return;
        send();
        copying_ = false;
        if (libpq::calls().putCopyEnd(conn_, nullptr) != 1)
            fail(QString::fromUtf8(libpq::calls().connectionError(conn_)));
        QString problem;
        while (PGresult *r = libpq::calls().result(conn_)) {
            if (libpq::calls().status(r) != PGRES_COMMAND_OK && problem.isEmpty())
                problem = QString::fromUtf8(libpq::calls().resultError(r));
            libpq::calls().clear(r);
        }
        if (!problem.isEmpty())
            fail(problem);
    }

private:
    void begin()
    {
        PGresult *r = libpq::calls().exec(conn_, sql_.constData());
        const bool ok = libpq::calls().status(r) == PGRES_COPY_IN;
        const QString problem = ok ? QString() : QString::fromUtf8(libpq::calls().resultError(r));
        libpq::calls().clear(r);
        if (!ok)
            fail(problem);
        copying_ = true;
    }
    void send()
    {
        if (!buffer_.isEmpty() && libpq::calls().putCopyData(conn_, buffer_.constData(), int(buffer_.size())) != 1)
            fail(QString::fromUtf8(libpq::calls().connectionError(conn_)));
        buffer_.clear();
    }
    [[noreturn]] void fail(const QString &problem) const
    {
        throw DbError(QStringLiteral("表 %1 的行写入失败：%2").arg(table_, problem.trimmed()));
    }
    PGconn *conn_;
    QString table_;
    QByteArray sql_;
    QByteArray buffer_;
    bool copying_ = false;
};
} // namespace

void copyDatabase(Connection &from, Connection &to, const std::function<void(const QString &, qint64)> &progress)
{
    if (!from.isOpen())
        from.open();
    if (!to.isOpen())
        to.open();
    const QStringList tables = schema::systemTables();
    const QString targetScript = schema::scriptText(to.sql());

    // The source's rows as of one moment: one read transaction for every table.
    from.beginTransaction();
    try {
        const QString snapshot = from.sql().snapshotRead();
        if (!snapshot.isEmpty())
            from.run(snapshot);
        QStringList present;
        for (const QString &t : tables)
            if (schema::tableExists(from, t))
                present << t;
        for (const QString &t : schema::requiredTables())
            if (!present.contains(t))
                throw DbError(QStringLiteral("源数据库缺少表 %1，它不是本系统的数据库").arg(t));

        to.runInTransaction([&] {
            // The indexes of the tables created here are built once their rows are in, as a
            // restore of a dump does: far quicker than keeping them up to date row by row.
            QStringList indexes;
            static const QRegularExpression createIndex(QStringLiteral(R"(^CREATE\s+(UNIQUE\s+)?INDEX\s)"),
                                                        QRegularExpression::CaseInsensitiveOption);
            for (const QString &t : tables) {
                if (!schema::tableExists(to, t)) {
                    for (const QString &statement : schema::tableStatements(targetScript, t)) {
                        if (createIndex.match(statement).hasMatch())
                            indexes << statement;
                        else
                            to.run(statement);
                    }
                    // A table the source was made before gets its defaults, as the upgrade gives them.
                    if (!present.contains(t))
                        for (const QString &statement : schema::seedStatements(targetScript, t))
                            to.run(statement);
                    continue;
                }
                const qint64 held = countOf(to, t);
                if (held != 0)
                    throw DbError(QStringLiteral("目标数据库不是空的：表 %1 已有 %2 行，复制只写入空的数据库").arg(t).arg(held));
            }
            for (const QString &t : present) {
                const QStringList targetColumns = schema::columnsOf(to, t);
                const QStringList sourceColumns = schema::columnsOf(from, t);
                QStringList columns, targetNames;
                for (const QString &c : sourceColumns) {
                    QString found;
                    for (const QString &tc : targetColumns)
                        if (tc.compare(c, Qt::CaseInsensitive) == 0)
                            found = tc;
                    if (found.isEmpty())
                        throw DbError(QStringLiteral("目标数据库的表 %1 没有列 %2").arg(t, c));
                    columns << c;
                    targetNames << found;
                }
                const QStringList identities = schema::identityColumns(to, t);
                // The copied numbers go into the numbered columns as they are.
                const bool identityInsert = !identities.isEmpty() && !to.sql().identityInsert(t, true).isEmpty();
                if (identityInsert)
                    to.run(to.sql().identityInsert(t, true));
                PGconn *pq = postgresHandle(to);
                BatchInsert insert(to, t, columns);
                CopyInsert copyIn(pq, to, t, targetNames);
                QStringList quoted;
                for (const QString &c : columns)
                    quoted << from.quoteIdentifier(c);
                qint64 read = 0;
                from.execute(QStringLiteral("select %1 from %2").arg(quoted.join(QLatin1Char(',')), from.quoteIdentifier(t)),
                             {}, [&](QSqlQuery &q) {
                                 const int n = int(columns.size());
                                 while (q.next()) {
                                     QVector<QVariant> row(n);
                                     for (int i = 0; i < n; ++i)
                                         row[i] = portable(q.value(i));
                                     if (pq)
                                         copyIn.add(row);
                                     else
                                         insert.add(std::move(row));
                                     ++read;
                                 }
                             });
                insert.flush();
                copyIn.finish();
                if (identityInsert)
                    to.run(to.sql().identityInsert(t, false));
                // The next number the database gives continues after the largest one copied.
                for (const QString &c : identities) {
                    const SqlStatement next = to.sql().continueNumbering(t, c);
                    if (!next.sql.isEmpty())
                        to.run(next.sql, next.params);
                }
                const qint64 sourceRows = countOf(from, t);
                const qint64 targetRows = countOf(to, t);
                if (sourceRows != read || targetRows != read)
                    throw DbError(QStringLiteral("表 %1 的行数不符：源 %2 行，读出 %3 行，目标 %4 行；复制已撤销")
                                      .arg(t).arg(sourceRows).arg(read).arg(targetRows));
                if (progress)
                    progress(t, read);
            }
            for (const QString &statement : std::as_const(indexes))
                to.run(statement);
            // Made table by table, the target still lacks the triggers that keep its records' references.
            schema::addTriggers(to);
        });
    } catch (...) {
        from.rollback();
        throw;
    }
    from.rollback(); // it only read
}

// ---- The mark of a running program -----------------------------------------------------------

namespace {
QString markPrefix(const QString &databaseFile)
{
    return QFileInfo(databaseFile).fileName() + QStringLiteral(".in-use-");
}

// The programs' marks of `databaseFile` (its real path); those of processes that are gone are
// removed. `except` is a mark to leave alone (the caller's own).
QStringList liveMarks(const QString &databaseFile, const QString &except = QString())
{
    const QString real = safefile::realPath(databaseFile);
    const QDir dir = QFileInfo(real).absoluteDir();
    QStringList users;
    const QStringList marks = dir.entryList({markPrefix(real) + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : marks) {
        if (dir.filePath(name) == except)
            continue;
        QLockFile mark(dir.filePath(name));
        mark.setStaleLockTime(0);
        if (mark.tryLock(0)) {
            mark.unlock(); // its program is gone: the mark goes too
            continue;
        }
        qint64 pid = 0;
        QString host, app;
        if (mark.getLockInfo(&pid, &host, &app))
            users << QStringLiteral("%1 pid %2 @ %3").arg(app).arg(pid).arg(host);
        else
            users << name;
    }
    return users;
}

const char *workSuffix(Work work) { return work == Work::Copy ? ".copying" : ".restoring"; }

QString workMarkPath(const QString &databaseFile, Work work)
{
    const QString real = safefile::realPath(databaseFile);
    return real + QLatin1String(workSuffix(work));
}

bool underWay(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    QLockFile mark(path);
    mark.setStaleLockTime(0);
    if (mark.tryLock(0)) {
        mark.unlock(); // left by a run that is gone
        return false;
    }
    return mark.error() == QLockFile::LockFailedError;
}
} // namespace

RunningMark::RunningMark(const QString &databaseFile, Sweep sweep)
{
    // Beside the file itself, however this program names it: a restore or a copy that names it
    // another way (a link) finds the mark.
    const QString real = safefile::realPath(databaseFile);
    database_ = real;
    const QString path = QFileInfo(real).absoluteDir().filePath(markPrefix(real)
                                                                + QString::number(QCoreApplication::applicationPid()));
    lock_ = std::make_unique<QLockFile>(path);
    lock_->setStaleLockTime(0); // stale only when its process is gone
    if (!lock_->tryLock(0)) {
        lock_.reset(); // a folder that takes no files: the program goes on unmarked
        return;
    }
    if (sweep == Sweep::Now)
        this->sweep();
}

void RunningMark::sweep() const
{
    if (lock_)
        liveMarks(database_, lock_->fileName()); // the marks of programs that were killed go
}

RunningMark::~RunningMark() = default; // QLockFile removes its file

bool RunningMark::held() const { return lock_ && lock_->isLocked(); }

RestoreMark::RestoreMark(const QString &databaseFile, Work work)
{
    lock_ = std::make_unique<QLockFile>(workMarkPath(databaseFile, work));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(3000)) // a program's look at it lasts a moment
        lock_.reset();
}

RestoreMark::~RestoreMark() = default;

bool RestoreMark::held() const { return lock_ && lock_->isLocked(); }

bool restoreUnderWay(const QString &databaseFile) { return underWay(workMarkPath(databaseFile, Work::Restore)); }

bool copyUnderWay(const QString &databaseFile) { return underWay(workMarkPath(databaseFile, Work::Copy)); }

QStringList programsUsing(const QString &databaseFile) { return liveMarks(databaseFile); }

// ---- A copy's source -------------------------------------------------------------------------

namespace {
// The other sessions connected to the server database of `c` ("user @ host (program)"), as far as
// the login may see them.
QStringList otherSessions(Connection &c)
{
    const QString sql = c.sql().otherSessions();
    if (sql.isEmpty())
        return {};
    QSqlQuery q = c.run(sql);
    QStringList sessions;
    while (q.next()) {
        const QString program = q.value(2).toString().trimmed();
        sessions << QStringLiteral("%1 @ %2%3").arg(q.value(0).toString().trimmed(), q.value(1).toString().trimmed(),
                                                    program.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(program));
    }
    return sessions;
}
} // namespace

SourceHold holdCopySource(Connection &source, bool force)
{
    SourceHold hold;
    if (source.backend() == Backend::SQLite) {
        // As a restore does: its own mark first, then the programs' marks, so that a program that
        // starts meanwhile is either seen here or sees the copy and opens nothing.
        const QString file = realDatabaseFile(source.settings());
        hold.mark = std::make_unique<RestoreMark>(file, Work::Copy);
        if (!hold.mark->held() || restoreUnderWay(file))
            throw DbError(QStringLiteral("数据库 %1 正由另一个复制或恢复使用，或其文件夹无法写入；没有复制").arg(native(file)));
        const QStringList users = programsUsing(file);
        if (!users.isEmpty())
            throw DbError(QStringLiteral("数据库 %1 正在被程序使用（%2），请先退出所有使用它的程序再复制，"
                                         "否则复制之后保存的修改不在目标数据库里；没有复制")
                              .arg(native(file), users.join(QStringLiteral("；"))));
        return hold;
    }
    if (!source.isOpen())
        source.open();
    QStringList sessions;
    QString unknown;
    try {
        sessions = otherSessions(source);
    } catch (const DbError &e) {
        unknown = e.message();
    }
    if (sessions.isEmpty() && unknown.isEmpty())
        return hold;
    const QString who = unknown.isEmpty() ? QStringLiteral("正被另外 %1 个会话使用（%2）").arg(sessions.size()).arg(sessions.join(QStringLiteral("；")))
                                          : QStringLiteral("是否正被其他会话使用无法得知（%1）").arg(unknown);
    if (!force)
        throw DbError(QStringLiteral("源数据库 %1 %2：请先退出所有使用它的程序再复制；仍要复制时加上 --force，"
                                     "复制开始之后它们保存的修改不会被复制；没有复制")
                          .arg(source.settings().database, who));
    hold.warning = QStringLiteral("源数据库 %1 %2：复制的是复制开始那一刻已提交的数据，此后它们保存的修改不会被复制到目标数据库")
                       .arg(source.settings().database, who);
    return hold;
}

QFileDevice::Permissions exportMode(const ConnectionSettings &settings)
{
    if (settings.backend != Backend::SQLite)
        return {};
    const QString file = realDatabaseFile(settings);
    if (!QFileInfo::exists(file))
        return {};
    return safefile::modeOf(file, {}) | kOwnerOnly;
}

QString databaseFileProblem(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    const QByteArray head = f.read(100);
    f.close();
    if (head.isEmpty())
        return QString(); // an empty file is an empty database
    if (!head.startsWith(QByteArray("SQLite format 3", 16)))
        return QStringLiteral("not an SQLite database");
    auto c = sqliteConnection(file, QStringLiteral("probe"));
    QString problem;
    try {
        QSqlQuery q = c->run(QStringLiteral("pragma quick_check"));
        problem = q.next() ? q.value(0).toString() : QString();
        if (problem == QLatin1String("ok"))
            problem.clear();
    } catch (const DbError &e) {
        problem = e.message();
    }
    c->close();
    return problem.left(300);
}

} // namespace backup
