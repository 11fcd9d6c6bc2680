// Which records name a register's row, counted by the column that holds its name or number.
#include "data/references.h"
#include "data/connectionuse.h"
#include "data/dialect.h"
#include "data/schema.h"
#include <QSqlQuery>
#include <QStringList>

namespace references {

namespace {
struct Referrer {
    const char *table;  // the table whose rows name it
    const char *column; // the column holding the name or number
    const char *unit;   // the count's measure word and noun: "条学时记录"
};

struct Register {
    const char *table;
    const char *subject; // "该教练"
    std::initializer_list<Referrer> referrers;
};

// Vehicles name their department (yx) and coach (zy); trainees their grade (zy).
const Register kRegisters[] = {
    {"教练", "该教练", {{"学时记录", "教练", "条学时记录"}, {"车辆", "zy", "辆车"}}},
    {"车辆", "该车辆", {{"学时记录", "车牌", "条学时记录"}, {"车辆年检保险", "车牌", "条年检保险记录"}}},
    {"部门", "该部门", {{"车辆", "yx", "辆车"}}},
    {"受训人员信息", "该学员", {{"考试记录", "学号", "条考试记录"}, {"学时记录", "学号", "条学时记录"}, {"zs", "xh", "条住宿记录"}}},
    {"等级", "该等级", {{"受训人员信息", "zy", "名学员"}}},
};
} // namespace

QString describe(Connection &c, const QString &table, const QString &key)
{
    if (key.isEmpty())
        return {};
    for (const Register &r : kRegisters) {
        if (table != QString::fromUtf8(r.table))
            continue;
        QStringList parts;
        for (const Referrer &ref : r.referrers) {
            const QString referring = QString::fromUtf8(ref.table);
            if (!schema::tableExists(c, referring))
                continue;
            // Names from the list above, never from input; the key is bound.
            const QString sql = QStringLiteral("select count(*) from %1 where %2 = :k")
                                    .arg(SqlDialect::of(&c).quoteIdentifier(referring),
                                         SqlDialect::of(&c).quoteIdentifier(QString::fromUtf8(ref.column)));
            QSqlQuery q = conn::run(c, sql, {{QStringLiteral("k"), key}});
            const int n = q.next() ? q.value(0).toInt() : 0;
            if (n > 0)
                parts << QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(ref.unit));
        }
        if (parts.isEmpty())
            return {};
        return QString::fromUtf8(r.subject) + QStringLiteral("有 ") + parts.join(QStringLiteral("、"));
    }
    return {};
}

} // namespace references
