// Roles, users' rights and the checks of the data layer's writes.
#include "data/permissions.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/dayclose.h"
#include "data/feerules.h"
#include "data/fees.h"
#include "data/instalments.h"
#include "data/profile.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/school.h"
#include "data/sysconfig.h"
#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace permissions {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Indexed by the number of the Area, so the order must follow the enum. These names are also what
// the columns 范围 of the role tables store: after a change here, areaNamed() would no longer know
// the stored rows and their rights would be skipped.
const char *const kAreaNames[kAreaCount] = {"登记信息", "教学记录", "本人学员学时", "收费",
                                            "导入",     "用户与权限", "备份与修改记录", "设置"};
const char *const kRightNames[kRightCount] = {"查看", "新增", "修改", "删除"};

const QString kHoursTable = QStringLiteral("学时记录");
const QString kCoachColumn = QStringLiteral("教练");

// What start() found for the user logged in on one connection. A connection without a Session is
// not restricted: allows() and requireWrite() let its work pass.
struct Session {
    Account account;
    Grid grid;
    bool roleMissing = false; // the role named is no longer there: 只读
    // A count and not a flag, because scopes nest: the end of an inner one must not bring the
    // checks back while an outer one is still open.
    int unchecked = 0;        // Unchecked scopes open
};
// Keyed by the connection's address, so an entry must not outlive its connection, or a later one
// at the same address would inherit the rights. start() sees to the removal.
QHash<const Connection *, Session> &sessions()
{
    static QHash<const Connection *, Session> s;
    return s;
}
// The pointer is good only until the next insert into or removal from sessions().
const Session *sessionOf(const Connection &c)
{
    auto it = sessions().constFind(&c);
    return it == sessions().constEnd() ? nullptr : &it.value();
}

// The writes of this module check their own right first and are then written unchecked: a role's
// rights are replaced by a delete and inserts, which is a change (修改) of the role, not a delete.
template <class Work> void asChange(Connection &c, Area area, Right right, Work &&work)
{
    require(c, area, right);
    // Opened after the check and not before: while a scope is open allows() says yes to
    // everything, so require() would refuse nobody.
    Unchecked scope(c);
    changelog::atomically(c, work);
}

// Runs `work` holding the write lock of the users' roles, so that two administrators demoting
// each other at once cannot leave none.
void serialised(Connection &c, const std::function<void()> &work)
{
    // Inside a transaction the work simply joins it. Otherwise kUserRoles is the table named for
    // the lock, as its rows decide how many administrators there are.
    if (conn::inTransaction(c))
        work();
    else
        conn::runSerialised(c, kUserRoles, work);
}

// The writes to the role tables in this module go through here into the change log. Callers read a
// result of 0 as "no row matched": bumpVersion() then refuses, and the pairs of update and insert
// go on to the insert.
int rerun(Connection &c, const QString &table, const QString &sql, const SqlParams &params)
{
    Query q(&c);
    const int n = changelog::rerun(q, table, sql, params);
    q.close();
    return n;
}

Grid readGrid(Connection &c, const QString &role)
{
    // The administrator's rights are not read from the table, so missing or damaged grant rows
    // cannot reduce them.
    if (role == kAdministrator)
        return Grid::all();
    Grid g;
    QSqlQuery q = conn::run(c, QStringLiteral("select 范围, 权限 from 角色权限 where 角色 = :r"), {{QStringLiteral("r"), role}});
    while (q.next()) {
        const auto a = areaNamed(q.value(0).toString());
        const auto r = rightNamed(q.value(1).toString());
        // A stored name this program does not know is passed over. A role without rows gives an
        // empty grid, not an error, which is why effectiveGrid() asks roleExists() first.
        if (a && r)
            g.set(*a, *r, true);
    }
    return g;
}

bool roleExists(Connection &c, const QString &name)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 角色 where 名称 = :n"), {{QStringLiteral("n"), name}});
    return q.next() && q.value(0).toInt() > 0;
}

// The grid as the audit shows it, such as "登记信息:查看/新增；收费:查看". An empty grid gives a text too,
// because recordChange() leaves out a side whose text is empty.
QString gridText(const Grid &g)
{
    QStringList parts;
    for (Area a : areas()) {
        QStringList rights;
        for (int r = 0; r < kRightCount; ++r)
            if (g.allows(a, Right(r)))
                rights << rightName(Right(r));
        if (!rights.isEmpty())
            parts << areaName(a) + QLatin1Char(':') + rights.join(QLatin1Char('/'));
    }
    return parts.isEmpty() ? QStringLiteral("（无）") : parts.join(QStringLiteral("；"));
}

// Replaces the whole set: all old rows go, then one row is written for each allowed cell. It must
// run inside the caller's atomic work, since a failure halfway would leave the role with only part
// of its rights.
void writeGrants(Connection &c, const QString &role, const Grid &grid)
{
    rerun(c, kGrants, QStringLiteral("delete from 角色权限 where 角色 = :r"), {{QStringLiteral("r"), role}});
    for (Area a : areas())
        for (int r = 0; r < kRightCount; ++r)
            if (grid.allows(a, Right(r)))
                rerun(c, kGrants, QStringLiteral("insert into 角色权限(角色, 范围, 权限) values(:r, :a, :p)"),
                      {{QStringLiteral("r"), role}, {QStringLiteral("a"), areaName(a)},
                       {QStringLiteral("p"), rightName(Right(r))}});
}

void requireName(const QString &name)
{
    // Blanks around a name are refused rather than cut off. A name of blanks alone is caught
    // first, so that it gets the message about an empty name.
    if (name.trimmed().isEmpty())
        throw DbError(QStringLiteral("角色名称不能为空"));
    if (name != name.trimmed())
        throw DbError(QStringLiteral("角色名称的前后不能有空格"));
    if (name.size() > 50)
        throw DbError(QStringLiteral("角色名称最多50个字符"));
}

void requireSomeRight(const QString &name, const Grid &grid)
{
    if (!grid.any())
        throw DbError(QStringLiteral("角色“%1”没有勾选任何权限：持有它的用户登录后什么也不能做。请至少勾选一项"
                                     "（只需查看的用户请用“只读”）。").arg(name));
}

// Raises the role's version while it is still `version`: another administrator's change since is refused.
void bumpVersion(Connection &c, const QString &name, int version)
{
    // The comparison and the raise are one statement. When two administrators both loaded version
    // 3, the first save makes it 4 and the second matches no row. Callers run this before they
    // touch grants or names, so a stale change stops before those writes.
    const int n = rerun(c, kRoles, QStringLiteral("update 角色 set 版本 = 版本 + 1 where 名称 = :n and 版本 = :v"),
                        {{QStringLiteral("n"), name}, {QStringLiteral("v"), version}});
    if (n == 0) {
        // No row matched for one of two reasons, and looking for the name tells them apart.
        if (!roleExists(c, name))
            throw DbError(QStringLiteral("角色“%1”已被其他管理员删除，请刷新后重试").arg(name));
        throw DbError(QStringLiteral("角色“%1”已被其他管理员修改，请刷新后重试：这次的修改没有保存").arg(name));
    }
}

int administratorsIn(Connection &c)
{
    // Only users that still exist count.
    QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 用户角色 r join admin a on a.admin = r.用户 where r.角色 = :r"),
                        {{QStringLiteral("r"), kAdministrator}});
    return q.next() ? q.value(0).toInt() : 0;
}

// The closing sentence is left to the callers, which add what was not done: the change of role or
// the removal of the user.
QString lastAdministratorText(const QString &user)
{
    return QStringLiteral("“%1”是最后一位管理员：没有管理员就再也无法分配角色和管理用户。请先让另一位用户成为管理员。").arg(user);
}
} // namespace

QString areaName(Area area) { return text(kAreaNames[int(area)]); }
QString rightName(Right right) { return text(kRightNames[int(right)]); }

// The inverse of areaName(), by exact comparison. An unknown name gives nothing, and the readers
// of stored rows skip such a row.
std::optional<Area> areaNamed(const QString &name)
{
    for (int i = 0; i < kAreaCount; ++i)
        if (name == text(kAreaNames[i]))
            return Area(i);
    return std::nullopt;
}

std::optional<Right> rightNamed(const QString &name)
{
    for (int i = 0; i < kRightCount; ++i)
        if (name == text(kRightNames[i]))
            return Right(i);
    return std::nullopt;
}

QVector<Area> areas()
{
    QVector<Area> list;
    for (int i = 0; i < kAreaCount; ++i)
        list << Area(i);
    return list;
}

bool Grid::any() const
{
    for (const auto &row : cells)
        for (bool b : row)
            if (b)
                return true;
    return false;
}

Grid Grid::all()
{
    Grid g;
    for (auto &row : g.cells)
        row.fill(true);
    return g;
}

// Used twice: tablesExist() requires each of these tables, and areaOfTable() puts them under
// Accounts.
QStringList tableNames() { return {kRoles, kGrants, kUserRoles, kExceptions}; }

// The order counts, as roles() lists the built-in roles by their position here. renameRole() and
// removeRole() refuse these names.
QStringList builtInRoles() { return {kAdministrator, text("前台"), text("财务"), text("教练"), kReadOnly}; }

// Only computes a starting grid and writes nothing. A name that is not built in gets an empty
// grid. 教练 may write through OwnHours alone, which requireWrite() narrows to rows naming the
// user's own coach.
Grid seededGrid(const QString &role)
{
    Grid g;
    const auto set = [&g](Area a, std::initializer_list<Right> rights) {
        for (Right r : rights)
            g.set(a, r, true);
    };
    if (role == kAdministrator)
        return Grid::all();
    if (role == text("前台")) {
        set(Area::Registers, {Right::View, Right::Add, Right::Edit});
        set(Area::Records, {Right::View, Right::Add, Right::Edit});
    } else if (role == text("财务")) {
        set(Area::Fees, {Right::View, Right::Add, Right::Edit, Right::Delete});
        set(Area::Registers, {Right::View});
    } else if (role == text("教练")) {
        set(Area::Registers, {Right::View});
        set(Area::Records, {Right::View});
        set(Area::OwnHours, {Right::View, Right::Add, Right::Edit});
    } else if (role == kReadOnly) {
        set(Area::Registers, {Right::View});
        set(Area::Records, {Right::View});
    }
    return g;
}

// One missing table is enough for false. beforeRemovingUser() then does nothing, and start() opens
// no session.
bool tablesExist(Connection &c)
{
    for (const QString &t : tableNames())
        if (!schema::tableExists(c, t))
            return false;
    return true;
}

// The lists are tried in turn and the first hit decides. A table found in none is Unknown, and
// requireWrite() leaves it to administrators, so a new table needs an entry here before other
// users can write to it.
TableArea areaOfTable(const QString &table)
{
    static const QStringList registers{text("部门"), text("教练"), text("等级"), text("车辆"), text("受训人员信息"),
                                       text(school::kDetailsTable)};
    static const QStringList records{text("考试记录"), kHoursTable, text("车辆年检保险"), QStringLiteral("sskxx"),
                                     QStringLiteral("zs"), QStringLiteral("tab2"), text("条例表"), text("内务信息表"),
                                     text("违章情况表"), text("成绩")};
    static const QStringList settings{text("教学设置"), text("学时要求")};
    // Tables written beside other work, such as the wrong passwords of a login. requireWrite()
    // asks no right for them, or a user with few rights could not leave these records.
    static const QStringList bookkeeping{QStringLiteral("login_failure"), changelog::kTable, changelog::kUndoneTable,
                                         changelog::kBatchTable, changelog::kBatchRangeTable};
    const auto in = [&table](const QStringList &list) { return list.contains(table, Qt::CaseInsensitive); };
    if (in(bookkeeping))
        return {TableArea::Bookkeeping};
    if (in(registers))
        return {TableArea::InArea, Area::Registers};
    if (in(records))
        return {TableArea::InArea, Area::Records};
    if (in(settings))
        return {TableArea::InArea, Area::Settings};
    if (table == QLatin1String("import_profile")) // the import window's saved column choices
        return {TableArea::InArea, Area::Import};
    if (in(fees::tableNames()) || in(feerules::tableNames()) || in(dayclose::tableNames()) || in(fees::standingTables()))
        return {TableArea::InArea, Area::Fees};
    if (in(tableNames()) || table.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0)
        return {TableArea::InArea, Area::Accounts};
    return {TableArea::Unknown};
}

bool isMoneyField(const QString &field)
{
    // Every money column of the schema is called 金额; the fee windows' own sums read so too.
    static const QStringList names{text("金额"), text("余额"), text("欠费"), text("应收"), text("已收"),
                                   text("实收"), text("预收"), text("已付"), text("应付"), text("收费金额")};
    // The ending catches compound names that the list does not hold, such as 实收金额.
    return names.contains(field.trimmed()) || field.trimmed().endsWith(text("金额"));
}

QVector<Role> roles(Connection &c)
{
    // The queries stand in blocks of their own so that each is finished before the next one runs
    // on the same connection; readGrid() below runs one more for each role.
    QVector<Role> list;
    {
        QSqlQuery q = conn::run(c, QStringLiteral("select 名称, 内置, 版本 from 角色 order by 名称"));
        while (q.next())
            list.append({q.value(0).toString(), q.value(1).toInt() != 0, q.value(2).toInt(), {}, {}});
    }
    QHash<QString, QStringList> holders;
    {
        // The join leaves out rows of users who are no longer in admin, so they do not appear as
        // holders.
        QSqlQuery q = conn::run(c, QStringLiteral("select r.用户, r.角色 from 用户角色 r join admin a on a.admin = r.用户 order by r.用户"));
        while (q.next())
            holders[q.value(1).toString()] << q.value(0).toString();
    }
    for (Role &r : list) {
        r.grid = readGrid(c, r.name);
        r.holders = holders.value(r.name);
    }
    const QStringList builtIn = builtInRoles();
    // Built-in roles come first in their fixed order. The others all get 1000 and tie, and the
    // stable sort then keeps them in the order of the query, by name.
    std::stable_sort(list.begin(), list.end(), [&](const Role &a, const Role &b) {
        const int ia = builtIn.indexOf(a.name), ib = builtIn.indexOf(b.name);
        return (ia < 0 ? 1000 : ia) < (ib < 0 ? 1000 : ib);
    });
    return list;
}

std::optional<Role> role(Connection &c, const QString &name)
{
    for (const Role &r : roles(c))
        if (r.name == name)
            return r;
    return std::nullopt;
}

QVector<Account> accounts(Connection &c)
{
    QVector<Account> list;
    // Holds positions and not pointers, since the list may move its elements while it grows.
    QHash<QString, int> at;
    {
        // The left join keeps users without a row in 用户角色; their role and coach read as empty
        // texts.
        QSqlQuery q = conn::run(c, QStringLiteral("select a.admin, r.角色, r.教练 from admin a left join 用户角色 r on r.用户 = a.admin "
                                           "order by a.admin"));
        while (q.next()) {
            at.insert(q.value(0).toString(), int(list.size()));
            list.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), {}});
        }
    }
    QSqlQuery q = conn::run(c, QStringLiteral("select 用户, 范围, 权限, 允许 from 用户例外 order by 用户, 范围, 权限"));
    while (q.next()) {
        const auto i = at.constFind(q.value(0).toString());
        const auto a = areaNamed(q.value(1).toString());
        const auto r = rightNamed(q.value(2).toString());
        // Exceptions of a user no longer in admin, or with an unknown area or right, are dropped.
        if (i != at.constEnd() && a && r)
            list[*i].exceptions.append({*a, *r, q.value(3).toInt() != 0});
    }
    return list;
}

Account account(Connection &c, const QString &user)
{
    for (const Account &a : accounts(c))
        if (a.user == user)
            return a;
    // A user who is not in admin comes back with the name alone, so callers get no error and see
    // neither role, coach nor exceptions.
    return {user, {}, {}, {}};
}

Grid effectiveGrid(Connection &c, const Account &account)
{
    if (account.isAdministrator())
        return Grid::all();
    // A user without a role, or whose role has been deleted, falls back to the rights of 只读
    // instead of to none.
    Grid g = account.hasRole() && roleExists(c, account.role) ? readGrid(c, account.role) : readGrid(c, kReadOnly);
    // Applied last, so an exception wins over the role both ways: it can add a right and take one
    // away. start() follows the same order for the session, so a change of this rule belongs in
    // both.
    for (const Exception &e : account.exceptions)
        g.set(e.area, e.right, e.grant);
    return g;
}

QVector<Exception> grantsBeyondRole(Connection &c, const Account &account)
{
    QVector<Exception> beyond;
    const Grid base = account.hasRole() ? readGrid(c, account.role) : readGrid(c, kReadOnly);
    // Only exceptions that really add something are listed. A grant the role already holds is left
    // out, and so is a ban. For an administrator the base is the full grid and the result is
    // empty.
    for (const Exception &e : account.exceptions)
        if (e.grant && !base.allows(e.area, e.right))
            beyond << e;
    return beyond;
}

int administratorCount(Connection &c) { return administratorsIn(c); }

void addRole(Connection &c, const QString &name, const Grid &grid)
{
    requireName(name);
    requireSomeRight(name, grid);
    asChange(c, Area::Accounts, Right::Add, [&] {
        // Looked up inside the atomic work, together with the insert that depends on it.
        if (roleExists(c, name))
            throw DbError(QStringLiteral("角色“%1”已经存在").arg(name));
        rerun(c, kRoles, QStringLiteral("insert into 角色(名称, 内置, 版本) values(:n, 0, 1)"), {{QStringLiteral("n"), name}});
        writeGrants(c, name, grid);
        recordChange(c, {QStringLiteral("角色新增"), name, QString(), gridText(grid)});
    });
}

void saveRole(Connection &c, const QString &name, const Grid &grid, int version)
{
    // Saved grants would have no effect for this role anyway, because readGrid() gives it the full
    // grid without reading them.
    if (name == kAdministrator)
        throw DbError(QStringLiteral("“管理员”拥有全部权限，不能减少或修改"));
    requireSomeRight(name, grid);
    asChange(c, Area::Accounts, Right::Edit, [&] {
        // Read before writeGrants() deletes the old rows, as the audit entry needs them.
        const Grid before = readGrid(c, name);
        bumpVersion(c, name, version);
        writeGrants(c, name, grid);
        recordChange(c, {QStringLiteral("角色修改"), name, gridText(before), gridText(grid)});
    });
}

void renameRole(Connection &c, const QString &name, const QString &newName, int version)
{
    // The code itself compares with built-in names, for example to recognise an administrator or
    // to fall back to 只读, so these names must stay as they are.
    if (builtInRoles().contains(name))
        throw DbError(QStringLiteral("“%1”是内置角色，不能改名").arg(name));
    requireName(newName);
    // An unchanged name ends here, before the right is checked and without raising the version.
    if (newName == name)
        return;
    asChange(c, Area::Accounts, Right::Edit, [&] {
        if (roleExists(c, newName))
            throw DbError(QStringLiteral("角色“%1”已经存在").arg(newName));
        // Comes before the renaming, since it finds the role by its old name.
        bumpVersion(c, name, version);
        // The name is the key that ties the three tables together, so all three change in one
        // piece of work. If 用户角色 kept the old name, its holders would be treated as 只读 at their
        // next login.
        const SqlParams p{{QStringLiteral("o"), name}, {QStringLiteral("n"), newName}};
        rerun(c, kRoles, QStringLiteral("update 角色 set 名称 = :n where 名称 = :o"), p);
        rerun(c, kGrants, QStringLiteral("update 角色权限 set 角色 = :n where 角色 = :o"), p);
        rerun(c, kUserRoles, QStringLiteral("update 用户角色 set 角色 = :n where 角色 = :o"), p);
        recordChange(c, {QStringLiteral("角色改名"), name, name, newName});
    });
}

void removeRole(Connection &c, const QString &name, int version)
{
    if (builtInRoles().contains(name))
        throw DbError(QStringLiteral("“%1”是内置角色，不能删除").arg(name));
    asChange(c, Area::Accounts, Right::Delete, [&] {
        bumpVersion(c, name, version);
        QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 用户角色 where 角色 = :r"), {{QStringLiteral("r"), name}});
        const int held = q.next() ? q.value(0).toInt() : 0;
        // Releases the select before the deletes run on the same connection.
        q.finish();
        if (held > 0)
            throw DbError(QStringLiteral("角色“%1”还有 %2 位用户在用：请先给他们分配别的角色，再删除").arg(name).arg(held));
        // The last chance to read the grants for the audit entry, as the next statement deletes
        // them.
        const Grid before = readGrid(c, name);
        rerun(c, kGrants, QStringLiteral("delete from 角色权限 where 角色 = :r"), {{QStringLiteral("r"), name}});
        rerun(c, kRoles, QStringLiteral("delete from 角色 where 名称 = :r"), {{QStringLiteral("r"), name}});
        recordChange(c, {QStringLiteral("角色删除"), name, gridText(before), QString()});
    });
}

void assignRole(Connection &c, const QString &user, const QString &roleName)
{
    require(c, Area::Accounts, Right::Edit);
    Unchecked scope(c);
    // The count of administrators and the update that relies on it need the same lock. When A and
    // B, the only two administrators, demote each other at once, the second change waits, then
    // counts one administrator and is refused.
    serialised(c, [&] {
        if (!roleExists(c, roleName))
            throw DbError(QStringLiteral("没有角色“%1”").arg(roleName));
        const Account before = account(c, user);
        // Nothing to write or record. It also lets the last administrator be given the
        // administrator's role again without meeting the refusal below.
        if (before.role == roleName)
            return;
        if (before.isAdministrator() && administratorsIn(c) <= 1)
            throw DbError(lastAdministratorText(user) + QStringLiteral("角色没有改变。"));
        // An administrator has no exceptions, as setException() also insists. Rows left behind
        // would come back into force when the user is given another role later.
        if (roleName == kAdministrator && !before.exceptions.isEmpty())
            rerun(c, kExceptions, QStringLiteral("delete from 用户例外 where 用户 = :u"), {{QStringLiteral("u"), user}});
        const SqlParams p{{QStringLiteral("u"), user}, {QStringLiteral("r"), roleName}};
        // The row may not exist yet, so the insert follows when the update meets none. Updating in
        // place also keeps the user's 教练, which is stored in the same row.
        if (rerun(c, kUserRoles, QStringLiteral("update 用户角色 set 角色 = :r where 用户 = :u"), p) == 0)
            rerun(c, kUserRoles, QStringLiteral("insert into 用户角色(用户, 角色) values(:u, :r)"), p);
        recordChange(c, {QStringLiteral("分配角色"), user, before.role, roleName});
    });
}

void setCoach(Connection &c, const QString &user, const QString &coach)
{
    asChange(c, Area::Accounts, Right::Edit, [&] {
        // An empty name ends the link and needs no look-up; it is stored as null below.
        if (!coach.isEmpty()) {
            QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 教练 where 名称 = :n"), {{QStringLiteral("n"), coach}});
            if (!q.next() || q.value(0).toInt() == 0)
                throw DbError(QStringLiteral("教练“%1”不在教练登记中").arg(coach));
        }
        const Account before = account(c, user);
        const SqlParams p{{QStringLiteral("u"), user}, {QStringLiteral("c"), coach.isEmpty() ? QVariant() : QVariant(coach)}};
        // A row inserted here has no role yet, so the user still counts as 只读 until assignRole()
        // fills it in.
        if (rerun(c, kUserRoles, QStringLiteral("update 用户角色 set 教练 = :c where 用户 = :u"), p) == 0)
            rerun(c, kUserRoles, QStringLiteral("insert into 用户角色(用户, 教练) values(:u, :c)"), p);
        recordChange(c, {QStringLiteral("关联教练"), user, before.coach, coach});
    });
}

// The grant has three states: true allows the cell, false forbids it, and no value removes the
// exception so that the role decides again.
void setException(Connection &c, const QString &user, Area area, Right right, std::optional<bool> grant)
{
    asChange(c, Area::Accounts, Right::Edit, [&] {
        const Account a = account(c, user);
        // Only setting is refused. Removing an exception stays possible for an administrator, so
        // leftover rows can be cleared.
        if (a.isAdministrator() && grant)
            throw DbError(QStringLiteral("“%1”是管理员，拥有全部权限：不能为管理员设置例外").arg(user));
        const SqlParams key{{QStringLiteral("u"), user}, {QStringLiteral("a"), areaName(area)}, {QStringLiteral("p"), rightName(right)}};
        // Deleting first leaves one row at most for this user and cell, whether or not there was
        // an exception before.
        rerun(c, kExceptions, QStringLiteral("delete from 用户例外 where 用户 = :u and 范围 = :a and 权限 = :p"), key);
        if (grant)
            rerun(c, kExceptions, QStringLiteral("insert into 用户例外(用户, 范围, 权限, 允许) values(:u, :a, :p, :g)"),
                  key + SqlParams{{QStringLiteral("g"), *grant ? 1 : 0}});
        // Reads for example "收费:查看 允许", with 禁止 for a ban and 取消 for a removal.
        const QString cell = areaName(area) + QLatin1Char(':') + rightName(right);
        recordChange(c, {QStringLiteral("例外"), user, QString(),
                         cell + (grant ? (*grant ? QStringLiteral(" 允许") : QStringLiteral(" 禁止")) : QStringLiteral(" 取消"))});
    });
}

// Asks for no right, because it also serves adoptExistingUsers(), when there may be no
// administrator yet who could grant one. Whoever calls it has to decide whether the user may have
// the role.
void makeAdministrator(Connection &c, const QString &user)
{
    Unchecked scope(c);
    const SqlParams p{{QStringLiteral("u"), user}, {QStringLiteral("r"), kAdministrator}};
    if (rerun(c, kUserRoles, QStringLiteral("update 用户角色 set 角色 = :r where 用户 = :u"), p) == 0)
        rerun(c, kUserRoles, QStringLiteral("insert into 用户角色(用户, 角色) values(:u, :r)"), p);
}

QStringList adoptExistingUsers(Connection &c)
{
    QStringList made;
    {
        // Only users with no row at all in 用户角色 are taken. One whose row holds just a coach is
        // left alone, and a second run does not take the same users again.
        QSqlQuery q = conn::run(c, QStringLiteral("select a.admin from admin a where not exists "
                                           "(select 1 from 用户角色 r where r.用户 = a.admin) order by a.admin"));
        while (q.next())
            made << q.value(0).toString();
    }
    changelog::atomically(c, [&] {
        for (const QString &user : made)
            makeAdministrator(c, user);
    });
    return made;
}

// Has to run while the user is still in admin: account() and the count of administrators both read
// that table, and afterwards the last administrator would look like a user without a role.
void beforeRemovingUser(Connection &c, const QString &user)
{
    if (!tablesExist(c))
        return;
    Unchecked scope(c);
    if (account(c, user).isAdministrator() && administratorsIn(c) <= 1)
        throw DbError(lastAdministratorText(user) + QStringLiteral("用户没有删除。"));
    const SqlParams p{{QStringLiteral("u"), user}};
    rerun(c, kExceptions, QStringLiteral("delete from 用户例外 where 用户 = :u"), p);
    rerun(c, kUserRoles, QStringLiteral("delete from 用户角色 where 用户 = :u"), p);
}

void recordChange(Connection &c, const Change &change)
{
    // Beside the rows of the role tables (in the change log each with its old and new values), one
    // entry of the audit that says the change in the administrator's words.
    const bool ofRole = change.what.startsWith(kRoles);
    // The wording of the change picks the table and its key. "角色新增" starts with the role table's
    // name and is filed there by 名称; "例外" goes to the exceptions and "分配角色" to the users' roles,
    // both by 用户. A new kind of change must be worded to fit.
    changelog::PermissionChange entry{ofRole ? kRoles : change.what == QStringLiteral("例外") ? kExceptions : kUserRoles,
                                      {{ofRole ? QStringLiteral("名称") : QStringLiteral("用户"), change.subject}}, {}, {}};
    // An empty side is left out, so a new role has no old value and a deleted one no new value.
    if (!change.before.isEmpty())
        entry.before = {{change.what, change.before}};
    if (!change.after.isEmpty())
        entry.after = {{change.what, change.after}};
    changelog::recordPermissionChange(c, entry);
}

bool start(Connection &c, const QString &user)
{
    // The former session goes first, so that its rights do not remain when this start fails or
    // finds no tables.
    stop(c);
    Session s;
    s.account.user = user;
    // One statement at the login: the user's row ('r'), whether the role still exists ('x'), the
    // grants of the role that counts (只读's when there is none or it is gone: 'g') and the
    // exceptions ('e'). The catalogue is asked only when it fails: a database without the tables.
    bool roleFound = false;
    Grid grants;
    try {
        QSqlQuery q = conn::run(c, QStringLiteral(
                "select 'r', 角色, 教练, cast(null as integer) from 用户角色 where 用户 = :u "
                "union all select 'x', 名称, null, cast(null as integer) from 角色 where 名称 = (select 角色 from 用户角色 where 用户 = :u) "
                "union all select 'g', 范围, 权限, cast(null as integer) from 角色权限 where 角色 = coalesce((select r.角色 from 用户角色 r "
                "join 角色 k on k.名称 = r.角色 where r.用户 = :u), :ro) "
                "union all select 'e', 范围, 权限, 允许 from 用户例外 where 用户 = :u"),
            {{QStringLiteral("u"), user}, {QStringLiteral("ro"), kReadOnly}});
        // The parts of a union may arrive in any order, so the loop only collects. Whether the
        // role exists and how exceptions change the grid is settled after the last row.
        while (q.next()) {
            const QString kind = q.value(0).toString();
            if (kind == QLatin1String("r")) {
                s.account.role = q.value(1).toString();
                s.account.coach = q.value(2).toString();
            } else if (kind == QLatin1String("x")) {
                roleFound = true;
            } else {
                // Grants and exceptions share this branch, as both carry 范围 and 权限 in the same two
                // columns.
                const auto a = areaNamed(q.value(1).toString());
                const auto r = rightNamed(q.value(2).toString());
                if (!a || !r)
                    continue;
                if (kind == QLatin1String("g"))
                    grants.set(*a, *r, true);
                else
                    s.account.exceptions.append({*a, *r, q.value(3).toInt() != 0});
            }
        }
    } catch (const DbError &) {
        // Missing tables mean that this database has no rights set up: the result is false and no
        // session is opened. With the tables in place the error is a real one and goes on to the
        // caller.
        if (!tablesExist(c))
            return false;
        throw;
    }
    s.roleMissing = s.account.hasRole() && !roleFound;
    // The name alone is not enough: when the administrator's role is gone from 角色, the user gets
    // the grants of 只读 that the query returned instead.
    if (s.account.isAdministrator() && !s.roleMissing) {
        s.grid = Grid::all();
    } else {
        s.grid = grants;
        for (const Exception &e : s.account.exceptions)
            s.grid.set(e.area, e.right, e.grant);
    }
    sessions().insert(&c, s);
    // Once per connection: a session outlives no connection.
    if (!conn::asObject(c).property("jxPermissionsWatched").toBool()) {
        // The mark keeps later logins on the same connection from connecting the handler again.
        conn::asObject(c).setProperty("jxPermissionsWatched", true);
        // The lambda holds the address only as a key. The connection is being destroyed when it
        // runs, so it must not be used through this pointer.
        QObject::connect(&conn::asObject(c), &QObject::destroyed, [p = &c] { sessions().remove(p); });
    }
    return true;
}

void stop(Connection &c) { sessions().remove(&c); }

bool active(const Connection &c) { return sessionOf(c) != nullptr; }

QString sessionUser(const Connection &c)
{
    const Session *s = sessionOf(c);
    return s ? s->account.user : QString();
}

QString sessionRoleText(const Connection &c)
{
    const Session *s = sessionOf(c);
    if (!s)
        return QString();
    if (!s->account.hasRole())
        return QStringLiteral("未分配角色，按只读处理");
    if (s->roleMissing)
        return QStringLiteral("角色“%1”已不存在，按只读处理").arg(s->account.role);
    return s->account.role;
}

// Answers from the grid that start() built. Later changes to roles or exceptions do not reach a
// running session; they count from the user's next start().
bool allows(const Connection &c, Area area, Right right)
{
    const Session *s = sessionOf(c);
    return !s || s->unchecked > 0 || s->grid.allows(area, right);
}

// Unlike allows(), this does not change while an Unchecked scope is open.
bool isAdministrator(const Connection &c)
{
    const Session *s = sessionOf(c);
    return !s || s->account.isAdministrator();
}

QString deniedText(const Connection &c, Area area, Right right)
{
    return QStringLiteral("用户“%1”（%2）没有“%3”的“%4”权限，操作没有执行。")
        .arg(sessionUser(c), sessionRoleText(c), areaName(area), rightName(right));
}

void require(Connection &c, Area area, Right right)
{
    if (!allows(c, area, right))
        throw Denied(deniedText(c, area, right), area, right);
}

// An insert has no oldRow and a delete no newRow; an update is judged by both.
void requireWrite(Connection &c, const QString &table, Right right, const Row *oldRow, const Row *newRow)
{
    const Session *s = sessionOf(c);
    if (!s || s->unchecked > 0)
        return;
    const TableArea where = areaOfTable(table);
    if (where.kind == TableArea::Bookkeeping)
        return;
    if (where.kind == TableArea::Unknown) {
        // No grid cell covers such a table, so the role decides. The exception names Accounts
        // because it has to carry some area.
        if (s->account.isAdministrator())
            return;
        throw Denied(QStringLiteral("表“%1”不在任何权限范围内，只有管理员可以修改，操作没有执行。").arg(table),
                     Area::Accounts, right);
    }
    // A money column of another area's table (a licence grade's price) is 收费's too.
    const auto requireMoney = [&] {
        // For a fee table the caller's check of the area has already asked for 收费. A delete brings
        // no new values, so it sets no amount.
        if (where.area == Area::Fees || !newRow)
            return;
        for (const auto &[column, value] : *newRow) {
            if (!isMoneyField(column))
                continue;
            // Without an old value, any amount that is not null counts as set. With one, the texts
            // are compared, so saving a row with its price untouched needs no right to 收费.
            bool changed = !value.isNull();
            if (oldRow)
                for (const auto &[before, was] : *oldRow)
                    if (before == column)
                        changed = was.toString() != value.toString();
            // Raising a grade's price from 3000 to 3200 thus needs 修改 in 收费 on top of 修改 in 登记信息.
            const Right money = oldRow ? Right::Edit : Right::Add;
            if (changed && !s->grid.allows(Area::Fees, money))
                throw Denied(deniedText(c, Area::Fees, money), Area::Fees, money);
        }
    };
    if (s->grid.allows(where.area, right)) {
        requireMoney();
        return;
    }
    // A coach's own sessions: every row the write touches names the user's coach.
    if (table == kHoursTable && s->grid.allows(Area::OwnHours, right) && !s->account.coach.isEmpty()
        && (oldRow || newRow)) {
        // A row that does not name the column gives nothing, which never equals the user's coach,
        // so such a write is refused.
        const auto coachOf = [](const Row *row) -> std::optional<QString> {
            for (const auto &[column, value] : *row)
                if (column == kCoachColumn)
                    return value.toString();
            return std::nullopt;
        };
        bool own = true;
        // Both rows must match. The old one keeps a coach from taking over another's session, the
        // new one from handing a session to someone else.
        for (const Row *row : {oldRow, newRow})
            if (row && coachOf(row) != std::optional<QString>(s->account.coach))
                own = false;
        if (own)
            return;
        throw Denied(QStringLiteral("用户“%1”（%2）只能%3自己学员的学时（教练“%4”），这一行不是，操作没有执行。")
                         .arg(s->account.user, sessionRoleText(c), rightName(right), s->account.coach),
                     Area::OwnHours, right);
    }
    throw Denied(deniedText(c, where.area, right), where.area, right);
}

// was_ remembers whether there was a session to count in. A session that starts while the scope is
// open was not counted, so its count must not be lowered at the end.
Unchecked::Unchecked(Connection &c) : c_(c), was_(sessions().contains(&c))
{
    if (was_)
        ++sessions()[&c].unchecked;
}

Unchecked::~Unchecked()
{
    // The session may have been stopped in the meantime. Using the index operator without this
    // test would create an empty one, whose grid comes from no login.
    if (was_ && sessions().contains(&c_))
        --sessions()[&c_].unchecked;
}

namespace {
const Connection *defaultConnection() { return conn::defaultConnection(); }
} // namespace

// The form without a connection, for callers that use the default one. When there is none yet,
// nothing is refused.
bool allowed(Area area, Right right)
{
    const Connection *c = defaultConnection();
    return !c || allows(*c, area, right);
}

// An empty text means that the right is there, so the result can serve as both the test and the
// explanation.
QString whyNot(Area area, Right right)
{
    const Connection *c = defaultConnection();
    if (!c || allows(*c, area, right))
        return QString();
    return QStringLiteral("当前用户“%1”（%2）没有“%3”的“%4”权限").arg(sessionUser(*c), sessionRoleText(*c), areaName(area),
                                                                 rightName(right));
}

// Judges by the table alone, as no row is known yet. A coach gets a yes for 学时记录 here, while
// requireWrite() can still refuse the single row, or an amount in it.
bool mayWrite(const QString &table, Right right)
{
    const Connection *c = defaultConnection();
    const Session *s = c ? sessionOf(*c) : nullptr;
    if (!s || s->unchecked > 0)
        return true;
    const TableArea where = areaOfTable(table);
    switch (where.kind) {
    case TableArea::Bookkeeping:
        return true;
    case TableArea::Unknown:
        return s->account.isAdministrator();
    case TableArea::InArea:
        break;
    }
    return s->grid.allows(where.area, right)
           || (table == kHoursTable && s->grid.allows(Area::OwnHours, right) && !s->account.coach.isEmpty());
}

// Tables without an area need their own words, because whyNot() can only name a cell of the grid.
QString whyNotWrite(const QString &table, Right right)
{
    if (mayWrite(table, right))
        return QString();
    const TableArea where = areaOfTable(table);
    if (where.kind == TableArea::Unknown)
        return QStringLiteral("表“%1”只有管理员可以修改").arg(table);
    return whyNot(where.area, right);
}

bool moneyHidden() { return !allowed(Area::Fees, Right::View); }

bool currentIsAdministrator()
{
    const Connection *c = defaultConnection();
    return !c || isAdministrator(*c);
}

int minimumPasswordLength(const QString &iniPath)
{
    bool ok = false;
    const int n = readProfileString(iniPath.isEmpty() ? SysConfigPath() : iniPath, QStringLiteral("login"),
                                    QStringLiteral("minpassword"), QString())
                      .trimmed()
                      .toInt(&ok);
    // A missing entry, a text that is no number, and a number below 1 all give 8: "6" gives 6, "0"
    // gives 8.
    return ok && n >= 1 ? n : 8;
}

QString passwordTooShort(const QString &password, const QString &iniPath)
{
    const int n = minimumPasswordLength(iniPath);
    // A password of exactly the minimum length passes, and the empty text says so. The size counts
    // UTF-16 units, so a character outside the basic plane counts as two.
    if (password.size() >= n)
        return QString();
    return QStringLiteral("新密码至少要%1个字符").arg(n);
}

} // namespace permissions
