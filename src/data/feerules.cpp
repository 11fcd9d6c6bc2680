// The fee rules that follow the training, and their settings.
#include "data/feerules.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/fees.h"
#include "data/permissions.h"
#include "data/school.h"
#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace feerules {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kSettings = QString::fromUtf8("收费设置");
const QString kCauses = QString::fromUtf8(kCausesTable);
const char *const kRetakes = "补考收费";
const char *const kLimit = "单笔金额上限";
// The position is the number of subjects passed, 0 to 3, and is also the index into
// Rules::refundPercent; reordering the names would swap the percentages.
const char *const kRefundNames[] = {"未过科目一退费比例", "已过科目一退费比例", "已过科目二退费比例", "已过科目三退费比例"};
// The largest limit a school may set: what a receipt's capitals are written for, in whole yuan.
constexpr qint64 kMaxLimitYuan = money::kMaxFen / 100;

enum class Cause { Package, Retake, ExtraHours };
// These texts are stored in the 依据 column and compared in later queries. Changing one would cut
// off the rows already written: a retake would be charged again, and extra minutes already charged
// would count as due.
QString causeText(Cause cause)
{
    switch (cause) {
    case Cause::Package: return text("套餐");
    case Cause::Retake: return text("补考");
    case Cause::ExtraHours: break;
    }
    return text("超学时");
}

// A whole number written in digits only ("5", not "5.0", "+5" or "五").
std::optional<qint64> wholeNumber(const QString &value)
{
    // Eleven digits at most, so the conversion cannot overflow 64 bits.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,11}$"));
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    return value.toLongLong();
}

// Records that ledger line `line` of trainee `number` was charged for `cause` (logged).
void recordCause(Connection &c, qint64 line, const QString &number, Cause cause, qint64 record, int minutes)
{
    // Runs in the caller's transaction, so the charge and its cause are written or rolled back
    // together. A record number of 0 is stored as NULL, for causes that have no single record
    // behind them.
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).insertReturning(kCauses, {text("账目"), text("学号"), text("依据"), text("记录"), text("分钟")},
                                                {QStringLiteral(":l"), QStringLiteral(":x"), QStringLiteral(":c"),
                                                 QStringLiteral(":r"), QStringLiteral(":m")}),
                        {{QStringLiteral("l"), line},
                         {QStringLiteral("x"), number},
                         {QStringLiteral("c"), causeText(cause)},
                         {QStringLiteral("r"), record > 0 ? QVariant(record) : QVariant()},
                         {QStringLiteral("m"), minutes}});
    // The insert returns the row it wrote, and the change log takes its values from that row;
    // without one there is nothing to log and the transaction must fail.
    if (!q.next())
        throw DbError(QStringLiteral("收费依据没有写入"));
    changelog::write(c, {{kCauses, changelog::kInsert, std::nullopt, changelog::valuesOf(q)}});
}

// Charges one line in the caller's transaction; a refusal becomes an error that rolls it back.
qint64 chargeLine(Connection &c, const QString &number, const QString &item, Fen amount, const QString &note,
                  const QString &collector)
{
    // The amount is passed as text, as a clerk would type it, so it goes through the checks of an
    // ordinary charge.
    const fees::Posted p = fees::chargeInTransaction(c, {number, item, money::format(amount), {}, note}, collector);
    if (p.refusal)
        throw DbError(QStringLiteral("%1：%2").arg(item, p.refusal.message()));
    return p.id;
}

std::optional<school::Trainee> traineeOf(Connection &c, const QString &number) { return school::findTrainee(c, number); }
} // namespace

QStringList tableNames() { return {text("课程套餐"), kSettings, kCauses}; }

// ---- Settings ----

Rules readRules(Connection &c)
{
    // Starts from the defaults and replaces only what is valid: a value that is not a whole
    // number, is out of range or has an unknown name leaves the default in place, and no error is
    // raised.
    Rules r;
    // A database the upgrade has not reached yet keeps the defaults.
    if (conn::tableColumns(c, kSettings).isEmpty())
        return r;
    QSqlQuery q = conn::run(c, QStringLiteral("select 名称, 值 from 收费设置"));
    QHash<QString, qint64> values;
    while (q.next())
        if (const auto v = wholeNumber(q.value(1).toString().trimmed()))
            values.insert(q.value(0).toString(), *v);
    q.finish();
    for (const SettingRange &range : settingRanges()) {
        const auto it = values.constFind(range.name);
        if (it == values.constEnd() || *it < range.min || *it > range.max)
            continue;
        // The switch is stored as 0 or 1. The limit is stored in yuan and kept in fen, so 5000
        // becomes 500000.
        if (range.name == text(kRetakes))
            r.chargeRetakes = *it != 0;
        else if (range.name == text(kLimit))
            r.amountLimit = Fen(*it) * 100;
        for (int i = 0; i < 4; ++i)
            if (range.name == text(kRefundNames[i]))
                r.refundPercent[size_t(i)] = int(*it);
    }
    return r;
}

Fen amountLimit(Connection &c) { return readRules(c).amountLimit; }

// The one list of names and bounds: checkSetting refuses by it on entry and readRules filters by
// it on reading. A new setting needs an entry here and a branch in readRules.
QVector<SettingRange> settingRanges()
{
    QVector<SettingRange> ranges{{text(kRetakes), 0, 1}, {text(kLimit), 1, kMaxLimitYuan}};
    for (const char *name : kRefundNames)
        ranges.append({text(name), 0, 100});
    return ranges;
}

// An empty refusal means the value is accepted. Blanks around the value are ignored, as they are
// in readRules.
Refusal checkSetting(const QString &name, const QString &value)
{
    for (const SettingRange &range : settingRanges()) {
        if (range.name != name)
            continue;
        const auto v = wholeNumber(value.trimmed());
        if (!v || *v < range.min || *v > range.max)
            return {text("值"), QStringLiteral("须是 %1 到 %2 之间的整数（%3），“%4”不行")
                                     .arg(range.min).arg(range.max).arg(name, value)};
        return {};
    }
    return {text("名称"), QStringLiteral("不是收费设置的一项：%1").arg(name)};
}

// ---- Items and packages ----

Fen itemAmount(Connection &c, const QString &name, const QString &grade)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select 等级, 金额 from 收费项目 where 名称 = :n and (等级 = :g or 等级 = '')"),
                        {{QStringLiteral("n"), name}, {QStringLiteral("g"), grade}});
    // -1 means no price, which differs from a price of 0. The grade's own price wins even at 0, so
    // with 200 for all grades and 0 for one, that grade gets 0. If neither row exists the result
    // is -1.
    Fen own = -1, every = -1;
    while (q.next())
        (q.value(0).toString().isEmpty() ? every : own) = q.value(1).toLongLong();
    return own >= 0 ? own : every;
}

QVector<PackageItem> package(Connection &c, const QString &grade)
{
    QStringList names;
    {
        // The inner block ends this query before itemAmount runs its own on the same connection.
        QSqlQuery q = conn::run(c, QStringLiteral("select 项目 from 课程套餐 where 等级 = :g order by 项目"), {{QStringLiteral("g"), grade}});
        while (q.next())
            names << q.value(0).toString();
    }
    QVector<PackageItem> items;
    for (const QString &name : std::as_const(names)) {
        const Fen amount = itemAmount(c, name, grade);
        // An item without a price, or priced at 0, is left out, so no empty line reaches the
        // ledger.
        if (amount > 0)
            items.append({name, amount});
    }
    return items;
}

// The amount is handed back through fen only when every check has passed; after a refusal the
// caller's variable is unchanged.
Refusal checkItem(Connection &c, const QString &name, const QString &grade, const QString &amount, Fen *fen)
{
    const QString n = name.trimmed(), g = grade.trimmed();
    if (n.isEmpty())
        return {text("名称"), text("不能为空")};
    if (n.size() > 50)
        return {text("名称"), text("最多 50 个字")};
    if (!g.isEmpty() && !school::holds(c, school::Register::Grade, g))
        return {text("等级"), QStringLiteral("：驾照等级中没有“%1”（留空表示所有等级）").arg(g)};
    money::Limits limits;
    // Zero is allowed, as it lets one grade's price override the price for all grades.
    limits.zero = true;
    limits.max = amountLimit(c);
    QString why;
    const auto parsed = money::parse(amount, limits, &why);
    if (!parsed)
        return {text("金额"), why};
    *fen = *parsed;
    return {};
}

Refusal checkPackageRow(Connection &c, const QString &grade, const QString &item)
{
    const QString g = grade.trimmed(), i = item.trimmed();
    if (g.isEmpty())
        return {text("等级"), text("不能为空")};
    if (!school::holds(c, school::Register::Grade, g))
        return {text("等级"), QStringLiteral("：驾照等级中没有“%1”").arg(g)};
    if (i.isEmpty())
        return {text("项目"), text("不能为空")};
    // Only a missing price is refused; an item at 0 may be listed, though package() passes over it
    // until it costs something.
    if (itemAmount(c, i, g) < 0)
        return {text("项目"), QStringLiteral("：收费项目中没有%1或所有等级的“%2”").arg(g, i)};
    return {};
}

// ---- Charges that follow the training ----

QString clerk(const Connection &)
{
    // The login's own record: the change log's author is empty while the log is not kept.
    return dm ? dm->userName : QString();
}

// Must run inside the caller's transaction: chargeLine throws on a refusal, and the rollback then
// takes the enrolment and the earlier lines with it. Each line is marked as Package, which is how
// proposeWithdrawal later finds what was paid for the course.
void chargePackage(Connection &c, const QString &number, const QString &grade, const QString &collector)
{
    // A charge that follows the training is part of the record that causes it (a trainee enrolled,
    // an exam failed, a session beyond the hours), whose right was checked as it was written.
    permissions::Unchecked consequence(c);
    for (const PackageItem &item : package(c, grade)) {
        const qint64 id = chargeLine(c, number, item.name, item.amount, QStringLiteral("%1课程套餐").arg(grade), collector);
        recordCause(c, id, number, Cause::Package, 0, 0);
    }
}

// Returns the amount charged, or 0 when there is nothing to charge: the rule is off, the subject
// is outside 1 to 4, the attempt was charged before, the trainee is unknown or no price is set.
// Needs the caller's transaction.
Fen chargeRetake(Connection &c, qint64 examId, const QString &number, int subject, const QString &collector)
{
    // A charge that follows the training is part of the record that causes it (a trainee enrolled,
    // an exam failed, a session beyond the hours), whose right was checked as it was written.
    permissions::Unchecked consequence(c);
    if (subject < 1 || subject > 4 || !readRules(c).chargeRetakes)
        return 0;
    {
        // Once per attempt: a voided 补考费 was voided on purpose and is not charged again.
        QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 收费依据 where 依据 = :c and 记录 = :r"),
                            {{QStringLiteral("c"), causeText(Cause::Retake)}, {QStringLiteral("r"), examId}});
        if (q.next() && q.value(0).toInt() > 0)
            return 0;
    }
    const auto trainee = traineeOf(c, number);
    if (!trainee)
        return 0;
    // The subject's own item comes first. If its price is missing or 0, the general 补考费 is tried.
    QString item = school::subjectText(subject) + text("补考费");
    Fen amount = itemAmount(c, item, trainee->grade);
    if (amount <= 0) {
        item = text("补考费");
        amount = itemAmount(c, item, trainee->grade);
    }
    if (amount <= 0)
        return 0;
    const qint64 id = chargeLine(c, number, item, amount, QStringLiteral("%1补考").arg(school::subjectText(subject)), collector);
    // The exam's number is stored with the cause; the count above finds it when the same attempt
    // comes by again.
    recordCause(c, id, number, Cause::Retake, examId, 0);
    return amount;
}

// Each stage is measured alone, so a surplus in one does not make up for a shortage in another.
// Counted time is in minutes, required time in hours: 130 minutes against 2 hours gives 10. A
// negative requirement leaves the stage out, and index 0 is not used.
int extraMinutes(const std::array<int, 5> &counted, const std::array<int, 5> &required)
{
    int extra = 0;
    for (size_t stage = 1; stage <= 4; ++stage)
        if (required.at(stage) >= 0)
            extra += std::max(0, counted.at(stage) - required.at(stage) * 60);
    return extra;
}

Fen extraHoursCost(int minutes, Fen perHour)
{
    if (minutes <= 0 || perHour <= 0)
        return 0;
    // Adding 30 before dividing by 60 rounds to the nearest fen, halves upwards: 1 minute at 90
    // fen an hour is 1.5 fen, and (90 + 30) / 60 gives 2. Fen(minutes) makes the product 64-bit.
    return (Fen(minutes) * perHour + 30) / 60;
}

Fen chargeExtraHours(Connection &c, const QString &number, const QString &collector)
{
    // A charge that follows the training is part of the record that causes it (a trainee enrolled,
    // an exam failed, a session beyond the hours), whose right was checked as it was written.
    permissions::Unchecked consequence(c);
    const auto trainee = traineeOf(c, number);
    if (!trainee)
        return 0;
    const QString item = text("超学时费");
    const Fen rate = itemAmount(c, item, trainee->grade);
    if (rate <= 0)
        return 0;
    // The total is worked out afresh from all sessions each time, not from the latest one, so a
    // call after every session charges just the growth.
    const int extra = extraMinutes(school::countedByStage(school::readSessions(c, number), school::readSettings(c)),
                                   school::requiredHours(c, trainee->grade));
    int charged = 0;
    {
        // Voided lines are left out, so their minutes become due again, unlike a voided retake
        // fee.
        QSqlQuery q = conn::run(c, QStringLiteral("select coalesce(sum(f.分钟), 0) from 收费依据 f join 学员账目 l on l.jx_rowid = f.账目 "
                                           "where f.学号 = :x and f.依据 = :c and l.作废 = 0"),
                            {{QStringLiteral("x"), number}, {QStringLiteral("c"), causeText(Cause::ExtraHours)}});
        if (q.next())
            charged = q.value(0).toInt();
    }
    // With 90 extra minutes and 60 already charged, 30 are due; at 10000 fen an hour that is 5000.
    // If sessions were removed the difference may be negative, and nothing is charged or paid
    // back.
    const int due = extra - charged;
    const Fen cost = extraHoursCost(due, rate);
    if (cost <= 0)
        return 0;
    const qint64 id = chargeLine(c, number, item, cost, QStringLiteral("超出要求学时 %1 小时").arg(school::hoursText(due)), collector);
    // The minutes are stored with the line, and the next call subtracts them; without this row
    // they would be charged again.
    recordCause(c, id, number, Cause::ExtraHours, 0, due);
    return cost;
}

// ---- Refund on withdrawal ----

int stageReached(const school::Progress &progress)
{
    // Counts passes in unbroken order from subject 1: with 1 and 3 passed but not 2, the result is
    // 1. The range is 0 to 4.
    int n = 0;
    while (n < 4 && progress.subject(n + 1).passed)
        ++n;
    return n;
}

QString stageText(int reached)
{
    switch (reached) {
    case 0: return text("未过科目一");
    case 1: return text("已过科目一");
    case 2: return text("已过科目二");
    case 3: return text("已过科目三");
    default: break;
    }
    return text("已学完");
}

// The share is cut to whole fen: 333 at 50 percent gives 166. Someone who has passed all four
// subjects gets nothing by this rule, and the check also keeps the index within the four
// percentages.
Fen proRataRefund(Fen paid, int reached, const Rules &rules)
{
    if (paid <= 0 || reached < 0 || reached >= 4)
        return 0;
    return paid * rules.refundPercent.at(size_t(reached)) / 100;
}

namespace {
// The live payments of `lines`, newest first, each with what its live refunds leave of it.
QVector<std::pair<qint64, Fen>> refundablePayments(const QVector<fees::Line> &lines)
{
    // Refunds point at their payment through link, so they are summed per payment first. A payment
    // already refunded in full is then left out.
    QHash<qint64, Fen> refunded;
    for (const fees::Line &l : lines)
        if (!l.voided && l.kind == fees::Kind::Refund)
            refunded[l.link] += l.amount;
    QVector<std::pair<qint64, Fen>> payments;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->voided && it->kind == fees::Kind::Payment && it->amount > refunded.value(it->id))
            payments.append({it->id, it->amount - refunded.value(it->id)});
    return payments;
}
} // namespace

Withdrawal proposeWithdrawal(Connection &c, const QString &number)
{
    Withdrawal w;
    const Rules rules = readRules(c);
    const QVector<fees::Line> lines = fees::ledger(c, number);
    QSet<qint64> packaged;
    {
        QSqlQuery q = conn::run(c, QStringLiteral("select 账目 from 收费依据 where 学号 = :x and 依据 = :c"),
                            {{QStringLiteral("x"), number}, {QStringLiteral("c"), causeText(Cause::Package)}});
        while (q.next())
            packaged.insert(q.value(0).toLongLong());
    }
    const QVector<fees::ChargeStanding> states = fees::chargeStates(lines);
    // If the ledger has charges from a package, only what was paid on those counts as course
    // money; exams and extra hours stay out. Without any, as when the charges were entered by
    // hand, every charge counts.
    const bool anyPackaged = std::any_of(states.cbegin(), states.cend(), [&](const fees::ChargeStanding &s) { return packaged.contains(s.id); });
    for (const fees::ChargeStanding &s : states)
        if (!anyPackaged || packaged.contains(s.id))
            w.paid += s.paid;
    // A negative balance is money paid beyond the charges. It goes back whole, outside the
    // percentage.
    w.credit = std::max<Fen>(0, -fees::balance(lines));
    w.reached = stageReached(school::evaluate(school::readAttempts(c, number), school::readSettings(c), QDate::currentDate()));
    w.percent = w.reached < 4 ? rules.refundPercent.at(size_t(w.reached)) : 0;
    for (const auto &payment : refundablePayments(lines))
        w.refundable += payment.second;
    // With 300000 paid, 70 percent and a credit of 10000, the sum is 220000; if the payments have
    // only 200000 left to refund, 200000 is proposed.
    w.proposed = std::min(proRataRefund(w.paid, w.reached, rules) + w.credit, w.refundable);
    return w;
}

Refusal refundWithdrawal(Connection &c, const QString &number, const QString &amount, const QString &method,
                         const QString &collector)
{
    money::Limits limits;
    limits.max = amountLimit(c);
    QString why;
    const auto fen = money::parse(amount, limits, &why);
    if (!fen)
        return {text("金额"), why};
    if (!fees::methods().contains(method))
        return {text("方式"), QStringLiteral("请选 %1 之一").arg(fees::methods().join(QStringLiteral("、")))};
    if (!traineeOf(c, number))
        return {text("学号"), text("没有这个学员（可能已被删除）")};
    // One transaction for every payment's refund: a refusal of any of them (another clerk refunded
    // or voided a payment meanwhile) leaves none written.
    struct Refused {
        // Thrown rather than returned, because only an exception leaving the lambda rolls the
        // transaction back; it is turned into an ordinary refusal below. Other errors pass on to
        // the caller.
        Refusal refusal;
    };
    try {
        conn::runInTransaction(c, [&] {
            // The ledger is read again inside the transaction, since the proposal the clerk saw
            // may be out of date.
            const auto payments = refundablePayments(fees::ledger(c, number));
            Fen held = 0;
            for (const auto &payment : payments)
                held += payment.second;
            if (*fen > held)
                throw Refused{{text("金额"), QStringLiteral("超过学员各笔付款尚可退还的 %1 元").arg(money::format(held))}};
            Fen left = *fen;
            for (const auto &[id, room] : payments) {
                if (left == 0)
                    break;
                // Each payment gives up to what it has left, newest first: refunding 300 from
                // payments with 200 and 500 left takes 200 and then 100. The check against the
                // total above ensures that nothing remains over at the end.
                const Fen take = std::min(left, room);
                const fees::Posted p =
                    fees::refundInTransaction(c, id, money::format(take), method, text("退学退费"), collector);
                if (p.refusal)
                    throw Refused{p.refusal};
                left -= take;
            }
        });
    } catch (const Refused &r) {
        return r.refusal;
    }
    return {};
}

} // namespace feerules
