// The school's checks of the names a vehicle or trainee takes from the registers, and a trainee's
// own details (学员资料): their checks and their optimistic write.
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/idnumber.h"
#include "data/query.h"
#include "data/school.h"
#include <QSqlQuery>

namespace school {

namespace {
// Row of the fixed mapping from a Register to its database names and its wording. The strings are
// UTF-8 literals that pass through u() before use: table and column go into SQL, what and window
// into messages to the user.
struct RegisterTable {
    const char *table;
    const char *column;
    const char *what;   // what the name is
    const char *window; // the window (menu entry) that keeps the register
};
// The switch has no default, so a Register value without a case falls through to the empty strings
// below, and holds() would then build its statement on empty table and column names. A new
// register needs its case here.
RegisterTable registerOf(Register reg)
{
    switch (reg) {
    case Register::Department:
        return {"部门", "名称", "部门", "部门信息操作"};
    case Register::Coach:
        return {"教练", "名称", "教练", "教练信息操作"};
    case Register::Plate:
        return {"车辆", "nj", "车牌", "车辆信息操作"};
    case Register::Grade:
        return {"等级", "名称", "驾照等级", "驾照等级信息操作"};
    }
    return {"", "", "", ""};
}
QString u(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

// Lets the database answer with a single row of 1 or 0. The dialect supplies the existence test,
// including the locking that keeps the rows found until the transaction ends.
bool holds(Connection &c, Register reg, const QString &name)
{
    const RegisterTable r = registerOf(reg);
    const SqlDialect &d = SqlDialect::of(&c);
    // Identifiers cannot be bound as parameters, so the column is quoted into the text, while the
    // name itself is bound as :n.
    const QString where = d.quoteIdentifier(u(r.column)) + QStringLiteral(" = :n");
    QSqlQuery q = conn::run(c, QStringLiteral("select case when %1 then 1 else 0 end").arg(d.lockedExists(u(r.table), where)),
                            {{QStringLiteral("n"), name}});
    const bool found = q.next() && q.value(0).toInt() == 1;
    // Ends the result set before returning, since the caller may go on to run more statements on
    // the same connection.
    q.finish();
    return found;
}

QString notHeld(Register reg, const QString &name)
{
    if (reg == Register::Department)
        return QStringLiteral("部门“%1”不在部门登记中，是否现在增加？").arg(name);
    const RegisterTable r = registerOf(reg);
    // For a plate the thing named and its register differ: 车牌“X”不在车辆登记中. All four texts go into
    // one arg() call, so a typed name containing something like %3 is not itself substituted.
    return QStringLiteral("%1“%2”不在%3登记中，请先在“%4”中登记")
        .arg(u(r.what), name, reg == Register::Plate ? QStringLiteral("车辆") : u(r.what), u(r.window));
}

// Checks in list order and stops at the first failure, so the caller's order decides which name is
// reported. Empty names are skipped as not filled in.
void requireHeld(Connection &c, const std::initializer_list<std::pair<Register, QString>> &names)
{
    for (const auto &[reg, name] : names)
        if (!name.isEmpty() && !holds(c, reg, name)) {
            // The notHeld() text for a department is a question, which a thrown error cannot put
            // to the user, so this one tells where to register it instead.
            if (reg == Register::Department)
                throw DbError(QStringLiteral("部门“%1”不在部门登记中，请先在“部门信息操作”中登记").arg(name));
            throw DbError(notHeld(reg, name));
        }
}

// The birth date is settled first, from its box or else from the ID number, because the enrolment
// check compares against it. Work is done on a copy, so a refusal leaves *stored untouched.
Refusal checkDetails(const Details &typed, const QString &sex, const QDate &today, Details *stored)
{
    Details out = typed;
    const QString notADate = QStringLiteral("：%1 不是存在的日期，请按 yyyy-MM-dd 填写（如 2024-05-08）");
    std::optional<QDate> birth;
    if (!typed.birth.isEmpty()) {
        birth = parseDate(typed.birth);
        if (!birth)
            return {QStringLiteral("出生年月"), notADate.arg(typed.birth)};
        if (*birth > today)
            return {QStringLiteral("出生年月"), QStringLiteral("：%1 还没有到").arg(typed.birth)};
    }
    if (!typed.idNumber.isEmpty()) {
        idnumber::Holder holder;
        const QString why = idnumber::check(typed.idNumber, today, &holder);
        if (!why.isEmpty())
            return {QStringLiteral("身份证号"), why};
        out.idNumber = idnumber::normalised(typed.idNumber);
        const QString inNumber = dateText(holder.birth);
        if (birth && *birth != holder.birth)
            return {QStringLiteral("出生年月"),
                    QStringLiteral("：%1 与身份证号中的出生日期 %2 不符").arg(typed.birth, inNumber)};
        if (!birth) {
            birth = holder.birth;
            out.birth = inNumber;
        }
        const QString sexInNumber = holder.male ? QStringLiteral("男") : QStringLiteral("女");
        // Sex is compared only when an ID number was given; an empty sex is then refused too.
        if (sex != sexInNumber)
            return {QStringLiteral("性别"), QStringLiteral("：%1 与身份证号中的性别（%2）不符").arg(sex, sexInNumber)};
    }
    if (!typed.enrolled.isEmpty()) {
        const std::optional<QDate> enrolled = parseDate(typed.enrolled);
        if (!enrolled)
            return {QStringLiteral("报名日期"), notADate.arg(typed.enrolled)};
        if (*enrolled > today)
            return {QStringLiteral("报名日期"),
                    QStringLiteral("：%1 还没有到，报名日期最晚是今天（%2）").arg(typed.enrolled, dateText(today))};
        // Enrolment on the birth date itself passes, and without a birth date from either source
        // the order is not checked.
        if (birth && *enrolled < *birth)
            return {QStringLiteral("报名日期"), QStringLiteral("：%1 在出生日期 %2 之前").arg(typed.enrolled, dateText(*birth))};
    }
    if (!typed.phone.isEmpty()) {
        const QString why = idnumber::checkPhone(typed.phone);
        if (!why.isEmpty())
            return {QStringLiteral("电话"), why};
    }
    if (stored)
        *stored = out;
    return {};
}

// Tries a conditional update first, and only when that touches no row finds out why: a row that
// differs, a row that is gone, or no row yet.
void writeDetails(Query &q, const QString &number, const Details &asRead, const Details &now)
{
    if (asRead == now)
        return;
    Connection &c = *q.connection();
    const QString table = u(kDetailsTable);
    // Texts, never NULL: an empty box is stored as empty text.
    const auto text = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
    // These five come first because the insert below reuses them. The conditions built for the
    // update may append further values, which resize(5) cuts off again.
    SqlParams values{{QStringLiteral("xh"), number},
                     {QStringLiteral("id"), text(now.idNumber)},
                     {QStringLiteral("en"), text(now.enrolled)},
                     {QStringLiteral("ph"), text(now.phone)},
                     {QStringLiteral("bi"), text(now.birth)}};
    // Written while every value is as read, so that another clerk's correction in between is not
    // lost. An empty value read is an empty text or NULL: a row added by other means may hold NULL.
    QStringList same;
    const std::pair<const char *, QString> read[] = {{"身份证号", asRead.idNumber},
                                                     {"报名日期", asRead.enrolled},
                                                     {"电话", asRead.phone},
                                                     {"出生年月", asRead.birth}};
    for (const auto &[column, value] : read) {
        const QString col = SqlDialect::of(&c).quoteIdentifier(u(column));
        same << (value.isEmpty() ? QStringLiteral("(%1 is null or %1 = '')").arg(col)
                                 : SqlDialect::of(&c).sameValue(u(column), value, QMetaType::fromType<QString>(), values));
    }
    const int written = changelog::rerun(
        q, table,
        QStringLiteral("update 学员资料 set 身份证号 = :id, 报名日期 = :en, 电话 = :ph, 出生年月 = :bi "
                       "where xh = :xh and %1")
            .arg(same.join(QStringLiteral(" and "))),
        values);
    if (written > 0)
        return;
    QSqlQuery n = conn::run(c, QStringLiteral("select count(*) from 学员资料 where xh = :xh"), {{QStringLiteral("xh"), number}});
    const bool stored = n.next() && n.value(0).toInt() > 0;
    n.finish();
    // With a phone read earlier and a count of 0, the row was deleted meanwhile; with a count of
    // 1, some value differs from what was read. Only a count of 0 with nothing read goes on to the
    // insert.
    if (stored || !asRead.isEmpty()) // changed since it was read, or gone
        throw RowConflict(stored ? RowConflict::Kind::Changed : RowConflict::Kind::Deleted);
    // No row yet: the first details of this trainee.
    values.resize(5);
    changelog::rerun(q, table,
                     QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) "
                                    "values(:xh, :id, :en, :ph, :bi)"),
                     values);
}

} // namespace school
