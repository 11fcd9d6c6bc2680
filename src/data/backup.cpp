// Backups, restore and copying between backends: VACUUM INTO for the embedded database, table by
// table through the data layer for everything else.
#include "data/backup.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/profile.h"
#include "data/schema.h"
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
#include <libpq-fe.h>
#include <QLibrary>
#include <type_traits>

namespace backup {

namespace {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

int countSetting(const QString &iniPath, const QString &key, int def)
{
    bool ok = false;
    const int n = readProfileString(iniPath, QStringLiteral("backup"), key, QString()).trimmed().toInt(&ok);
    if (!ok)
        return def;
    return n < 1 ? 1 : n;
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

// A message for a copy that could not be written: a full disk named as such, and what to check.
QString writeFailure(const QString &file, const QString &reason)
{
    const QString lower = reason.toLower();
    const QStorageInfo disk(QFileInfo(file).absolutePath());
    const bool full = lower.contains(QLatin1String("full")) || lower.contains(QLatin1String("too large"))
                      || lower.contains(QLatin1String("no space"))
                      || (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 1024 * 1024);
    if (full)
        return QStringLiteral("无法写入备份文件 %1：磁盘已满（%2）").arg(native(file), reason);
    return QStringLiteral("无法写入备份文件 %1：%2（请检查该磁盘的剩余空间和写入权限）").arg(native(file), reason);
}

const QString kPartial = QStringLiteral(".partial");
QString markPrefix(const QString &databaseFile); // the name of a running program's mark, before its pid
} // namespace

Policy readPolicy(const QString &iniPath)
{
    Policy p;
    p.folder = readProfileString(iniPath, QStringLiteral("backup"), QStringLiteral("folder"), QString()).trimmed();
    p.daily = countSetting(iniPath, QStringLiteral("daily"), p.daily);
    p.weekly = countSetting(iniPath, QStringLiteral("weekly"), p.weekly);
    return p;
}

QString folderFor(const Policy &policy, const ConnectionSettings &settings, const QString &iniPath)
{
    if (!policy.folder.isEmpty()) {
        // A relative folder is taken from the settings file's folder, not from wherever the program started.
        return QDir::cleanPath(QFileInfo(iniPath).absoluteDir().absoluteFilePath(policy.folder));
    }
    const QString beside = settings.backend == Backend::SQLite ? QFileInfo(sqliteFilePath(settings)).absolutePath()
                                                               : QFileInfo(iniPath).absolutePath();
    return QDir(beside).filePath(QStringLiteral("backups"));
}

QString baseNameOf(const ConnectionSettings &settings)
{
    if (settings.backend == Backend::SQLite)
        return QFileInfo(sqliteFilePath(settings)).completeBaseName();
    return settings.database;
}

QString fileName(const QString &base, const QDateTime &at)
{
    return QStringLiteral("%1-%2.db").arg(base, at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QList<Copy> copiesIn(const QString &folder, const QString &base)
{
    const QRegularExpression pattern(QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?\\.db$")
                                         .arg(QRegularExpression::escape(base)));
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
    QSet<qint64> days;
    QSet<int> weeks;
    QStringList removed;
    for (const Copy &c : copiesIn(folder, base)) { // newest first
        bool keep = false;
        const qint64 day = c.at.date().toJulianDay();
        if (!days.contains(day) && days.size() < policy.daily) {
            days.insert(day);
            keep = true;
        }
        int year = 0;
        const int week = c.at.date().weekNumber(&year);
        const int weekKey = year * 100 + week;
        if (!weeks.contains(weekKey) && weeks.size() < policy.weekly) {
            weeks.insert(weekKey);
            keep = true;
        }
        if (!keep && QFile::remove(c.path))
            removed << c.path;
    }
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
    const Policy policy = readPolicy(iniPath);
    const QString folder = folderFor(policy, settings, iniPath);
    const QString base = baseNameOf(settings);
    if (madeOn(folder, base, today))
        return QString();
    Connection source(QStringLiteral("jx-backup-daily"));
    source.setSettings(settings);
    const QString path = newCopyPath(folder, base, QDateTime::currentDateTime());
    writeCopy(source, path);
    prune(folder, base, policy);
    return path;
}

void writeCopy(Connection &source, const QString &file)
{
    const QString target = QFileInfo(file).absoluteFilePath();
    if (QFileInfo::exists(target))
        throw DbError(QStringLiteral("备份文件 %1 已存在").arg(native(target)));
    prepareFolder(QFileInfo(target).absolutePath());
    const QString partial = target + kPartial;
    QFile::remove(partial); // left by a copy that was cut off
    try {
        if (source.backend() == Backend::SQLite) {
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
            QFile empty(partial);
            if (!empty.open(QIODevice::WriteOnly))
                throw DbError(writeFailure(target, empty.errorString()));
            empty.close();
            auto c = sqliteConnection(partial, QStringLiteral("export"));
            try {
                copyDatabase(source, *c);
            } catch (const DbError &e) {
                c->close();
                throw DbError(writeFailure(target, e.message()));
            }
            c->close();
        }
        if (!QFile::rename(partial, target))
            throw DbError(writeFailure(target, QStringLiteral("无法重命名临时文件 %1").arg(native(partial))));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

void checkRestoreFile(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        throw DbError(QStringLiteral("恢复文件 %1 不存在或不是文件").arg(native(file)));
    if (QFileInfo::exists(file + QStringLiteral("-wal")) || QFileInfo::exists(file + QStringLiteral("-journal")))
        throw DbError(QStringLiteral("恢复文件 %1 旁有未完成的日志文件，它可能正被使用，请换用完整的备份").arg(native(file)));
    auto c = sqliteConnection(info.absoluteFilePath(), QStringLiteral("check"));
    QString problem;
    try {
        QSqlQuery q = c->run(QStringLiteral("pragma integrity_check"));
        if (q.next())
            problem = q.value(0).toString();
        if (problem == QLatin1String("ok")) {
            problem.clear();
            QStringList missing;
            for (const QString &table : schema::requiredTables())
                if (!schema::tableExists(*c, table))
                    missing << table;
            if (!missing.isEmpty())
                problem = QStringLiteral("不是本系统的数据库，缺少表 %1").arg(missing.join(QStringLiteral("、")));
        }
    } catch (const DbError &e) {
        problem = e.message();
    }
    c->close();
    if (!problem.isEmpty())
        throw DbError(QStringLiteral("恢复文件 %1 未通过检查：%2").arg(native(file), problem.left(300)));
}

QString restoreEmbedded(const QString &databaseFile, const QString &file, const QString &keepFolder)
{
    const QString live = QFileInfo(databaseFile).absoluteFilePath();
    if (QFileInfo(file).absoluteFilePath() == live)
        throw DbError(QStringLiteral("恢复文件就是数据库文件本身：%1").arg(native(live)));
    checkRestoreFile(file);
    // Set before the programs' marks are looked at, as a program sets its own before it looks at
    // this one: a program starting meanwhile either is seen here or sees the restore and stops.
    const RestoreMark restoring(live);
    if (!restoring.held())
        throw DbError(QStringLiteral("数据库 %1 正在由另一个恢复替换，或其文件夹无法写入，数据库未改动").arg(native(live)));
    const QStringList users = programsUsing(live);
    if (!users.isEmpty())
        throw DbError(QStringLiteral("数据库 %1 正在被程序使用（%2），请先退出所有使用它的程序再恢复；"
                                     "另一台电脑上的程序已不在运行（例如断电）时，删除数据库旁的 %3* 文件后再恢复")
                          .arg(native(live), users.join(QStringLiteral("；")), markPrefix(live)));
    if (QFileInfo::exists(live + QStringLiteral("-wal")) || QFileInfo::exists(live + QStringLiteral("-journal")))
        throw DbError(QStringLiteral("数据库 %1 旁有未完成的日志文件：请启动程序并正常退出一次，再恢复").arg(native(live)));

    QString kept;
    if (QFileInfo::exists(live)) {
        prepareFolder(keepFolder);
        const QString base = QFileInfo(live).completeBaseName();
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = QDir(keepFolder).filePath(QStringLiteral("%1-replaced-%2.db").arg(base, stamp));
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = QDir(keepFolder).filePath(QStringLiteral("%1-replaced-%2-%3.db").arg(base, stamp).arg(n));
        // The file as it is, byte for byte, damaged or not: nobody uses it now.
        QFile source(live);
        if (!source.copy(kept)) {
            const QString reason = source.errorString();
            QFile::remove(kept);
            throw DbError(QStringLiteral("无法保留被替换的数据库（%1）：%2，数据库未改动").arg(native(kept), reason));
        }
    }
    // The backup goes in beside the database under a temporary name and takes its place in one
    // rename: a full disk or a cut-off copy leaves the database as it was.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取恢复文件 %1：%2").arg(native(file), in.errorString()));
    QSaveFile out(live);
    if (!out.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("无法写入数据库 %1：%2，数据库未改动").arg(native(live), out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            break;
    }
    if (in.error() != QFileDevice::NoError || !out.commit()) {
        const QString reason = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
        out.cancelWriting();
        throw DbError(QStringLiteral("无法写入数据库 %1：%2，数据库未改动").arg(native(live), reason));
    }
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
// The connection's own PostgreSQL client handle under Qt's driver (none on other drivers).
// libpq's functions that a COPY needs, taken from the library Qt's PostgreSQL driver has loaded
// already, instead of linking the program to libpq (and the score of libraries libpq pulls in,
// which every start of the program would load and bind, whatever database it uses).
struct LibPq {
    PGresult *(*exec)(PGconn *, const char *) = nullptr;
    ExecStatusType (*resultStatus)(const PGresult *) = nullptr;
    char *(*resultErrorMessage)(const PGresult *) = nullptr;
    void (*clear)(PGresult *) = nullptr;
    int (*putCopyData)(PGconn *, const char *, int) = nullptr;
    int (*putCopyEnd)(PGconn *, const char *) = nullptr;
    PGresult *(*getResult)(PGconn *) = nullptr;
    char *(*errorMessage)(const PGconn *) = nullptr;
    bool complete() const
    {
        return exec && resultStatus && resultErrorMessage && clear && putCopyData && putCopyEnd && getResult
               && errorMessage;
    }
};

const LibPq &libpq()
{
    static const LibPq pq = [] {
        LibPq f;
        QLibrary lib(QStringLiteral("pq"), 5);
        if (!lib.load())
            return f;
        const auto get = [&lib](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
        };
        get(f.exec, "PQexec");
        get(f.resultStatus, "PQresultStatus");
        get(f.resultErrorMessage, "PQresultErrorMessage");
        get(f.clear, "PQclear");
        get(f.putCopyData, "PQputCopyData");
        get(f.putCopyEnd, "PQputCopyEnd");
        get(f.getResult, "PQgetResult");
        get(f.errorMessage, "PQerrorMessage");
        return f;
    }();
    return pq;
}

// The connection's libpq handle when it is a PostgreSQL connection through Qt's driver and libpq's
// functions are at hand; otherwise null (the rows then go in as multi-row inserts).
PGconn *postgresHandle(const Connection &c)
{
    if (c.backend() != Backend::PostgreSQL || !libpq().complete())
        return nullptr;
    const QSqlDatabase db = QSqlDatabase::database(c.name(), false);
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt's driver names the type by libpq's own struct, pg_conn (PGconn is its typedef).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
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
        libpq().putCopyEnd(conn_, "cancelled");
        while (PGresult *r = libpq().getResult(conn_))
            libpq().clear(r);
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
        if (libpq().putCopyEnd(conn_, nullptr) != 1)
            fail(QString::fromUtf8(libpq().errorMessage(conn_)));
        QString problem;
        while (PGresult *r = libpq().getResult(conn_)) {
            if (libpq().resultStatus(r) != PGRES_COMMAND_OK && problem.isEmpty())
                problem = QString::fromUtf8(libpq().resultErrorMessage(r));
            libpq().clear(r);
        }
        if (!problem.isEmpty())
            fail(problem);
    }

private:
    void begin()
    {
        PGresult *r = libpq().exec(conn_, sql_.constData());
        const bool ok = libpq().resultStatus(r) == PGRES_COPY_IN;
        const QString problem = ok ? QString() : QString::fromUtf8(libpq().resultErrorMessage(r));
        libpq().clear(r);
        if (!ok)
            fail(problem);
        copying_ = true;
    }
    void send()
    {
        if (!buffer_.isEmpty() && libpq().putCopyData(conn_, buffer_.constData(), int(buffer_.size())) != 1)
            fail(QString::fromUtf8(libpq().errorMessage(conn_)));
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
} // namespace

RunningMark::RunningMark(const QString &databaseFile)
{
    const QFileInfo db(databaseFile);
    lock_ = std::make_unique<QLockFile>(
        db.absoluteDir().filePath(markPrefix(databaseFile) + QString::number(QCoreApplication::applicationPid())));
    lock_->setStaleLockTime(0); // stale only when its process is gone
    if (!lock_->tryLock(0))
        lock_.reset(); // a folder that takes no files: the program goes on unmarked
}

RunningMark::~RunningMark() = default; // QLockFile removes its file

bool RunningMark::held() const { return lock_ && lock_->isLocked(); }

namespace {
QString restoreMarkPath(const QString &databaseFile)
{
    const QFileInfo db(databaseFile);
    return db.absoluteDir().filePath(db.fileName() + QStringLiteral(".restoring"));
}
} // namespace

RestoreMark::RestoreMark(const QString &databaseFile)
{
    lock_ = std::make_unique<QLockFile>(restoreMarkPath(databaseFile));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(3000)) // a program's look at it lasts a moment
        lock_.reset();
}

RestoreMark::~RestoreMark() = default;

bool RestoreMark::held() const { return lock_ && lock_->isLocked(); }

bool restoreUnderWay(const QString &databaseFile)
{
    const QString path = restoreMarkPath(databaseFile);
    if (!QFileInfo::exists(path))
        return false;
    QLockFile mark(path);
    mark.setStaleLockTime(0);
    if (mark.tryLock(0)) {
        mark.unlock(); // left by a restore that is gone
        return false;
    }
    return mark.error() == QLockFile::LockFailedError;
}

QStringList programsUsing(const QString &databaseFile)
{
    const QFileInfo db(databaseFile);
    QDir dir = db.absoluteDir();
    QStringList users;
    const QStringList marks = dir.entryList({markPrefix(databaseFile) + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : marks) {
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

} // namespace backup
