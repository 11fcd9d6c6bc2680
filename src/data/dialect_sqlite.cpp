// SQLite's wording: the embedded database, one file, one writer at a time.
#include "data/dialect.h"

namespace {
class SqliteDialect final : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::SQLite; }
    QString scriptName() const override { return QStringLiteral("sqlite.sql"); }

    QString fenAsYuan(const QString &fen) const override
    {
        // Built by concatenation: printf's own "%02d" must not meet QString::arg.
        const QString e = QLatin1Char('(') + fen + QLatin1Char(')');
        return QStringLiteral("printf('%d.%02d', ") + e + QStringLiteral(" / 100, ") + e + QStringLiteral(" % 100)");
    }

    QString selectUtcNow() const override { return QStringLiteral("select strftime('%Y-%m-%d %H:%M:%S', 'now')"); }

    // An index holds NULLs first, then the values in the column's order.
    QString distinctByIndex(const QString &table, const QString &column, const QString &alias) const override
    {
        return QStringLiteral("with recursive d(v) as (select min(%2) from %1 union all "
                              "select (select min(%2) from %1 where %2 > d.v) from d where d.v is not null) "
                              "select null as %3 where exists (select 1 from %1 where %2 is null) "
                              "union all select v from d where v is not null")
            .arg(table, column, alias);
    }

    QString localTime(const QString &utcExpression, int offsetSeconds) const override
    {
        return QStringLiteral("datetime(%1, '%2 seconds')").arg(utcExpression, QString::number(offsetSeconds));
    }

    SerialisedBegin serialisedBegin(const QString &) const override
    {
        // The whole file's write lock, taken at the start instead of at the first write.
        SerialisedBegin begin;
        begin.statements << QStringLiteral("begin immediate");
        return begin;
    }

    QString writingBegin() const override { return QStringLiteral("begin immediate"); }

    QString selectJsonRows(const QString &placeholder, const QString &leading, int columns) const override
    {
        QStringList texts;
        if (!leading.isEmpty())
            texts << leading;
        for (int i = 0; i < columns; ++i)
            texts << QStringLiteral("json_extract(value, '$[%1]')").arg(i);
        // json_each walks the array in order; an "order by key" would only add a sort.
        return QStringLiteral("select %1 from json_each(%2)").arg(texts.join(QStringLiteral(", ")), placeholder);
    }

    // lockedExists: the base's plain exists, as a writing statement holds the whole file's write lock.

    SqlStatement tableExists(const QString &table) const override
    {
        return {QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = :t"),
                {{QStringLiteral("t"), table}}};
    }

    SqlStatement indexExists(const QString &, const QString &index) const override
    {
        return {QStringLiteral("select count(*) from sqlite_master where type = 'index' and name = :i"),
                {{QStringLiteral("i"), index}}};
    }

    SqlStatement triggerExists(const QString &trigger) const override
    {
        return {QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name = :n"),
                {{QStringLiteral("n"), trigger}}};
    }

    // identityColumns: none kept apart; an INTEGER PRIMARY KEY continues after the largest value by itself.

protected:
    QString exactMatch(const QString &column, const QVariant &value, bool, const Bind &bind) const override
    {
        // A column's own collation (NOCASE, RTRIM) is not the test.
        if (value.typeId() == QMetaType::QString)
            return QStringLiteral("%1 = %2 collate binary").arg(column, bind(value));
        return {};
    }

    QString oneRowOf(const QString &table, const QString &where) const override
    {
        return QStringLiteral("rowid = (select rowid from %1 where %2 limit 1) and %2").arg(table, where);
    }
};
} // namespace

const SqlDialect &SqlDialect::sqlite()
{
    static const SqliteDialect dialect;
    return dialect;
}
