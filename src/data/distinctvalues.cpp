/*
 * Chooses, for each pick list, between its plain select distinct and the dialect's walk along an
 * index. The walk is taken only if the dialect offers one and the index exists; otherwise the
 * plain text stands. One function decides for a single list, the other gathers the index checks of
 * many and sends them together.
 */
#include "data/distinctvalues.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/connection.h"
#include <QSqlQuery>
#include <functional>

namespace distinctvalues {

QString statement(Connection &c, const QString &plain, const QString &table, const QString &column,
                  const QString &alias, const QString &index)
{
    const QString walk = SqlDialect::of(&c).distinctByIndex(table, column, alias.isEmpty() ? column : alias);
    // Without the index each seek would read the table: the plain statement reads it once.
    if (walk.isEmpty() || !schema::indexExists(c, table, index))
        return plain;
    return walk;
}

QStringList statements(Connection &c, const QVector<Source> &sources)
{
    const SqlDialect &d = SqlDialect::of(&c);
    QStringList result;
    QVector<SqlStatement> checks;
    QVector<std::function<void(QSqlQuery &)>> reads;
    QVector<int> checked; // the sources whose index is looked for, in the order of `checks`
    QStringList walks;
    for (const Source &s : sources) {
        result << s.plain;
        walks << d.distinctByIndex(s.table, s.column, s.alias.isEmpty() ? s.column : s.alias);
        if (!walks.last().isEmpty()) {
            checked << int(walks.size() - 1);
            checks << d.indexExists(s.table, s.index);
        }
    }
    for (qsizetype i = 0; i < checks.size(); ++i) {
        const int at = checked.at(i);
        // Readers and checks pair up by position. The readers refer to locals of this function, so
        // they must have run before it returns.
        reads << [&result, &walks, at](QSqlQuery &q) {
            if (q.next() && q.value(0).toLongLong() > 0)
                result[at] = walks.at(at);
        };
    }
    if (!checks.isEmpty())
        c.executeTogether(checks, reads);
    return result;
}

} // namespace distinctvalues
