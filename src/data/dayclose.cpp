// The day's close: a day's cash read from the ledger, and the closing that locks it.
#include "data/dayclose.h"
#include "data/permissions.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/fees.h"
#include <QDateTime>
#include <QMap>
#include <QSqlQuery>
#include <algorithm>

namespace dayclose {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kTable = QString::fromUtf8("日结");
// Used both to parse the database's times and to write the bounds compared with 时间. Fields are
// zero-padded from year down to second, so text order is time order.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString dayText(const QDate &day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// Takes the row lock of the receipt counter of `year` until the transaction ends: payments hold
// it from their receipt number on, so a closing waits for the payments under way and they wait
// for it. A year without a counter row gets one here (in the transaction): a second client adding
// it at the same moment fails, and its write with it, rather than passing unlocked.
void lockYear(Connection &c, int year)
{
    const QString counter = SqlDialect::of(&c).quoteIdentifier(text("收据计数"));
    const QString last = SqlDialect::of(&c).quoteIdentifier(text("上一号"));
    const QString yearColumn = SqlDialect::of(&c).quoteIdentifier(text("年份"));
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).lockRows(text("收据计数"), QStringLiteral("%1 = :y").arg(yearColumn)), {{QStringLiteral("y"), year}});
    // The counter row exists, so the select has already taken its lock and nothing is written.
    if (q.next())
        return;
    conn::run(c, QStringLiteral("insert into %1 (%2, %3) values (:y, 0)").arg(counter, yearColumn, last), {{QStringLiteral("y"), year}});
}

std::optional<Closing> closingOf(Connection &c, const QDate &day)
{
    // The day is looked up in the same yyyy-MM-dd text that close() writes into 日期; a day without
    // a row is open.
    QSqlQuery q = conn::run(c, QStringLiteral("select 经手人, 时间 from 日结 where 日期 = :d"), {{QStringLiteral("d"), dayText(day)}});
    if (!q.next())
        return std::nullopt;
    return Closing{q.value(0).toString(), q.value(1).toString()};
}

// The day's cash, without its closing.
Day cashOf(Connection &c, const QDate &day)
{
    Day d;
    d.day = day;
    const auto [from, to] = utcRange(day);
    const QString payment = fees::kindText(fees::Kind::Payment);
    const QString refund = fees::kindText(fees::Kind::Refund);
    const SqlParams params{{QStringLiteral("f"), from}, {QStringLiteral("t"), to}, {QStringLiteral("p"), payment},
                           {QStringLiteral("r"), refund}};
    // Found through the index on the time: a day's lines among all the years'.
    QSqlQuery q = conn::run(c, QStringLiteral("select 经手人, 方式, 类别, 作废, count(*), sum(金额), min(收据号), max(收据号) "
                                       "from 学员账目 where 时间 >= :f and 时间 < :t and 类别 in (:p, :r) "
                                       "group by 经手人, 方式, 类别, 作废"),
                        params);
    const QStringList methods = fees::methods();
    // The map's key order gives the order of d.rows: collector first, then position in
    // fees::methods() rather than the method's name.
    QMap<std::pair<QString, int>, Row> rows; // by collector, then the method's place
    bool anyVoided = false;
    while (q.next()) {
        const QString collector = q.value(0).toString(), method = q.value(1).toString();
        int place = int(methods.indexOf(method));
        // indexOf gives -1 for a method not listed, which would sort it first; it goes after the
        // listed ones instead.
        if (place < 0)
            place = int(methods.size());
        // Creates a zeroed Row on first sight of the key, and finds it again for the other groups.
        // For example, groups of 3 payments (30000), 1 voided payment (10000) and 1 refund (5000)
        // end as payments 3, paid 30000, voided 1, refunds 1, refunded 5000, net 25000.
        Row &row = rows[{collector, place}];
        row.collector = collector;
        row.method = method;
        const bool isPayment = q.value(2).toString() == payment;
        const bool voided = q.value(3).toInt() != 0;
        const int count = q.value(4).toInt();
        const Fen sum = q.value(5).toLongLong();
        // Done before the voided groups are skipped, so a voided payment's number still widens the
        // receipt range. Refunds never touch it.
        if (isPayment) {
            const QString first = q.value(6).toString(), last = q.value(7).toString();
            // An empty text sorts before every number, so the minimum needs both emptiness tests;
            // the maximum below needs none. Numbers are compared as text.
            if (!first.isEmpty() && (row.firstReceipt.isEmpty() || first < row.firstReceipt))
                row.firstReceipt = first;
            if (last > row.lastReceipt)
                row.lastReceipt = last;
        }
        // Voided groups add to no sum. Voided payments are counted apart, voided refunds are
        // dropped altogether.
        if (voided) {
            if (isPayment) {
                row.voided += count;
                anyVoided = true;
            }
            continue;
        }
        if (isPayment) {
            row.payments += count;
            row.paid += sum;
        } else {
            row.refunds += count;
            row.refunded += sum;
        }
    }
    // Day totals are summed from the finished rows, so they agree with the lines shown by
    // construction.
    for (const Row &row : std::as_const(rows)) {
        d.rows.append(row);
        d.payments += row.payments;
        d.paid += row.paid;
        d.refunds += row.refunds;
        d.refunded += row.refunded;
        if (!row.firstReceipt.isEmpty() && (d.firstReceipt.isEmpty() || row.firstReceipt < d.firstReceipt))
            d.firstReceipt = row.firstReceipt;
        if (row.lastReceipt > d.lastReceipt)
            d.lastReceipt = row.lastReceipt;
    }
    // The grouped query gives only counts and the range ends, so the voided numbers take a second
    // query, spared on days without any.
    if (anyVoided) {
        QSqlQuery v = conn::run(c, QStringLiteral("select 收据号 from 学员账目 where 时间 >= :f and 时间 < :t and 类别 = :p "
                                           "and 作废 = 1 order by 收据号"),
                            {{QStringLiteral("f"), from}, {QStringLiteral("t"), to}, {QStringLiteral("p"), payment}});
        while (v.next())
            d.voidedReceipts << v.value(0).toString();
    }
    return d;
}
} // namespace

QStringList tableNames() { return {kTable}; }

QDate dayOf(const QString &utcTime)
{
    QDateTime t = QDateTime::fromString(utcTime, kTimeFormat);
    // Relabels the parsed digits as UTC without shifting them; toLocalTime() then does the one
    // conversion. At UTC+8, 2026-12-25 17:30:00 becomes 01:30 on the 26th, so the day is
    // 2026-12-26.
    t.setTimeSpec(Qt::UTC);
    if (!t.isValid())
        throw DbError(QStringLiteral("数据库给出的时间无法读取：%1").arg(utcTime));
    return t.toLocalTime().date();
}

QString nowUtc(Connection &c)
{
    QSqlQuery q = conn::run(c, SqlDialect::of(&c).selectUtcNow());
    if (!q.next())
        throw DbError(QStringLiteral("数据库没有给出当前时间"));
    return q.value(0).toString();
}

QDate today(Connection &c) { return dayOf(nowUtc(c)); }

std::pair<QString, QString> utcRange(const QDate &day)
{
    // Each bound is its own local midnight converted to UTC, not start plus 24 hours, so a day
    // with a clock change keeps its true length. At UTC+8, 2026-12-26 runs from 2026-12-25
    // 16:00:00 up to, not including, 2026-12-26 16:00:00.
    const auto start = [](const QDate &d) { return QDateTime(d, QTime(0, 0), Qt::LocalTime).toUTC().toString(kTimeFormat); };
    return {start(day), start(day.addDays(1))};
}

Day read(Connection &c, const QDate &day)
{
    // No lock is taken here, so the figures may move while payments are being written; close()
    // reads the cash again under the lock.
    Day d = cashOf(c, day);
    d.closed = closingOf(c, day);
    return d;
}

std::optional<Closing> closing(Connection &c, const QDate &day) { return closingOf(c, day); }

Refusal closedRefusal(const QDate &day, const Closing &closing, const QString &what)
{
    // All four texts go into one arg() call, so a percent sign in a name is not taken for a
    // placeholder. The closing's time is shown as stored, in UTC.
    return Refusal{text("日期"), text("%1 已日结（%2 %3），%4").arg(dayText(day), closing.by, closing.time, what)};
}

std::optional<Closing> closingLocked(Connection &c, const QDate &day, bool lock)
{
    // The lock must come before the look: the other way round, a closing could commit between the
    // two and go unseen.
    if (lock)
        lockYear(c, day.year());
    return closingOf(c, day);
}

Refusal refuseClosed(Connection &c, const QDate &day, bool locked)
{
    // `locked` says the caller holds the lock, `lock` asks for it to be taken, hence the negation.
    // An empty Refusal means the write may go on.
    if (const auto closed = closingLocked(c, day, !locked))
        return closedRefusal(day, *closed, text("不能再记收款或退款"));
    return {};
}

Closed close(Connection &c, const QDate &day, const QString &by)
{
    // Closing a day adds its row of 日结: 收费 新增.
    permissions::requireWrite(c, kTable, permissions::Right::Add);
    Closed result;
    if (by.trimmed().isEmpty()) {
        result.refusal = Refusal{text("经手人"), text("没有登录的用户：请先登录再日结")};
        return result;
    }
    if (!day.isValid()) {
        result.refusal = Refusal{text("日期"), text("不是日期")};
        return result;
    }
    // One clock reading serves the future-day test, the stored 时间 and the returned Closing, so
    // they cannot disagree.
    const QString now = nowUtc(c);
    // Only later days are refused: today may be closed before it ends, after which refuseClosed()
    // turns away its further cash.
    if (day > dayOf(now)) {
        result.refusal = Refusal{text("日期"), text("%1 还没有到，不能日结").arg(dayText(day))};
        return result;
    }
    const auto refusedAs = [&](const Closing &closed) { return closedRefusal(day, closed, text("不能再次日结")); };
    try {
        conn::runInTransaction(c, [&] {
            // The counter's lock first: the payments of the day still under way end before the
            // day is read, and those that come later find it closed.
            if (const auto closed = closingLocked(c, day, true)) {
                // The return leaves only the lambda; the refusal travels out through `result`.
                result.refusal = refusedAs(*closed);
                return;
            }
            result.day = cashOf(c, day);
            const Day &d = result.day;
            // Columns, marks and values are matched by position: the first column takes :v0, the
            // ninth :v8. A column added here needs its value at the same place below.
            const QStringList columns{text("日期"),     text("收款笔数"), text("收款金额"), text("退款笔数"), text("退款金额"),
                                      text("首张收据"), text("末张收据"), text("经手人"),   text("时间")};
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral(":v%1").arg(i);
            // A day without payments has no receipt range and stores NULL rather than an empty
            // text.
            const auto orNull = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
            const QVariantList values{dayText(day),  d.payments,         d.paid, d.refunds, d.refunded,
                                      orNull(d.firstReceipt), orNull(d.lastReceipt), by, now};
            SqlParams params;
            for (int i = 0; i < values.size(); ++i)
                params.append({QStringLiteral("v%1").arg(i), values.at(i)});
            QSqlQuery q = conn::run(c, SqlDialect::of(&c).insertReturning(kTable, columns, marks), params);
            // Also puts the query on the returned row, which changelog::valuesOf(q) reads next.
            if (!q.next())
                throw DbError(QStringLiteral("日结没有写入"));
            // Written inside the transaction, so the log entry and the closing are kept or undone
            // together.
            changelog::write(c, {{kTable, changelog::kInsert, std::nullopt, changelog::valuesOf(q)}});
            result.day.closed = Closing{by, now};
        });
    } catch (const DbError &) {
        // The day's key: another clerk's closing came first.
        const auto closed = closingOf(c, day);
        // Which error it was is decided by looking again: if the day is still open, something else
        // failed and the error goes on to the caller.
        if (!closed)
            throw;
        result.refusal = refusedAs(*closed);
    }
    // The cash may have been read before the insert failed, so it is cleared: a refused result
    // carries no figures.
    if (result.refusal)
        result.day = Day{};
    return result;
}

} // namespace dayclose
