// Importing rows read from a file (importfile.h) into the registers: trainees, coaches, vehicles
// and departments. The file's columns are matched to the table's by header name (synonyms too),
// each row is checked the way the windows check their boxes, and the rows are written in one
// transaction: a dry run goes through the same statements and rolls them back, so its counts are
// the real run's.
#pragma once
#include "data/importfile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

class Connection;

namespace importer {

enum class Target { Trainees, Coaches, Vehicles, Departments };

// A column of a target table that a file's column can fill.
struct Field {
    QString column;       // as the table names it
    QString caption;      // as the windows show it
    QStringList synonyms; // other headers that mean it
    bool required = false;
    bool key = false;     // may serve as the key of updates
    bool date = false;    // a date, written yyyy-MM-dd
    // Names of other registers: the value must name exactly one row of lookupTable.lookupColumn.
    QString lookupTable, lookupColumn;
    bool phone = false;   // a mobile number or a landline with its area code, as the trainee window takes
    // Kept in the trainee's details (学员资料, by 学号), written with the trainee's row and checked
    // together with its other details the way the trainee window checks them.
    bool details = false;
};

QString tableOf(Target target);
// The target named by its table (受训人员信息, 教练, 车辆, 部门) or its English name (trainees,
// coaches, vehicles, departments).
std::optional<Target> targetByName(const QString &name);
const QVector<Field> &fields(Target target);

// For each field of `target`, the index of the header that names it, or -1.
QVector<int> matchColumns(Target target, const QStringList &header);
// The row among the first rows of `grid` whose cells name the most fields: the header row.
int guessHeaderRow(Target target, const importfile::Grid &grid);

enum class Mode { Insert, Update, Upsert };
std::optional<Mode> modeByName(const QString &name);

struct Options {
    Target target = Target::Trainees;
    Mode mode = Mode::Insert;
    QString key;         // the column updates find their row by; empty: the target's first key
    int headerRow = 0;   // index into the grid's rows; the rows after it are the data
    // The file's lines (CSV) or rows (XLSX) the data is taken from, both included, as the grid's
    // lines count them; 0: from the first row after the header, to the last.
    int firstLine = 0, lastLine = 0;
    QVector<int> columns; // field -> file column (-1: not imported); empty: matchColumns
    bool skipRefused = false; // false: one refused row and nothing is written
    bool dryRun = false;
    // Told after each data row (rows done, rows in all); false stops the import: everything is
    // rolled back and ReadCancelled thrown.
    std::function<bool(int done, int total)> progress;
};

enum class Outcome { Inserted, Updated, Unchanged, Refused };

struct RowResult {
    int row = 0;   // index into the grid's rows
    int line = 0;  // the file's line or row number
    Outcome outcome = Outcome::Refused;
    QStringList reasons; // one per refused field: "学号：……"
};

struct Report {
    QVector<RowResult> rows;
    int inserted = 0, updated = 0, unchanged = 0, refused = 0;
    bool written = false; // committed (never for a dry run, nor when refused rows stopped it)
    qint64 batch = 0;     // the change log's batch of the run, when written with the log kept
    QString summary() const;
};

// Checks and writes the data rows of `grid`. With the change log kept, a run that writes is one
// batch of it (changelog::writeBatch: who, when, the grid's file name and hash, the counts), which
// changelog::undoBatch takes back in one step. Throws DbError for what stops the whole import
// (no key column, a statement the database refuses) and ReadCancelled when `progress` stopped it;
// the database is then as it was.
Report run(Connection &connection, const importfile::Grid &grid, const Options &options);

// The trainee's details a file may carry besides the register's columns.
QString detailsTable();

// The refused rows as CSV (UTF-8 with BOM, so that Excel opens it): the header row, then each
// refused row's cells as read, with a last column 原因.
void writeRefused(const QString &path, const importfile::Grid &grid, const Options &options, const Report &report);

// ---- Saved matches -------------------------------------------------------------------------

// The name under which each user's last run is kept.
inline const QString kLastProfile = QStringLiteral("上次的设置");

// A match saved to be used again on the next file of the same layout: the file's header each
// column is taken from (by name, so that the columns may move), and the run's settings.
struct Profile {
    QString name;
    Mode mode = Mode::Insert;
    QString key;             // empty: the target's first key
    int headerRow = 0;       // Options::headerRow
    QString encoding;        // CSV; empty: found from the bytes
    QString delimiter;       // CSV; empty: guessed
    bool skipRefused = false;
    QHash<QString, QString> headers; // field column -> the file's header; a field not named: not imported
};

// The profile of a run with `options` (its columns, or the match by name) over `header`.
Profile profileOf(const Options &options, const QStringList &header);
// The match of `profile` over a file whose header is `header`: for each field of `target`, the
// column whose header is the one saved, or -1; the captions of fields whose header is not in the
// file go into *missing.
QVector<int> columnsOf(Target target, const Profile &profile, const QStringList &header, QStringList *missing = nullptr);
// The profiles saved for `target`: the named ones by name, then kLastProfile when the connection's
// user has one. Empty when the database has no table for them yet.
QStringList profileNames(Connection &c, Target target);
// The profile of that name (kLastProfile: the connection's user's own); nothing when there is none.
std::optional<Profile> loadProfile(Connection &c, Target target, const QString &name);
// Saves `profile` under its name, over one of that name: a named profile is everyone's, kLastProfile
// the connection's user's own. A database made before profiles gets their table now.
void saveProfile(Connection &c, Target target, const Profile &profile);
void removeProfile(Connection &c, Target target, const QString &name);

// The refused rows as a table: the header row, then each refused row's cells as read, with a last
// column 原因 (what writeRefused writes, and what a window exports as a workbook).
QVector<QStringList> refusedRows(const importfile::Grid &grid, const Options &options, const Report &report);

} // namespace importer
