// The school's records in the database: its tables and their upgrade, the rules' settings, a
// trainee's attempts and sessions, the checks that refuse a bad exam or session row, and what the
// reminder board lists. The rules themselves are in schoolrules.h.
#pragma once
#include "data/dberror.h"
#include "data/schoolrules.h"
#include "data/sqlparams.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <optional>

class Connection;
class Query;

namespace school {

// The school's tables, in the order the schema scripts create them.
QStringList tableNames();
// Throws DbError saying how to add them when the database lacks one of the school's tables.
void requireTables(Connection &c);

struct UpgradeStep {
    QString table;      // a table, or "trigger <name>"
    bool added = false; // false: it was there already
    // The users table's users made administrators as the users' roles were added (用户角色).
    QStringList administrators = {};
};
// Adds each of the school's tables that the database lacks, with its indexes and seed rows (the
// settings' defaults, the required hours), each in a transaction, then the triggers that refuse to
// delete or rename a coach or vehicle that the records name; what is there already is left as it
// is, so that running it again changes nothing. The trainees' numbers must be a key of
// 受训人员信息 (jiaxiao-setup keys gives an older database that key); otherwise DbError.
QVector<UpgradeStep> upgrade(Connection &c);

// The settings of 教学设置; a missing or unreadable value keeps its default.
Settings readSettings(Connection &c);

struct Trainee {
    QString number; // xh
    QString name;   // xm
    QString grade;  // zy: the licence grade the trainee trains for
};
std::optional<Trainee> findTrainee(Connection &c, const QString &number);
// Trainees whose number or name contains `typed` (as typed, no wildcards), at most `limit`, by number.
QVector<Trainee> searchTrainees(Connection &c, const QString &typed, int limit = 50);

QVector<Attempt> readAttempts(Connection &c, const QString &number);
QVector<Session> readSessions(Connection &c, const QString &number);
// The required hours of each stage ([1] .. [4]) for a licence grade; -1 where the school set none.
std::array<int, 5> requiredHours(Connection &c, const QString &grade);

// An exam row as the window holds it; `editing` is the row key of the row being corrected (0: a
// new row), which the checks take as changed into this row.
struct ExamRow {
    QString number, subject, date, result;
    qint64 editing = 0;
};
// Refuses, naming the field: a trainee who does not exist, an unknown subject or result, a date
// that does not exist or lies more than two years ahead, a result for a day still to come, and a
// row that breaks the booking rules where its date puts it among the trainee's attempts, or makes a
// later attempt break them (checkChange; the hours are the sessions up to today).
Refusal checkExam(Connection &c, const ExamRow &row, const Settings &settings, const QDate &today);

struct SessionRow {
    QString number, coach, plate, date, start, end, stage;
    qint64 editing = 0;
};
// Refuses, naming the field: a trainee, coach or plate the registers do not hold, a date or time
// that does not exist, a date after `today` (sessions are recorded once taught), an end not after
// the start, a session longer than the daily cap, an unknown stage, and a session that overlaps
// another one of the same trainee, coach or vehicle. On success *minutes is the session's length.
Refusal checkSession(Connection &c, const SessionRow &row, const Settings &settings, const QDate &today, int *minutes);

// A vehicle's dates: the plate must be in 车辆, each date empty or a date that exists.
Refusal checkVehicleDue(Connection &c, const QString &plate, const QString &inspection, const QString &insurance);

// ---- Coaches and vehicles that the records name ----
// The database refuses to delete or rename the last coach or vehicle holding a name or plate that
// sessions or a vehicle's dates name (its triggers): whether `error` is that refusal.
bool refusedInUse(const DbError &error);
// Why the coach `name` (a row of 教练 as stored) may not be deleted, or renamed: the sessions that
// name it ("该教练“张教练”有 3 条学时记录，不能删除"), told once the database refused, so that a
// write that goes through reads nothing more. Empty while another coach row holds the same name,
// when no session names it, and in a database without the school's tables.
QString coachInUse(Connection &c, const QString &name, bool rename);
// The same for a vehicle's plate, named by sessions and by the vehicles' dates (车辆年检保险).
QString vehicleInUse(Connection &c, const QString &plate, bool rename);

// ---- The registers that other records name ----
// A department (部门.名称), a coach (教练.名称), a vehicle's plate (车辆.nj) or a licence grade
// (等级.名称), as a vehicle or a trainee names it.
enum class Register { Department, Coach, Plate, Grade };
// Whether the register holds `name`. Inside a transaction the rows found stay until it ends (a
// client deleting them waits), so that a write made on the strength of the answer stands.
bool holds(Connection &c, Register reg, const QString &name);
// Why `name` is refused: "部门“X”不在部门登记中，是否现在增加？" for a department (which the window
// offers to add), else which register lacks it and the window that keeps it.
QString notHeld(Register reg, const QString &name);
// Throws DbError (notHeld) for the first non-empty name that its register does not hold.
void requireHeld(Connection &c, const std::initializer_list<std::pair<Register, QString>> &names);

// ---- A trainee's own details (学员资料, keyed by the trainee's number) ----
inline const char *const kDetailsTable = "学员资料";
struct Details {
    QString idNumber; // 身份证号
    QString enrolled; // 报名日期
    QString phone;    // 电话
    QString birth;    // 出生年月
    bool isEmpty() const { return idNumber.isEmpty() && enrolled.isEmpty() && phone.isEmpty() && birth.isEmpty(); }
    bool operator==(const Details &o) const
    {
        return idNumber == o.idNumber && enrolled == o.enrolled && phone == o.phone && birth == o.birth;
    }
};
// Checks the details as typed (each may be empty) for a trainee of sex `sex` (男 or 女): the ID
// number (idnumber::check), its birth date and sex against 出生年月 and `sex`, the dates as
// yyyy-MM-dd days that exist (the birth not after today, the enrolment not after today nor before
// the birth), the phone's shape. A refusal names the field. On success *stored holds what is
// written: the ID number with an upper-case X, 出生年月 from the ID number when its box is empty.
Refusal checkDetails(const Details &typed, const QString &sex, const QDate &today, Details *stored);
// Writes trainee `number`'s details `now` through `q` (logged), in the caller's transaction, over
// the row as it was read, `asRead` (all empty: none was read, or it held nothing). Written only
// while the row is still as read; otherwise nothing is written and RowConflict is thrown. A
// trainee without a row gets one, unless `now` is empty too.
void writeDetails(Query &q, const QString &number, const Details &asRead, const Details &now);

// ---- The reminder board ----
enum class DueGroup { PermitExpiring, LastBooking, RetakeAllowed, Inspection, Insurance, Instalment };
constexpr int kDueGroups = 6;
QString groupTitle(DueGroup group);

struct DueItem {
    DueGroup group;
    QString key;   // the trainee's number, or the vehicle's plate
    QString name;  // the trainee's name (empty for a vehicle)
    QDate due;     // the day it concerns: expiry, the retake's first day
    QString detail;
};
// What is due within settings.reminderDays of `today`: permits expiring (before they lapse),
// trainees with one booking left at 科目二 or 科目三, retakes whose wait ended in the last
// reminderDays, vehicles whose inspection or insurance expires (or has expired), instalments due
// (or overdue) and not paid whole (fees::dueInstalments). Each group by date.
QVector<DueItem> dueItems(Connection &c, const Settings &settings, const QDate &today);
// The statement dueItems reads its trainees' attempts with (every attempt of each trainee it may
// list), with its values.
std::pair<QString, SqlParams> dueCandidates(const Settings &settings, const QDate &today);

// ---- Charts ----
struct PassRate {
    int subject;
    QString month; // yyyy-MM
    int passed, taken;
};
// Attempts with a result, per subject and month, from `from` on.
QVector<PassRate> passRates(Connection &c, const QDate &from);
// Trainees per licence grade (zy), by grade.
QVector<std::pair<QString, int>> traineesPerGrade(Connection &c);
// Minutes taught per coach in the month `month` (its first day), most first.
QVector<std::pair<QString, int>> minutesPerCoach(Connection &c, const QDate &month);
struct Occupancy {
    QString building;
    int rooms, occupied;
};
// Rooms and rooms with at least one trainee, per building.
QVector<Occupancy> roomOccupancy(Connection &c);

// ---- The school's settings, edited in their windows ----
// The range each setting of 教学设置 takes (a whole number, both ends included).
struct SettingRange {
    QString name;
    int min, max;
};
QVector<SettingRange> settingRanges();
// Refuses a value of the setting `name` that is not a whole number within its range, or a name
// that is no setting; field "值" (the unknown name: "名称").
Refusal checkSetting(const QString &name, const QString &value);
// The range of a stage's required hours (学时要求.学时).
constexpr int kMaxRequiredHours = 500;
// Refuses an empty grade, a stage that is not 第一阶段 .. 第四阶段 and hours that are not a whole
// number from 0 to kMaxRequiredHours; fields "等级", "阶段", "学时".
Refusal checkRequiredHours(const QString &grade, const QString &stage, const QString &hours);

// ---- The list of who sits which exam on a day ----
struct Candidate {
    QString number, name, subject;
    QString result;
    int doneMinutes = 0;  // counted hours of the subject's stage up to the day
    int requiredHours = -1; // -1: none set for the trainee's grade
};
// The exams booked or held on `day`, by subject, then number, with the trainee's hours.
QVector<Candidate> candidatesOn(Connection &c, const QDate &day, const Settings &settings);

} // namespace school
