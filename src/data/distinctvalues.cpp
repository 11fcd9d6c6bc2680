#include "data/distinctvalues.h"
#include "data/dialect.h"
#include "data/schema.h"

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

} // namespace distinctvalues
