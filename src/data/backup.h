// Backups of the database, restoring one, and copying a whole database from one backend to another.
// An embedded database is copied with SQLite's VACUUM INTO (a consistent copy even while another
// client writes); a server database is written into an embedded SQLite file with the same tables,
// rows and hidden keys, which any workstation can open.
#pragma once
#include "data/connectionsettings.h"
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Connection;
class QLockFile;

namespace backup {

// Section [backup] of SysConfig.ini: where the copies go and how many are kept.
struct Policy {
    QString folder; // empty: "backups" beside the database file (or beside SysConfig.ini for a server)
    int daily = 14; // the newest copy of each of the last `daily` days that have copies
    int weekly = 8; // the newest copy of each of the last `weekly` weeks that have copies
};
// Reads [backup] folder, daily and weekly of the settings file at `iniPath`; a missing or invalid
// number keeps its default (a number below 1 counts as 1).
Policy readPolicy(const QString &iniPath);

// The folder the copies of the database of `settings` go into under `policy`; `iniPath` is the
// settings file, beside which a server's copies go by default.
QString folderFor(const Policy &policy, const ConnectionSettings &settings, const QString &iniPath);
// The name copies of that database start with: the database file's base name, or the catalogue's.
QString baseNameOf(const ConnectionSettings &settings);

// "<base>-yyyyMMdd-HHmmss.db": the copy's name, its time in local time.
QString fileName(const QString &base, const QDateTime &at);

struct Copy {
    QString path;
    QDateTime at;
    int sequence = 1; // the copies of one second: 1, 2, ...
};
// The copies of `base` in `folder` (named by fileName), newest first. Other files are never counted.
QList<Copy> copiesIn(const QString &folder, const QString &base);
// Whether `folder` holds a copy of `base` made on `day`.
bool madeOn(const QString &folder, const QString &base, const QDate &day);
// Removes the copies that `policy` keeps no longer and returns their paths. A copy is kept while it
// is the newest of its day among the last `daily` days with copies, or the newest of its ISO week
// among the last `weekly` such weeks.
QStringList prune(const QString &folder, const QString &base, const Policy &policy);

// Writes a copy of the database on `source` (open or not) to `file`, which must not exist: the
// folder is created when missing; the copy is written under a temporary name and renamed when
// complete, so that `file` never exists half written. An embedded database is copied with VACUUM
// INTO; a server's is written table by table into a new SQLite file. Throws DbError with a clear
// message (the folder that cannot be written, a full disk); no partial file is left behind.
void writeCopy(Connection &source, const QString &file);

// The automatic copy of the embedded database of `settings` (with the [backup] section of the
// settings file `iniPath`): when the backup folder holds no copy made on `today`, writes one named
// with the time now and prunes the old ones. Returns the copy written, or an empty text when there
// was one already (or the database is a server's, which the program leaves to its administrator).
// Throws DbError with a clear message when the copy cannot be written; the database is untouched.
QString dailyCopy(const ConnectionSettings &settings, const QString &iniPath, const QDate &today);
// The next free name for a copy made at `at` in `folder`.
QString newCopyPath(const QString &folder, const QString &base, const QDateTime &at);

// Checks that `file` is a sound SQLite database of this system: SQLite's integrity check passes and
// every required table is there (schema::requiredTables). Throws DbError saying what is wrong otherwise.
void checkRestoreFile(const QString &file);

// Replaces the embedded database `databaseFile` by the backup `file`: checks the backup, refuses
// while a program uses the database (see RunningMark), keeps the database it replaces as
// "<base>-replaced-yyyyMMdd-HHmmss.db" in `keepFolder`, then puts the backup in its place in one
// rename. Returns the path of the copy kept. On any failure the database stays as it was.
QString restoreEmbedded(const QString &databaseFile, const QString &file, const QString &keepFolder);

// Copies every table of the system from `from` into `to`, which must hold none of the system's rows
// (missing tables are created from `to`'s schema script), in one transaction on `to`: hidden keys
// and numbered ids keep their values and PostgreSQL's sequences continue after them. The rows of
// `from` are read in one transaction too, so that the copy is of one moment. Before committing,
// the rows of every table are counted on both sides; a difference rolls everything back. Any
// failure leaves `to` as it was and throws DbError. `progress` (may be empty) hears of each table.
// Onto PostgreSQL through Qt's driver the rows go in with COPY, the indexes of the tables created
// here after their rows; elsewhere as inserts of several rows a statement.
void copyDatabase(Connection &from, Connection &to,
                  const std::function<void(const QString &table, qint64 rows)> &progress = {});

// The mark a program sets while it uses an embedded database: a lock file beside the database,
// one per process ("<database file>.in-use-<pid>"), released when the mark is destroyed (and
// counted as released when its process is gone). A restore refuses while any mark is held.
class RunningMark {
public:
    explicit RunningMark(const QString &databaseFile);
    ~RunningMark();
    bool held() const;

private:
    std::unique_ptr<QLockFile> lock_;
};
// The programs holding a mark on `databaseFile` ("pid 1234 on host"); stale marks are removed.
QStringList programsUsing(const QString &databaseFile);

// The mark a restore holds while it replaces the embedded database `databaseFile`
// ("<database file>.restoring"): a program that finds it held does not open the database.
class RestoreMark {
public:
    explicit RestoreMark(const QString &databaseFile);
    ~RestoreMark();
    bool held() const; // false: another restore holds it, or the folder takes no files

private:
    std::unique_ptr<QLockFile> lock_;
};
// Whether a restore of `databaseFile` is under way (its mark held by a live process).
bool restoreUnderWay(const QString &databaseFile);

} // namespace backup
