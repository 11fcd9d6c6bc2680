// Fees and payments: the ledger's reads, its rules and its writes.
#include "data/fees.h"
#include "data/permissions.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/dayclose.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/feerules.h"
#include "data/instalments.h"
#include "data/school.h"
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace fees {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kLedger = QString::fromUtf8("学员账目");
const QString kCounter = QString::fromUtf8("收据计数");
const QString kItems = QString::fromUtf8("收费项目");

// The position in this table is the value of Kind: kindText indexes it and kindOf searches it, so
// its order must stay the order of the enum. The texts themselves are what the column 类别 stores.
const char *const kKindTexts[] = {"收费", "减免", "付款", "退款"};

// Turns a stored 类别 back into a Kind by comparing it with each of the four texts.
Kind kindOf(const QString &t)
{
    for (int i = 0; i < 4; ++i)
        if (t == text(kKindTexts[i]))
            return Kind(i);
    // A text that matches none of the four counts as a charge, so such a row raises the balance
    // instead of lowering it.
    return Kind::Charge;
}

Refusal refusal(const char *field, const QString &why) { return Refusal{text(field), why}; }

// The amount typed into the box `field`: whole fen above zero within the limit (a setting).
std::optional<Fen> amountOf(Connection &c, const QString &typed, const char *field, Refusal *r)
{
    // The limit is read from the settings at each call, so a changed 单笔金额上限 applies from the next
    // amount typed.
    money::Limits limits;
    limits.max = feerules::amountLimit(c);
    QString why;
    const auto fen = money::parse(typed, limits, &why);
    if (!fen)
        *r = refusal(field, why);
    return fen;
}

// The database's clock, in UTC, yyyy-MM-dd hh:mm:ss.
QString databaseNow(Connection &c)
{
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).selectUtcNow());
    if (!q.next())
        throw DbError(QStringLiteral("数据库没有给出当前时间"));
    return q.value(0).toString();
}

// Inserts a ledger line with `values` (column, value), logs it and rewrites the trainee's
// standing; gives its key.
qint64 insertLine(Connection &c, const SqlParams &values)
{
    // Every line of a ledger is written here: the user's 收费 新增 decides.
    permissions::requireWrite(c, kLedger, permissions::Right::Add);
    // Every line names who wrote it: never a name made up when nobody logged in.
    for (const auto &[column, value] : values)
        if (column == text("经手人") && value.toString().trimmed().isEmpty())
            throw DbError(QStringLiteral("“经手人”没有登录的用户：请先登录再记账"));
    // Column names go into the statement as text, while the values travel as bound parameters v0,
    // v1 and so on; both lists grow in the same loop, so mark and value keep the same position.
    QStringList columns, marks;
    SqlParams params;
    for (int i = 0; i < values.size(); ++i) {
        columns << values.at(i).first;
        marks << QStringLiteral(":v%1").arg(i);
        params.append({QStringLiteral("v%1").arg(i), values.at(i).second});
    }
    // The insert gives back the stored row. The new key, the values logged and the trainee whose
    // standing is rewritten all come from that row, not from what was passed in.
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).insertReturning(kLedger, columns, marks), params);
    if (!q.next())
        throw DbError(QStringLiteral("账目没有写入"));
    const qint64 id = q.value(QStringLiteral("jx_rowid")).toLongLong();
    changelog::write(c, {{kLedger, changelog::kInsert, std::nullopt, changelog::valuesOf(q)}});
    // Standing and log are written through the same connection right after the line, so in a
    // caller's transaction they are kept or rolled back together with it.
    restate(c, q.value(QStringLiteral("学号")).toString());
    return id;
}

// The next receipt number of `year`, in the caller's transaction: one statement that raises the
// year's counter and gives its new value, holding that row's lock until the transaction ends.
QString nextReceipt(Connection &c, int year)
{
    const QString last = SqlDialect::of(&c).quoteIdentifier(text("上一号"));
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).updateReturning(kCounter, QStringLiteral("%1 = %1 + 1").arg(last),
                                                QStringLiteral("%1 = :y").arg(SqlDialect::of(&c).quoteIdentifier(text("年份"))), true),
                        {{QStringLiteral("y"), year}});
    if (!q.next())
        throw DbError(QStringLiteral("收据计数中没有 %1 年").arg(year));
    const qint64 n = q.value(text("上一号")).toLongLong();
    changelog::write(c, {{kCounter, changelog::kUpdate, std::nullopt, changelog::valuesOf(q)}});
    // The number is padded to six digits: year 2026 with counter value 42 gives 2026-000042. A
    // longer number is not cut.
    return QStringLiteral("%1-%2").arg(year).arg(n, 6, 10, QLatin1Char('0'));
}

// The counter row of `year`, added on its own before the payment's transaction: two clerks adding
// it at once leave one row, and the loser's failed insert spoils no payment.
void ensureYear(Connection &c, int year)
{
    const QString sql = QStringLiteral("select count(*) from %1 where %2 = :y")
                            .arg(SqlDialect::of(&c).quoteIdentifier(kCounter), SqlDialect::of(&c).quoteIdentifier(text("年份")));
    // Asked twice: once before the insert, and again after a failed one to tell a lost race from a
    // real error.
    const auto present = [&] {
        QSqlQuery q = conn::run(c, sql, {{QStringLiteral("y"), year}});
        return q.next() && q.value(0).toInt() > 0;
    };
    if (present())
        return;
    try {
        conn::runInTransaction(c, [&] {
            // The counter starts at 0 because nextReceipt raises it before reading it, so the
            // first receipt of a year ends in 000001.
            conn::run(c, QStringLiteral("insert into %1 (%2, %3) values (:y, 0)")
                      .arg(SqlDialect::of(&c).quoteIdentifier(kCounter), SqlDialect::of(&c).quoteIdentifier(text("年份")), SqlDialect::of(&c).quoteIdentifier(text("上一号"))),
                  {{QStringLiteral("y"), year}});
        });
    } catch (const DbError &) {
        // If the row exists now, another clerk added it and the failure does not matter. If it is
        // still absent, the insert failed for another reason and the error goes on to the caller.
        if (!present())
            throw;
    }
}

bool traineeExists(Connection &c, const QString &number)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 受训人员信息 where xh = :x"), {{QStringLiteral("x"), number}});
    return q.next() && q.value(0).toInt() > 0;
}

// Reads the columns by position, so the numbers here must follow the order of kLineColumns; a
// column added in the middle there shifts all those after it. An empty 关联 is read as link 0.
Line lineOf(const QSqlQuery &q)
{
    Line l;
    l.id = q.value(0).toLongLong();
    l.number = q.value(1).toString();
    l.kind = kindOf(q.value(2).toString());
    l.item = q.value(3).toString();
    l.amount = q.value(4).toLongLong();
    l.link = q.value(5).toLongLong();
    l.method = q.value(6).toString();
    l.payer = q.value(7).toString();
    l.receipt = q.value(8).toString();
    l.due = q.value(9).toString();
    l.collector = q.value(10).toString();
    l.time = q.value(11).toString();
    l.note = q.value(12).toString();
    l.voided = q.value(13).toInt() != 0;
    l.voidReason = q.value(14).toString();
    l.voidBy = q.value(15).toString();
    l.voidTime = q.value(16).toString();
    return l;
}

// Used by the ledger and by lineById, both of which hand their rows to lineOf.
const char kLineColumns[] = "jx_rowid, 学号, 类别, 项目, 金额, 关联, 方式, 付款人, 收据号, 到期日, 经手人, 时间, 备注, "
                            "作废, 作废原因, 作废人, 作废时间";

std::optional<Line> lineById(Connection &c, qint64 id)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select %1 from 学员账目 where jx_rowid = :id").arg(text(kLineColumns)),
                        {{QStringLiteral("id"), id}});
    if (!q.next())
        return std::nullopt;
    return lineOf(q);
}

// The live lines that correct line `id` (a charge's discounts, a payment's refunds), summed.
Fen correctedBy(Connection &c, qint64 id, int *count = nullptr)
{
    // Voided corrections are left out, so voiding a discount or a refund frees its amount again.
    // The coalesce turns the null sum of no rows into 0.
    QSqlQuery q = conn::run(c, QStringLiteral("select count(*), coalesce(sum(金额), 0) from 学员账目 where 关联 = :id and 作废 = 0"),
                        {{QStringLiteral("id"), id}});
    if (!q.next())
        return 0;
    if (count)
        *count = q.value(0).toInt();
    return q.value(1).toLongLong();
}

// Shared by pay, which starts its refusal with this text, and exceedsBalance, which recognises the
// refusal by it.
const QString kExceeds = QString::fromUtf8("超过欠费余额");
} // namespace

QStringList tableNames() { return {kItems, kLedger, kCounter, text("收据打印")}; }

// The price list and the record of printed receipts are not among these tables; the ledger, the
// receipt counter, the causes of charges and the tables of the day closing are.
bool holdsMoney(const QString &table)
{
    return table == kLedger || table == kCounter || table == text(feerules::kCausesTable)
           || dayclose::tableNames().contains(table);
}

QString kindText(Kind kind) { return text(kKindTexts[int(kind)]); }

QStringList methods() { return {text("现金"), text("微信"), text("支付宝"), text("银行卡"), text("其他")}; }

// Voided lines are included, and each reader has to skip them itself, as balance and chargeStates
// do. The order by key is the order chargeStates falls back on when due dates are equal.
QVector<Line> ledger(Connection &c, const QString &number)
{
    QVector<Line> lines;
    QSqlQuery q = conn::run(c, QStringLiteral("select %1 from 学员账目 where 学号 = :x order by jx_rowid").arg(text(kLineColumns)),
                        {{QStringLiteral("x"), number}});
    while (q.next())
        lines.append(lineOf(q));
    return lines;
}

// What the trainee owes: above zero is a debt, below zero is money held in advance. A charge of
// 3000, a discount of 200, a payment of 1000 and a refund of 100 leave 3000 - 200 - 1000 + 100 =
// 1900.
Fen balance(const QVector<Line> &lines)
{
    Fen b = 0;
    for (const Line &l : lines) {
        if (l.voided)
            continue;
        switch (l.kind) {
        case Kind::Charge: b += l.amount; break;
        case Kind::Discount: b -= l.amount; break;
        case Kind::Payment: b -= l.amount; break;
        case Kind::Refund: b += l.amount; break;
        }
    }
    return b;
}

QString stateText(ChargeState state)
{
    switch (state) {
    case ChargeState::Unpaid: return text("未付");
    case ChargeState::Partial: return text("部分");
    case ChargeState::Paid: break;
    }
    return text("已付");
}

// Payments are not tied to charges in the ledger, so the paid money, less refunds, forms one pool
// that is spread over the charges by due date. With 600 paid, and charges of 500 without a date,
// 300 due 2026-03-01 and 400 due 2026-05-01, the 300 is paid, the 400 is partly paid with 300, and
// the 500 stays unpaid.
QVector<ChargeStanding> chargeStates(const QVector<Line> &lines)
{
    QVector<ChargeStanding> charges;
    QVector<QString> dues;
    Fen pool = 0;
    for (const Line &l : lines) {
        if (l.voided)
            continue;
        if (l.kind == Kind::Charge) {
            charges.append({l.id, l.amount, 0, ChargeState::Unpaid});
            // Kept in step with charges: the same index in both lists means the same charge, which
            // the sort below relies on.
            dues.append(l.due);
        } else if (l.kind == Kind::Payment) {
            pool += l.amount;
        } else if (l.kind == Kind::Refund) {
            pool -= l.amount;
        }
    }
    // A discount lowers only the charge it is linked to and never enters the pool. This runs once
    // every live charge is in the list; a discount whose charge is voided finds no match and
    // changes nothing.
    for (const Line &l : lines)
        if (!l.voided && l.kind == Kind::Discount)
            for (ChargeStanding &s : charges)
                if (s.id == l.link)
                    s.due -= l.amount;
    // The sort moves indexes, not charges, so the result comes back in ledger order although the
    // money is spread in due order.
    QVector<int> order(charges.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // Dated charges come before undated ones. The dates are yyyy-MM-dd texts, so comparing them as
    // text gives date order, and the stable sort keeps ledger order between equals.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (dues[a].isEmpty() != dues[b].isEmpty())
            return dues[b].isEmpty();
        return dues[a] < dues[b];
    });
    for (int i : order) {
        ChargeStanding &s = charges[i];
        const Fen due = std::max<Fen>(s.due, 0);
        // A charge takes at most what it is due, and nothing from a pool that refunds have pushed
        // below zero. Money left after the last charge shows up in no standing, only in the
        // balance.
        s.paid = std::clamp<Fen>(pool, 0, due);
        pool -= s.paid;
        // Paid is tested first, so a charge discounted down to 0 counts as paid although no money
        // went to it.
        s.state = s.paid == due ? ChargeState::Paid : s.paid == 0 ? ChargeState::Unpaid : ChargeState::Partial;
    }
    return charges;
}

namespace {
// The checks of a charge that need no transaction (the limit is read from the settings); the
// values it writes but for the time.
std::optional<SqlParams> chargeValues(Connection &c, const ChargeInput &in, const QString &collector, Refusal *r)
{
    const QString item = in.item.trimmed();
    if (item.isEmpty()) {
        *r = refusal("项目", text("不能为空"));
        return std::nullopt;
    }
    if (item.size() > 50) {
        *r = refusal("项目", text("最多 50 个字"));
        return std::nullopt;
    }
    const auto fen = amountOf(c, in.amount, "金额", r);
    if (!fen)
        return std::nullopt;
    QString due = in.due.trimmed();
    // A due date is optional; without one the column is stored as null, and chargeStates then
    // serves the charge after all the dated ones.
    if (!due.isEmpty()) {
        const QDate d = QDate::fromString(due, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) {
            *r = refusal("到期日", text("不是日期：请按 2026-03-01 的样子输入"));
            return std::nullopt;
        }
        due = d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    // The time is missing here on purpose of the split: postCharge adds it when the line is
    // written.
    return SqlParams{{text("学号"), in.number}, {text("类别"), kindText(Kind::Charge)}, {text("项目"), item},
                     {text("金额"), *fen}, {text("到期日"), due.isEmpty() ? QVariant() : QVariant(due)},
                     {text("经手人"), collector},
                     {text("备注"), in.note.trimmed().isEmpty() ? QVariant() : QVariant(in.note.trimmed())}};
}

// Writes the charge `values` at `now`, in the caller's transaction, unless the trainee is gone.
void postCharge(Connection &c, const QString &number, SqlParams values, const QString &now, Posted *p)
{
    // Checked in the same transaction as the insert, so a trainee deleted while the form was open
    // gives a refusal and no line.
    if (!traineeExists(c, number)) {
        p->refusal = refusal("学号", text("没有这个学员（可能已被删除）"));
        return;
    }
    values.append({text("时间"), now});
    p->id = insertLine(c, values);
}
} // namespace

Posted charge(Connection &c, const ChargeInput &in, const QString &collector)
{
    Posted p;
    const auto values = chargeValues(c, in, collector, &p.refusal);
    if (!values)
        return p;
    const QString now = databaseNow(c);
    // All refusals of typed input are settled before the transaction opens; only the trainee check
    // and the write happen inside it.
    conn::runInTransaction(c, [&] { postCharge(c, in.number, *values, now, &p); });
    return p;
}

// For a caller that already holds a transaction, such as one posting several charges at once. A
// refusal is only returned, not thrown, so the caller must look at it and decide whether its
// earlier lines are rolled back.
Posted chargeInTransaction(Connection &c, const ChargeInput &in, const QString &collector)
{
    Posted p;
    if (const auto values = chargeValues(c, in, collector, &p.refusal))
        postCharge(c, in.number, *values, databaseNow(c), &p);
    return p;
}

Posted discount(Connection &c, qint64 chargeId, const QString &amount, const QString &note, const QString &collector)
{
    Posted p;
    const auto fen = amountOf(c, amount, "金额", &p.refusal);
    if (!fen)
        return p;
    const QString now = databaseNow(c);
    conn::runInTransaction(c, [&] {
        const auto charge = lineById(c, chargeId);
        if (!charge || charge->kind != Kind::Charge || charge->voided) {
            p.refusal = refusal("收费", text("请选一条未作废的收费"));
            return;
        }
        // The room left is measured against the charge and its live discounts, not against
        // payments. A charge of 3000 with 500 already discounted allows 2500 more; 2600 is
        // refused. A discount on a charge already paid therefore leaves the trainee in credit.
        const Fen left = charge->amount - correctedBy(c, chargeId);
        if (*fen > left) {
            p.refusal = refusal("金额", text("超过这笔收费尚未减免的 %1 元").arg(money::format(left)));
            return;
        }
        p.id = insertLine(c, {{text("学号"), charge->number}, {text("类别"), kindText(Kind::Discount)},
                              {text("项目"), charge->item}, {text("金额"), *fen}, {text("关联"), chargeId},
                              {text("经手人"), collector}, {text("时间"), now},
                              {text("备注"), note.trimmed().isEmpty() ? QVariant() : QVariant(note.trimmed())}});
    });
    return p;
}

Posted pay(Connection &c, const PaymentInput &in, const QString &collector)
{
    Posted p;
    const auto fen = amountOf(c, in.amount, "金额", &p.refusal);
    if (!fen)
        return p;
    if (!methods().contains(in.method)) {
        p.refusal = refusal("方式", text("请选 %1 之一").arg(methods().join(QStringLiteral("、"))));
        return p;
    }
    const QString payer = in.payer.trimmed();
    if (payer.size() > 50) {
        p.refusal = refusal("付款人", text("最多 50 个字"));
        return p;
    }
    const QString now = databaseNow(c);
    // The receipt's year is the school's: the database's UTC clock in this computer's time zone.
    QDateTime utc = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Marks the parsed time as UTC without shifting it. Without this it would be taken as local
    // time and the conversion below would change nothing: at UTC+8, 2025-12-31 17:00:00 is already
    // 2026 and must take a receipt of 2026.
    utc.setTimeSpec(Qt::UTC);
    if (!utc.isValid())
        throw DbError(QStringLiteral("数据库给出的时间无法读取：%1").arg(now));
    const int year = utc.toLocalTime().date().year();
    // Must come before the transaction, because nextReceipt throws when the year has no counter
    // row.
    ensureYear(c, year);
    // Thrown to leave the transaction with a rollback once a receipt number is taken; a plain
    // return would end the block normally and keep the raised counter.
    struct RolledBack {};
    try {
    conn::runInTransaction(c, [&] {
        // No number has been taken yet, so a plain return is enough here.
        if (!traineeExists(c, in.number)) {
            p.refusal = refusal("学号", text("没有这个学员（可能已被删除）"));
            return;
        }
        // The receipt number first: taking it locks the year's counter row until the transaction
        // ends, so a second clerk's payment waits here and then reads a ledger that holds this one.
        // A refusal rolls the number back with everything else: no gap.
        p.receipt = nextReceipt(c, year);
        if ((p.refusal = dayclose::refuseClosed(c, utc.toLocalTime().date(), true)))
            throw RolledBack{};
        // Read only after the counter row is locked, so the balance includes a payment that
        // another clerk has just finished.
        const Fen owed = balance(ledger(c, in.number));
        // Paying more than is owed needs the caller's explicit credit flag; the surplus then
        // stands as a negative balance.
        if (*fen > owed && !in.credit) {
            p.refusal = refusal("金额", kExceeds + text(" %1 元").arg(money::format(std::max<Fen>(owed, 0))));
            throw RolledBack{}; // the number taken goes back with the transaction
        }
        p.id = insertLine(c, {{text("学号"), in.number}, {text("类别"), kindText(Kind::Payment)},
                              {text("金额"), *fen}, {text("方式"), in.method},
                              {text("付款人"), payer.isEmpty() ? QVariant() : QVariant(payer)},
                              {text("收据号"), p.receipt}, {text("经手人"), collector}, {text("时间"), now},
                              {text("备注"), in.note.trimmed().isEmpty() ? QVariant() : QVariant(in.note.trimmed())}});
    });
    } catch (const RolledBack &) {
        // refused after the receipt number was taken: nothing of it stays
    }
    // The number was put into the result before the refusal, but the rollback gave it back, so it
    // must not reach the caller as a valid receipt.
    if (p.refusal)
        p.receipt.clear();
    return p;
}

// The field alone is not enough, since a badly typed amount is refused on 金额 too; the opening
// words tell the two apart.
bool exceedsBalance(const Refusal &r) { return r.field == text("金额") && r.text.startsWith(kExceeds); }

namespace {
// The checks of a refund that need no database; the fen when they pass.
std::optional<Fen> refundAmount(Connection &c, const QString &amount, const QString &method, Posted *p)
{
    const auto fen = amountOf(c, amount, "金额", &p->refusal);
    if (!fen)
        return std::nullopt;
    if (!methods().contains(method)) {
        p->refusal = refusal("方式", text("请选 %1 之一").arg(methods().join(QStringLiteral("、"))));
        return std::nullopt;
    }
    return fen;
}

// The refund's own checks and its line, in the transaction the caller holds.
void postRefund(Connection &c, qint64 paymentId, Fen fen, const QString &method, const QString &note,
                const QString &collector, const QString &now, Posted *p)
{
    // Refunds obey the day closing as payments do: the day of the database's clock decides, and a
    // refusal comes before anything is read or written.
    if ((p->refusal = dayclose::refuseClosed(c, dayclose::dayOf(now))))
        return;
    const auto payment = lineById(c, paymentId);
    if (!payment || payment->kind != Kind::Payment || payment->voided) {
        p->refusal = refusal("付款", text("请选一笔未作废的付款"));
        return;
    }
    // Earlier live refunds count against the payment: of 1000 with 300 already returned, at most
    // 700 can still go back.
    const Fen left = payment->amount - correctedBy(c, paymentId);
    if (fen > left) {
        p->refusal = refusal("金额", text("超过这笔付款尚未退还的 %1 元").arg(money::format(left)));
        return;
    }
    p->id = insertLine(c, {{text("学号"), payment->number}, {text("类别"), kindText(Kind::Refund)},
                           {text("金额"), fen}, {text("关联"), paymentId}, {text("方式"), method},
                           {text("经手人"), collector}, {text("时间"), now},
                           {text("备注"), note.trimmed().isEmpty() ? QVariant() : QVariant(note.trimmed())}});
}
} // namespace

Posted refund(Connection &c, qint64 paymentId, const QString &amount, const QString &method, const QString &note,
              const QString &collector)
{
    Posted p;
    const auto fen = refundAmount(c, amount, method, &p);
    if (!fen)
        return p;
    const QString now = databaseNow(c);
    conn::runInTransaction(c, [&] { postRefund(c, paymentId, *fen, method, note, collector, now, &p); });
    return p;
}

// The counterpart of refund for a caller with its own transaction, for instance to return one sum
// from several payments. As with chargeInTransaction, the caller must check the refusal and roll
// back its earlier lines if it needs all or nothing.
Posted refundInTransaction(Connection &c, qint64 paymentId, const QString &amount, const QString &method,
                           const QString &note, const QString &collector)
{
    Posted p;
    if (const auto fen = refundAmount(c, amount, method, &p))
        postRefund(c, paymentId, *fen, method, note, collector, databaseNow(c), &p);
    return p;
}

Refusal voidLine(Connection &c, qint64 id, const QString &reason, const QString &by)
{
    // A void is how a posted line is deleted: 收费 删除.
    permissions::requireWrite(c, kLedger, permissions::Right::Delete);
    Refusal r;
    // insertLine makes this check for new lines, but an ordinary void is an update that does not
    // pass through it, so it is made here as well.
    if (by.trimmed().isEmpty())
        return refusal("经手人", text("没有登录的用户：请先登录再记账"));
    const QString why = reason.trimmed();
    if (why.isEmpty())
        return refusal("作废原因", text("不能为空"));
    if (why.size() > 100)
        return refusal("作废原因", text("最多 100 个字"));
    const QString now = databaseNow(c);
    conn::runInTransaction(c, [&] {
        const auto line = lineById(c, id);
        if (!line) {
            r = refusal("账目", text("这条账目已不存在"));
            return;
        }
        if (line->voided) {
            r = refusal("账目", text("已作废（%1 %2）").arg(line->voidBy, line->voidTime));
            return;
        }
        // Only payments and refunds are held to the day closing; charges and discounts move no
        // cash and go straight to the checks further down.
        if (line->kind == Kind::Payment || line->kind == Kind::Refund) {
            // A closed day's cash stays as it was closed: nothing is written on a closed today, and a
            // payment of an earlier closed day is returned by a reversal (a refund linked to it) today.
            const QDate today = dayclose::dayOf(now), day = dayclose::dayOf(line->time);
            if ((r = dayclose::refuseClosed(c, today)))
                return;
            // For a line of today the closing was already asked about just above, so the second
            // question is put only for an earlier day.
            if (const auto closed = day != today ? dayclose::closingLocked(c, day, day.year() != today.year()) : std::nullopt) {
                if (line->kind == Kind::Refund) {
                    r = dayclose::closedRefusal(day, *closed, text("这笔退款不能作废；如需更正，请另记一笔付款"));
                    return;
                }
                // The reversal returns only what earlier refunds have not: a payment of 1000 with
                // 300 refunded is reversed with 700.
                const Fen left = line->amount - correctedBy(c, id);
                if (left <= 0) {
                    r = refusal("账目", text("这笔付款已全部退还"));
                    return;
                }
                // The original payment stays live and unvoided; this linked refund cancels it in
                // the balance. It goes through insertLine, so reversing needs the right to add as
                // well as the right to delete, and the reason ends up in 备注.
                insertLine(c, {{text("学号"), line->number}, {text("类别"), kindText(Kind::Refund)},
                               {text("项目"), text("冲销 %1").arg(line->receipt)}, {text("金额"), left}, {text("关联"), id},
                               {text("方式"), line->method}, {text("经手人"), by}, {text("时间"), now}, {text("备注"), why}});
                return;
            }
        }
        // Corrections must be voided before the line they correct. The balance counts every live
        // line by itself, so a discount left behind by a voided charge would go on lowering the
        // debt.
        int live = 0;
        correctedBy(c, id, &live);
        if (live > 0) {
            r = refusal("账目", line->kind == Kind::Charge ? text("还有 %1 条减免，请先作废减免").arg(live)
                                                          : text("还有 %1 笔退款，请先作废退款").arg(live));
            return;
        }
        // The whole row is read before the update, since the change log needs the old values
        // beside the new ones.
        QSqlQuery before = conn::run(c, QStringLiteral("select * from 学员账目 where jx_rowid = :id"), {{QStringLiteral("id"), id}});
        before.next();
        const changelog::Values old = changelog::valuesOf(before);
        // The condition 作废 = 0 makes the update match nothing if the line was voided since it was
        // read above, so the first void's reason, name and time are not overwritten.
        QSqlQuery q = conn::run(c, SqlDialect::of(&c).updateReturning(kLedger, QStringLiteral("作废 = 1, 作废原因 = :r, 作废人 = :b, 作废时间 = :t"),
                                                    QStringLiteral("jx_rowid = :id and 作废 = 0"), true),
                            {{QStringLiteral("r"), why}, {QStringLiteral("b"), by}, {QStringLiteral("t"), now}, {QStringLiteral("id"), id}});
        if (!q.next()) {
            r = refusal("账目", text("已作废"));
            return;
        }
        changelog::write(c, {{kLedger, changelog::kUpdate, old, changelog::valuesOf(q)}});
        // Voiding changes the balance without passing through insertLine, so the trainee's
        // standing has to be rewritten here.
        restate(c, line->number);
    });
    return r;
}

QVector<Item> items(Connection &c, const QString &grade)
{
    QVector<Item> found;
    // An empty 等级 means every grade. If an item has both a row for the grade and a general one,
    // both are returned; no choice is made between them here.
    QSqlQuery q = conn::run(c, QStringLiteral("select 名称, 等级, 金额 from 收费项目 where 等级 = :g or 等级 = '' order by 名称, 等级"),
                        {{QStringLiteral("g"), grade}});
    while (q.next())
        found.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong()});
    return found;
}

QString arrearsStatement(const SqlDialect &d, SqlParams &params)
{
    // Sorted by the instalment due (instalments.h), not by a due date that payments have covered.
    return arrearsDueStatement(d, params);
}

QVector<Arrear> arrears(Connection &c)
{
    SqlParams params;
    const QString sql = arrearsStatement(SqlDialect::of(&c), params);
    QSqlQuery q = conn::run(c, sql, params);
    QVector<Arrear> found;
    // Columns are read by position from the arrears statement, and column 4 is not used. A row
    // without a due date gets an invalid QDate.
    while (q.next())
        found.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong(),
                      QDate::fromString(q.value(5).toString(), QStringLiteral("yyyy-MM-dd"))});
    return found;
}

// Gives nothing when the line is gone, is no payment or has no receipt number; then no printing is
// recorded either.
std::optional<ReceiptCopy> printReceipt(Connection &c, qint64 paymentId, const QString &by)
{
    permissions::requireWrite(c, text("收据打印"), permissions::Right::Add);
    std::optional<ReceiptCopy> copy;
    const QString now = databaseNow(c);
    conn::runInTransaction(c, [&] {
        const auto line = lineById(c, paymentId);
        if (!line || line->kind != Kind::Payment || line->receipt.isEmpty())
            return;
        ReceiptCopy r;
        r.line = *line;
        if (const auto trainee = school::findTrainee(c, line->number))
            r.traineeName = trainee->name;
        QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from 收据打印 where 收据号 = :r"), {{QStringLiteral("r"), line->receipt}});
        // Must be asked before this printing is recorded below, or the first copy would already
        // count as a reprint.
        r.reprint = q.next() && q.value(0).toInt() > 0;
        QSqlQuery added = conn::run(c, SqlDialect::of(&c).insertReturning(text("收据打印"), {text("收据号"), text("经手人"), text("时间")},
                                                        {QStringLiteral(":r"), QStringLiteral(":b"), QStringLiteral(":t")}),
                                {{QStringLiteral("r"), line->receipt}, {QStringLiteral("b"), by}, {QStringLiteral("t"), now}});
        if (added.next())
            changelog::write(c, {{text("收据打印"), changelog::kInsert, std::nullopt, changelog::valuesOf(added)}});
        // Set last, so a copy is handed out only after its printing has been recorded.
        copy = r;
    });
    return copy;
}

} // namespace fees
