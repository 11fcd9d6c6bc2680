// Backups of the database, restoring one, and copying a whole database from one backend to another.
// An embedded database is copied with SQLite's VACUUM INTO (a consistent copy even while another
// client writes); a server database is written into an embedded SQLite file with the same tables,
// rows and hidden keys, which any workstation can open.
#pragma once
#include "data/connectionsettings.h"
#include <QDate>
#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Connection;
class QLockFile;

namespace backup {

// The largest numbers [backup] daily and weekly take: ten years.
constexpr int kMostDays = 3650;
constexpr int kMostWeeks = 520;

// Section [backup] of SysConfig.ini: where the copies go and how many are kept.
struct Policy {
    QString folder; // empty: "backups" beside the database file (or beside SysConfig.ini for a server)
    int daily = 14; // the first and the newest copy of each of the last `daily` days that have copies
    int weekly = 8; // the newest copy of each of the last `weekly` weeks that have copies
};
// Reads [backup] folder, daily and weekly of the settings file at `iniPath`. A number absent or
// empty keeps its default; one that is no whole number from 0 to kMostDays (kMostWeeks) throws
// DbError naming the setting, so that nothing is written or pruned by a number no one meant.
Policy readPolicy(const QString &iniPath);
// What a backup's report says of a zero in the policy (empty when there is none).
QString retentionNote(const Policy &policy);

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
// Removes the copies that `policy` keeps no longer and returns their paths. Of each of the last
// `daily` days with copies (the latest day always, even when `daily` is 0), its first copy (the
// restore point before that day's work) and its newest one stay; so does the newest copy of each of
// the last `weekly` ISO weeks with copies.
QStringList prune(const QString &folder, const QString &base, const Policy &policy);

// Writes a copy of the database on `source` (open or not) to `file`, which must not exist: the
// folder is created when missing; the copy is written under a temporary name ("<file>.partial",
// marked while it is written), checked whole, synced to the disk and renamed when complete, so that
// `file` never exists half written. An embedded database is copied with VACUUM INTO; a server's is
// written table by table into a new SQLite file. The copy gets the database file's mode, at most
// its owner's read and write (a server's: its owner's). Throws DbError with a clear message (the
// folder that cannot be written, a full disk); no partial file is left behind, and the partial
// files of dated copies that killed backups left in that folder are removed.
void writeCopy(Connection &source, const QString &file);

// The automatic copy of the embedded database of `settings` (with the [backup] section of the
// settings file `iniPath`): when the backup folder holds no copy made on `today`, writes one named
// with the time now and prunes the old ones. Partial files that killed backups left go first. Returns the copy written, or an empty text when there
// was one already (or the database is a server's, which the program leaves to its administrator).
// Throws DbError with a clear message when the copy cannot be written; the database is untouched.
QString dailyCopy(const ConnectionSettings &settings, const QString &iniPath, const QDate &today);
// The next free name for a copy made at `at` in `folder`.
QString newCopyPath(const QString &folder, const QString &base, const QDateTime &at);

// Checks that `file` is a sound SQLite database of this system: SQLite's integrity check passes,
// every required table is there (schema::requiredTables), and each table has the columns of the schema, no more and no
// fewer. The tables of later versions may be missing (an older database, which the upgrade
// completes); they are listed in `later`. Throws DbError saying what is wrong otherwise, naming
// the table and the column of a mismatch.
void checkRestoreFile(const QString &file, QStringList *later = nullptr);

// Replaces the embedded database `databaseFile` by the backup `file`: checks the backup, refuses
// while a program uses the database (see RunningMark) or a copy reads it, keeps the database it
// replaces as "<base>-replaced-yyyyMMdd-HHmmss.db" in `keepFolder`, writes the backup beside the
// database with every write checked, checks the result again (and adds the tables of later versions
// to an older one, as the upgrade does; `notes` hears of each), syncs it and puts it in the
// database's place in one rename. Links are followed: the file a link names is replaced. Returns the
// path of the copy kept. On any failure the database stays as it was, and the message says why.
QString restoreEmbedded(const QString &databaseFile, const QString &file, const QString &keepFolder,
                        QStringList *notes = nullptr);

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

// The mark a program sets while it uses an embedded database: a lock file beside the database file
// (its real path, links followed), one per process ("<database file>.in-use-<pid>"), released when
// the mark is destroyed (and counted as released when its process is gone). A restore or a copy
// refuses while any mark is held. Setting one removes the marks of programs that are gone, unless
// told to leave that for a later sweep(): it looks through the whole folder, which takes a while
// where the folder holds many files, and the marks of programs that are gone hinder nothing (a
// restore's look removes them as well).
class RunningMark {
public:
    enum class Sweep { Now, Later };
    explicit RunningMark(const QString &databaseFile, Sweep sweep = Sweep::Now);
    ~RunningMark();
    bool held() const;
    // Removes the marks of programs that are gone (not this one's own).
    void sweep() const;

private:
    QString database_; // its real path
    std::unique_ptr<QLockFile> lock_;
};
// The programs holding a mark on `databaseFile` ("pid 1234 on host"); stale marks are removed.
QStringList programsUsing(const QString &databaseFile);

enum class Work { Restore, Copy };
// The mark a restore holds while it replaces the embedded database `databaseFile`
// ("<database file>.restoring"), or a copy while it reads it ("<database file>.copying"): a
// program that finds it held does not open the database.
class RestoreMark {
public:
    explicit RestoreMark(const QString &databaseFile, Work work = Work::Restore);
    ~RestoreMark();
    bool held() const; // false: another restore holds it, or the folder takes no files

private:
    std::unique_ptr<QLockFile> lock_;
};
// Whether a restore of `databaseFile` is under way (its mark held by a live process).
bool restoreUnderWay(const QString &databaseFile);
// Whether a copy of `databaseFile` is under way.
bool copyUnderWay(const QString &databaseFile);

// What a copy holds of its source while it reads it.
struct SourceHold {
    std::unique_ptr<RestoreMark> mark; // an embedded source's mark
    QString warning;                   // a forced copy of a server in use: what is not copied
};
// Before a copy reads the database on `source`: an embedded file that a program uses (its marks)
// is refused, and the copy's own mark is set; a server database that other sessions use is refused
// unless `force`, and then the warning says that what they save after the copy begins is not
// copied. Throws DbError naming the programs or the sessions.
SourceHold holdCopySource(Connection &source, bool force);

// The mode an export of the database of `settings` gets: the database file's, with its owner's read
// and write; empty (the system's default) for a server's database.
QFileDevice::Permissions exportMode(const ConnectionSettings &settings);

// Why the embedded database `file` is not a sound SQLite database (not one at all, or damaged, as
// SQLite's quick check finds), or an empty text when it is (an empty file is an empty database).
QString databaseFileProblem(const QString &file);

} // namespace backup
