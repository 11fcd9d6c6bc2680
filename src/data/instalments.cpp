// Each trainee's standing, rewritten from the ledger's lines, and what is read from it.
#include "data/instalments.h"
#include "data/connectionuse.h"
#include "data/dialect.h"
#include "data/fees.h"
#include <QSqlQuery>
#include <algorithm>

namespace fees {

namespace {
// Condenses a trainee's ledger lines into one row of 学员欠费 and reads the rows back for the due and
// arrears lists. standingOf does the judging without touching the database; restate hands it one
// trainee's lines, restateAll the whole ledger cut into trainees. Both write through
// standingValues, so the update and the insert share its placeholder names. The readers see only
// the stored rows, which are as fresh as the last restatement.
const QString kStanding = QString::fromUtf8("学员欠费");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QVariant orNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Without a due date, d and l are NULL but s is 9999-12-31, which sorts after the real dates
// wherever a backend puts NULLs. Due 2024-03-05 with 20000 fen left gives d and s both 2024-03-05
// and l 20000.
SqlParams standingValues(const QString &number, const Standing &s)
{
    return {{QStringLiteral("x"), number},
            {QStringLiteral("o"), s.owed},
            {QStringLiteral("i"), orNull(s.item)},
            {QStringLiteral("d"), s.due.isValid() ? QVariant(s.due.toString(kDateFormat)) : QVariant()},
            {QStringLiteral("s"), s.due.isValid() ? s.due.toString(kDateFormat) : QStringLiteral("9999-12-31")},
            {QStringLiteral("l"), s.due.isValid() ? QVariant(s.left) : QVariant()}};
}
} // namespace

QStringList standingTables() { return {kStanding}; }

// Every line goes into the balance, but a charge without a valid due date never becomes the
// instalment. Of two unpaid charges due the same day, the first in chargeStates' order stays.
Standing standingOf(const QVector<Line> &lines)
{
    Standing s;
    s.owed = balance(lines);
    for (const ChargeStanding &c : chargeStates(lines)) {
        if (c.state == ChargeState::Paid)
            continue;
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const Line &l) { return l.id == c.id; });
        const QDate due = QDate::fromString(line->due, kDateFormat);
        if (due.isValid() && (!s.due.isValid() || due < s.due)) {
            s.due = due;
            s.item = line->item;
            // c.due is an amount, not a date: 30000 due and 10000 paid leave 20000. A negative
            // amount counts as zero.
            s.left = std::max<money::Fen>(c.due, 0) - c.paid;
        }
    }
    return s;
}

void restate(Connection &c, const QString &number)
{
    // Without a row, a new trainee would give the lock nothing to hold and the update nothing to
    // change.
    conn::run(c, SqlDialect::of(&c).insertKeyUnlessPresent(kStanding, QStringLiteral("学号"), QStringLiteral(":x")), {{QStringLiteral("x"), number}});
    // The row's lock first: the lines read next hold every committed write of the trainee.
    conn::run(c, SqlDialect::of(&c).lockRows(kStanding, QStringLiteral("学号 = :x")), {{QStringLiteral("x"), number}});
    const Standing s = standingOf(ledger(c, number));
    conn::run(c, QStringLiteral("update 学员欠费 set 欠费分 = :o, 应缴项目 = :i, 应缴日期 = :d, 排序日期 = :s, 应缴分 = :l where 学号 = :x"),
          standingValues(number, s));
}

void restateAll(Connection &c)
{
    // The position in this list is cast to Kind below, so its order must follow the enum's
    // numbering; a text not found gives -1, raised to 0.
    const QStringList kinds{kindText(Kind::Charge), kindText(Kind::Discount), kindText(Kind::Payment), kindText(Kind::Refund)};
    conn::runInTransaction(c, [&] {
        // Read whole first: no statement may run on the connection while a result is read.
        QVector<std::pair<QString, Standing>> rows;
        QString number;
        QVector<Line> lines;
        // Closes the group read so far, so it must run before number changes, and once more after
        // the last row. On the first row there are no lines yet and nothing is added.
        const auto judge = [&] {
            if (!lines.isEmpty())
                rows.append({number, standingOf(lines)});
            lines.clear();
        };
        conn::execute(c, QStringLiteral("select 学号, jx_rowid, 类别, 项目, 金额, 关联, 到期日, 作废 from 学员账目 order by 学号, jx_rowid"), {},
                  [&](QSqlQuery &q) {
                      while (q.next()) {
                          const QString xh = q.value(0).toString();
                          if (xh != number) {
                              judge();
                              number = xh;
                          }
                          Line l;
                          l.id = q.value(1).toLongLong();
                          l.number = xh;
                          l.kind = Kind(std::max<qsizetype>(0, kinds.indexOf(q.value(2).toString())));
                          l.item = q.value(3).toString();
                          l.amount = q.value(4).toLongLong();
                          l.link = q.value(5).toLongLong();
                          l.due = q.value(6).toString();
                          l.voided = q.value(7).toInt() != 0;
                          lines.append(l);
                      }
                  });
        judge();
        // This also drops the rows of trainees who have no lines left.
        conn::run(c, QStringLiteral("delete from 学员欠费"));
        // About a hundred values a statement, as the data generator writes.
        constexpr int kPerStatement = 16;
        for (int first = 0; first < rows.size(); first += kPerStatement) {
            QStringList tuples;
            SqlParams params;
            for (int i = first; i < std::min<int>(int(rows.size()), first + kPerStatement); ++i) {
                // The suffix starts again at 0 in each batch: row 18 falls in the batch from 16
                // and takes :x2 to :l2, matching the names built below.
                tuples << QStringLiteral("(:x%1, :o%1, :i%1, :d%1, :s%1, :l%1)").arg(i - first);
                for (const auto &[name, value] : standingValues(rows.at(i).first, rows.at(i).second))
                    params.append({name + QString::number(i - first), value});
            }
            conn::run(c, QStringLiteral("insert into 学员欠费 (学号, 欠费分, 应缴项目, 应缴日期, 排序日期, 应缴分) values ")
                      + tuples.join(QLatin1Char(',')),
                  params);
        }
    });
}

QVector<Instalment> dueInstalments(Connection &c, const QDate &until)
{
    // A NULL 应缴日期 fails the comparison, so trainees without a dated instalment drop out.
    QSqlQuery q = conn::run(c, QStringLiteral("select s.学号, t.xm, s.应缴项目, s.应缴日期, s.应缴分 from 学员欠费 s "
                                       "join 受训人员信息 t on t.xh = s.学号 where s.应缴日期 <= :u and s.应缴分 > 0 "
                                       "order by s.应缴日期, s.学号"),
                        {{QStringLiteral("u"), until.toString(kDateFormat)}});
    QVector<Instalment> found;
    while (q.next())
        found.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                      QDate::fromString(q.value(3).toString(), kDateFormat), q.value(4).toLongLong()});
    return found;
}

QString arrearsDueStatement(const SqlDialect &d, SqlParams &params)
{
    params.clear();
    // The case keeps a missing instalment NULL, whatever fenAsYuan's expression makes of one.
    return QStringLiteral("select t.xh as 学号, t.xm as 姓名, t.zy as 等级, s.欠费分, %1 as 欠费, s.应缴日期, "
                          "case when s.应缴分 is null then null else %2 end as 应缴, s.应缴分 "
                          "from 学员欠费 s join 受训人员信息 t on t.xh = s.学号 where s.欠费分 > 0 "
                          "order by s.排序日期, s.学号")
        .arg(d.fenAsYuan(QStringLiteral("s.欠费分")), d.fenAsYuan(QStringLiteral("s.应缴分")));
}

} // namespace fees
