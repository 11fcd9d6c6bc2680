// Filling test and benchmark databases quickly: many rows per statement, one transaction.
#include "bulk.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include <algorithm>

namespace jxtest {

// Builds multi-row insert statements with one named parameter per value and runs them all inside a
// single transaction. Rows are numbered from 0 across the whole call, while parameter names start
// afresh in each statement. A count of 250 sends statements of 100, 100 and 50 rows; a count of 0
// sends none.
void insertRows(Connection &c, const QString &table, const QStringList &columns, int count,
                const std::function<QVariant(int row, int col)> &value)
{
    constexpr int kBatch = 100;
    conn::runInTransaction(c, [&] {
        for (int start = 0; start < count; start += kBatch) {
            const int end = std::min(count, start + kBatch);
            QStringList tuples;
            SqlParams params;
            for (int r = start; r < end; ++r) {
                QStringList marks;
                for (int k = 0; k < columns.size(); ++k) {
                    // Named by the place within the statement: row 205, column 1 becomes p5_1.
                    const QString name = QStringLiteral("p%1_%2").arg(r - start).arg(k);
                    marks << QLatin1Char(':') + name;
                    params.append({name, value(r, k)});
                }
                tuples << QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            }
            conn::run(c, QStringLiteral("insert into %1(%2) values %3")
                            .arg(table, columns.join(QLatin1Char(',')), tuples.join(QLatin1Char(','))),
                      params);
        }
    });
}

} // namespace jxtest
