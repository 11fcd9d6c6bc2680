// Who may do what in the school's edition: roles holding a grid of areas × rights, one role per
// user with per-user exceptions, and the checks the data layer's writes make against the user who
// logged in. The tables (角色, 角色权限, 用户角色, 用户例外) are the school's; a database without
// them checks nothing, as before the roles.
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <array>
#include <optional>
#include <utility>
#include "data/dberror.h"

class Connection;

namespace permissions {

// The areas of the grid. A table belongs to one area (areaOfTable); a window to the area of what it
// keeps (the main window's command table says which).
enum class Area {
    Registers, // 登记信息: departments, coaches, vehicles, licence grades, trainees and their details
    Records,   // 教学记录: exams, training hours, vehicles' dates, the dormitory's records
    OwnHours,  // 本人学员学时: training hours whose coach is the user's own (the user's coach link)
    Fees,      // 收费: fee items, ledgers, receipts, and every money column
    Import,    // 导入
    Accounts,  // 用户与权限: users, passwords of others, roles, exceptions
    BackupLog, // 备份与修改记录: backups, restores and the change log's undo
    Settings,  // 设置: the school's settings and required hours
};
constexpr int kAreaCount = 8;
enum class Right { View, Add, Edit, Delete };
constexpr int kRightCount = 4;

QString areaName(Area area);    // 登记信息 …
QString rightName(Right right); // 查看 新增 修改 删除
std::optional<Area> areaNamed(const QString &name);
std::optional<Right> rightNamed(const QString &name);
QVector<Area> areas();

// What a role (or a user, once the exceptions are applied) may do: a cell per area and right.
struct Grid {
    std::array<std::array<bool, kRightCount>, kAreaCount> cells{};
    bool allows(Area a, Right r) const { return cells[size_t(a)][size_t(r)]; }
    void set(Area a, Right r, bool on) { cells[size_t(a)][size_t(r)] = on; }
    bool any() const;
    static Grid all();
    bool operator==(const Grid &o) const { return cells == o.cells; }
    bool operator!=(const Grid &o) const { return !(*this == o); }
};

// ---- The tables and the built-in roles ----
inline const QString kRoles = QStringLiteral("角色");
inline const QString kGrants = QStringLiteral("角色权限");
inline const QString kUserRoles = QStringLiteral("用户角色");
inline const QString kExceptions = QStringLiteral("用户例外");
QStringList tableNames(); // in the order the schema scripts create them

inline const QString kAdministrator = QStringLiteral("管理员");
inline const QString kReadOnly = QStringLiteral("只读");
// 管理员, 前台, 财务, 教练, 只读: made by the schema scripts; none can be removed or renamed, and
// 管理员 always may do everything.
QStringList builtInRoles();
// What a built-in role may do as the scripts seed it (管理员: everything).
Grid seededGrid(const QString &role);

// Whether the database has the role tables.
bool tablesExist(Connection &c);

// ---- Which area a table is in ----
struct TableArea {
    enum Kind {
        InArea,      // `area` says which
        Bookkeeping, // the system's own records (the change log's rows, wrong passwords): never checked
        Unknown,     // no area: only an administrator writes it
    };
    Kind kind = Unknown;
    Area area = Area::Registers;
};
// The one map of tables to areas: the registers, the school's records, its settings, every table
// fees::tableNames(), feerules::tableNames(), dayclose::tableNames() and fees::standingTables()
// list, the accounts' and roles' tables, and the change log's.
TableArea areaOfTable(const QString &table);
// Columns that hold money, which a user without 收费 查看 never sees (grids, prints, exports,
// query results): the fee tables' amounts and the licence grades' price, by the field's name.
bool isMoneyField(const QString &field);

// ---- Roles, users, exceptions ----
struct Role {
    QString name;
    bool builtIn = false;
    int version = 0; // raised by every change: two administrators editing one role at once
    Grid grid;
    QStringList holders; // the users whose role it is
};
QVector<Role> roles(Connection &c); // built-in ones first, then by name
std::optional<Role> role(Connection &c, const QString &name);

struct Exception {
    Area area;
    Right right;
    bool grant; // false: denied although the role allows it
};
struct Account {
    QString user;
    QString role;  // empty: none assigned, treated as 只读
    QString coach; // the coach (教练.名称) whose trainees' hours 本人学员学时 covers; empty: none
    QVector<Exception> exceptions;
    bool hasRole() const { return !role.isEmpty(); }
    bool isAdministrator() const { return role == kAdministrator; }
};
// Every user of the users table with what is assigned to them, by name.
QVector<Account> accounts(Connection &c);
Account account(Connection &c, const QString &user);
// What `account` may do: its role's grid (只读's when it has none or its role is gone), the
// exceptions applied on top; an administrator everything.
Grid effectiveGrid(Connection &c, const Account &account);
// The exceptions of `account` that grant what its role does not allow: shown as such in the window.
QVector<Exception> grantsBeyondRole(Connection &c, const Account &account);
int administratorCount(Connection &c);

// Each change below is refused with DbError saying why, and writes nothing then; each needs the
// right of 用户与权限 it changes (修改; a new role 新增, a removed one 删除) and is recorded
// through recordChange in the transaction that makes it.
// A new role with the rights of `grid`; refused: a name taken or empty, no rights at all.
void addRole(Connection &c, const QString &name, const Grid &grid);
// The role's rights, while its version is still `version` (another administrator's change since is
// refused, naming the role); refused: 管理员, no rights at all.
void saveRole(Connection &c, const QString &name, const Grid &grid, int version);
// Refused: a built-in role, a name taken or empty, a changed version.
void renameRole(Connection &c, const QString &name, const QString &newName, int version);
// Refused: a built-in role, a role users hold, a changed version.
void removeRole(Connection &c, const QString &name, int version);
// Refused: a role that does not exist, the last administrator's demotion.
void assignRole(Connection &c, const QString &user, const QString &role);
// Refused: a coach the register does not hold (empty clears the link).
void setCoach(Connection &c, const QString &user, const QString &coach);
// Sets (grant/deny) or, with nullopt, clears one exception; refused for an administrator, whose
// rights are all and cannot be reduced.
void setException(Connection &c, const QString &user, Area area, Right right, std::optional<bool> grant);
// Gives `user` the role 管理员: the first user of a new database, and every user of a database made
// before the roles (adoptExistingUsers). Unchecked: the setup tool's work.
void makeAdministrator(Connection &c, const QString &user);
// Every user without a role becomes an administrator: what the upgrade does once it has added the
// role tables, so that nothing changes until an administrator assigns roles. Returns their names.
QStringList adoptExistingUsers(Connection &c);
// Removing `user` (users::remove): refused for the last administrator; otherwise the user's role
// and exceptions go with the user.
void beforeRemovingUser(Connection &c, const QString &user);

// One change of who may do what, for the audit (changelog::recordPermissionChange): called once
// the change is written, in its transaction. `what` says the kind (角色新增, 角色修改, 角色改名, 角色删除, 分配角色, 关联教练,
// 例外); `subject` the role or user; `before`/`after` the values as the window words them.
struct Change {
    QString what, subject, before, after;
};
void recordChange(Connection &c, const Change &change);

// ---- The session: the user whose writes are checked ----
// From the login on (the school's edition), the writes on `c` are checked against `user`'s rights,
// read once now (changes made later count from the next login). A database without the role tables
// checks nothing: false.
bool start(Connection &c, const QString &user);
void stop(Connection &c);
bool active(const Connection &c);
QString sessionUser(const Connection &c);
// The role as the messages name it: "前台", or "未分配角色，按只读处理".
QString sessionRoleText(const Connection &c);
// Whether the session may; true while no session is checked.
bool allows(const Connection &c, Area area, Right right);
bool isAdministrator(const Connection &c); // true while no session is checked

// A write refused for want of a right: names the user, the area and the right.
class Denied : public DbError {
public:
    Denied(const QString &message, Area area, Right right) : DbError(message), area_(area), right_(right) {}
    Area area() const { return area_; }
    Right right() const { return right_; }

private:
    Area area_;
    Right right_;
};
// The message Denied carries: "用户“李四”（前台）没有“登记信息”的“删除”权限，操作没有执行。"
QString deniedText(const Connection &c, Area area, Right right);
// Throws Denied unless the session may.
void require(Connection &c, Area area, Right right);

// A row's values by column name, as a write holds them (for the own trainees' hours).
using Row = QVector<std::pair<QString, QVariant>>;
// The data layer's check before it writes rows of `table`: insert (Add), update (Edit) or delete
// (Delete). The rows, where the write knows them, let a coach's own sessions through 本人学员学时.
void requireWrite(Connection &c, const QString &table, Right right, const Row *oldRow = nullptr,
                  const Row *newRow = nullptr);

// For the one write whose rule is the caller's own (a user changing their own password): no check
// while it lives.
class Unchecked {
public:
    explicit Unchecked(Connection &c);
    ~Unchecked();
    Unchecked(const Unchecked &) = delete;
    Unchecked &operator=(const Unchecked &) = delete;

private:
    Connection &c_;
    bool was_;
};

// ---- The default connection's session, for the windows ----
bool allowed(Area area, Right right);
// Why a control is off: deniedText without the tail, for a tool tip; empty when allowed.
QString whyNot(Area area, Right right);
// A write of rows of `table`: its area's right, or for the training hours a coach's own (the rows
// are then checked as they are written).
bool mayWrite(const QString &table, Right right);
QString whyNotWrite(const QString &table, Right right);
bool moneyHidden(); // the user lacks 收费 查看
bool currentIsAdministrator();

// The shortest password a user may be given (SysConfig.ini [login] minpassword, default 8, at least 1).
int minimumPasswordLength(const QString &iniPath = QString());
// Refuses a new password shorter than that: the message, or empty.
QString passwordTooShort(const QString &password, const QString &iniPath = QString());

} // namespace permissions
