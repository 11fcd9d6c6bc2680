// Instalments due: read through the ledger's indexes, judged by the ledger's own rules.
#include "data/instalments.h"
#include "data/connection.h"
#include "data/dialect.h"
#include "data/fees.h"
#include <QSqlQuery>
#include <algorithm>

namespace fees {

QVector<Instalment> dueInstalments(Connection &c, const QDate &until)
{
    // Every line of each trainee with a live dated charge due by then: whether that charge is paid
    // depends on all the trainee's payments and on the charges that fall due before it.
    QSqlQuery q = c.run(QStringLiteral("select l.学号, t.xm, l.jx_rowid, l.类别, l.项目, l.金额, l.关联, l.到期日, l.作废 "
                                       "from 学员账目 l join 受训人员信息 t on t.xh = l.学号 where l.学号 in ("
                                       "select 学号 from 学员账目 where 到期日 <= :u and 类别 = :c and 作废 = 0) "
                                       "order by l.学号, l.jx_rowid"),
                        {{QStringLiteral("u"), until.toString(QStringLiteral("yyyy-MM-dd"))},
                         {QStringLiteral("c"), kindText(Kind::Charge)}});
    QVector<Instalment> found;
    QString number, name;
    QVector<Line> lines;
    const QStringList kinds{kindText(Kind::Charge), kindText(Kind::Discount), kindText(Kind::Payment), kindText(Kind::Refund)};
    const auto judge = [&] {
        if (lines.isEmpty())
            return;
        for (const ChargeStanding &s : chargeStates(lines)) {
            if (s.state == ChargeState::Paid)
                continue;
            const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const Line &l) { return l.id == s.id; });
            const QDate due = QDate::fromString(line->due, QStringLiteral("yyyy-MM-dd"));
            if (due.isValid() && due <= until)
                found.append({number, name, line->item, due, std::max<money::Fen>(s.due, 0) - s.paid});
        }
        lines.clear();
    };
    while (q.next()) {
        const QString xh = q.value(0).toString();
        if (xh != number) {
            judge();
            number = xh;
            name = q.value(1).toString();
        }
        Line l;
        l.id = q.value(2).toLongLong();
        l.number = xh;
        l.kind = Kind(std::max<qsizetype>(0, kinds.indexOf(q.value(3).toString())));
        l.item = q.value(4).toString();
        l.amount = q.value(5).toLongLong();
        l.link = q.value(6).toLongLong();
        l.due = q.value(7).toString();
        l.voided = q.value(8).toInt() != 0;
        lines.append(l);
    }
    judge();
    std::stable_sort(found.begin(), found.end(), [](const Instalment &a, const Instalment &b) {
        return a.due != b.due ? a.due < b.due : a.number < b.number;
    });
    return found;
}

QString arrearsDueStatement(const SqlDialect &d, SqlParams &params)
{
    params = {{QStringLiteral("c"), kindText(Kind::Charge)},
              {QStringLiteral("d"), kindText(Kind::Discount)},
              {QStringLiteral("p"), kindText(Kind::Payment)},
              {QStringLiteral("r"), kindText(Kind::Refund)}};
    // Sums of integers are numeric on PostgreSQL: cast back, so that the yuan text divides whole fen.
    const QString owed = QStringLiteral("sum(case when 类别 = :c or 类别 = :r then 金额 else -金额 end)");
    // The payments less refunds cover the dated charges (less their discounts) in the order they
    // fall due: the first charge whose running total exceeds them is the instalment due, and the
    // running total less them is what is left of it.
    return QStringLiteral(
               "with owed as (select 学号, cast(%1 as bigint) as 欠费分, "
               "cast(sum(case when 类别 = :p then 金额 when 类别 = :r then -金额 else 0 end) as bigint) as 已付分 "
               "from 学员账目 where 作废 = 0 group by 学号 having %1 > 0), "
               "dated as (select l.学号, l.到期日, l.jx_rowid, l.金额 - coalesce((select sum(x.金额) from 学员账目 x "
               "where x.关联 = l.jx_rowid and x.类别 = :d and x.作废 = 0), 0) as 应付 "
               "from 学员账目 l join owed o on o.学号 = l.学号 where l.类别 = :c and l.作废 = 0 and l.到期日 is not null), "
               "run as (select 学号, 到期日, sum(应付) over (partition by 学号 order by 到期日, jx_rowid "
               "rows unbounded preceding) as 累计 from dated), "
               "due as (select r.学号, min(r.到期日) as 应缴日期, cast(min(r.累计) - min(o.已付分) as bigint) as 应缴分 "
               "from run r join owed o on o.学号 = r.学号 where r.累计 > o.已付分 group by r.学号) "
               "select t.xh as 学号, t.xm as 姓名, t.zy as 等级, o.欠费分, %2 as 欠费, u.应缴日期, "
               "case when u.应缴分 is null then null else %3 end as 应缴, u.应缴分 "
               "from owed o join 受训人员信息 t on t.xh = o.学号 left join due u on u.学号 = o.学号 "
               "order by case when u.应缴日期 is null then 1 else 0 end, u.应缴日期, t.xh")
        .arg(owed, d.fenAsYuan(QStringLiteral("o.欠费分")), d.fenAsYuan(QStringLiteral("u.应缴分")));
}

} // namespace fees
