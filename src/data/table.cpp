// Table objects: every row of one table, read once.
#include "data/table.h"
#include "data/dberror.h"
#include "data/dialect.h"

Table::Table(Connection *connection, QObject *parent) : Query(connection, parent) {}

void Table::open()
{
    if (isOpen())
        return;
    if (tableName().trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定表名"));
    clearSql();
    setSql(QStringLiteral("select * from ") + SqlDialect::of(connection()).quoteIdentifier(tableName()));
    Query::open();
}
