// SQL Server's wording (Transact-SQL), reached over ODBC: brackets, TOP and OUTPUT, identity columns.
#include "data/dialect.h"
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace {
// No method here runs SQL; each returns wording for the caller to run, with names quoted or values
// bound where the method does so itself. Where several texts go into one pattern, a single
// multi-argument arg() fills them in one pass, so a percent sign inside a passed select or
// condition is not taken for another marker. Chained arg() calls would lose that.
class SqlServerDialect final : public SqlDialect {
public:
    Dialect kind() const override { return Dialect::SqlServer; }
    bool odbc() const override { return true; }

    QString quoteIdentifier(const QString &name) const override
    {
        // Only the closing bracket ends a bracketed name, so it alone is doubled: a]b becomes
        // [a]]b].
        QString n = name;
        n.replace(QLatin1Char(']'), QLatin1String("]]"));
        return QLatin1Char('[') + n + QLatin1Char(']');
    }

    QString scriptName() const override { return QStringLiteral("sqlserver.sql"); }
    QString maintenanceDatabase() const override { return QStringLiteral("master"); }

    QString createDatabase(const QString &name) const override
    {
        // The name cannot be a bound value in this statement, hence the quoting. CI makes text
        // comparison ignore letter case by default, which is why exactMatch names a binary
        // collation of its own.
        return QStringLiteral("CREATE DATABASE %1 COLLATE Chinese_PRC_CI_AS").arg(quoteIdentifier(name));
    }

    QString firstRows(int n, const QString &columns, const QString &rest) const override
    {
        return QStringLiteral("select top (%1) %2 %3").arg(QString::number(n), columns, rest);
    }

    QString rowsAfterKey(const QString &select, const QString &key, const QString &after,
                         const QString &count) const override
    {
        // Strictly greater, so the row holding the last key read is not repeated; a key that is
        // not unique would lose its remaining duplicates at a page boundary. The select sits in a
        // derived table, where SQL Server refuses an order by without top or offset. The line
        // breaks around it keep a trailing line comment from swallowing the bracket.
        return QStringLiteral("select top (%4) * from (\n%1\n) jx_rows where %2 > %3 order by %2").arg(select, key, after, count);
    }

    QString placeOfKey(const QString &select, const QString &key, const QString &value, int limit) const override
    {
        // The first column counts the rows after the key, but stops at the limit. With a limit of
        // 50 and 12 rows after, it is 12 and the second column is null; with 50 or more after, it
        // is 50 and the second column counts the rows before the key. The costlier count is thus
        // asked for only away from the end.
        return QStringLiteral("select jx_a.n, case when jx_a.n < %4 then null else "
                              "(select count(*) from (\n%1\n) jx_rows where %2 < %3) end "
                              "from (select count(*) as n from (select top (%4) 1 as x from (\n%1\n) jx_rows where %2 > %3) jx_after) jx_a")
            .arg(select, key, value, QString::number(limit));
    }

    QString firstRowsByKey(const QString &select, const QString &key, int count) const override
    {
        return QStringLiteral("select top (%3) * from (\n%1\n) jx_rows order by %2").arg(select, key, QString::number(count));
    }

    QString rowsAtPlace(const QString &select, const QString &key, const QString &offset,
                        const QString &count) const override
    {
        // The offset is the number of rows skipped, so 0 starts at the first row. OFFSET and FETCH
        // are part of order by and cannot stand without it.
        return QStringLiteral("select * from (\n%1\n) jx_rows order by %2 offset %3 rows fetch next %4 rows only")
            .arg(select, key, offset, count);
    }

    QString catalogueColumns() const override
    {
        // One row per column, in table order, with its place in the primary key or null. The key's
        // conditions belong to the left join; moved into the where clause they would drop the
        // columns outside the key.
        return QStringLiteral("select c.table_name, c.column_name, k.ordinal_position from information_schema.columns c "
                              "left join (information_schema.table_constraints t "
                              "join information_schema.key_column_usage k on k.constraint_name = t.constraint_name "
                              "and k.table_schema = t.table_schema and k.table_name = t.table_name) "
                              "on t.constraint_type = 'PRIMARY KEY' and k.table_schema = c.table_schema "
                              "and k.table_name = c.table_name and k.column_name = c.column_name "
                              "where c.table_schema = schema_name() "
                              "order by c.table_name, c.ordinal_position");
    }

    QString leftOf(const QString &expression, int n) const override
    {
        return QStringLiteral("substring(%1, 1, %2)").arg(expression, QString::number(n));
    }

    QString fenAsYuan(const QString &fen) const override
    {
        // Whole yuan, a point, then the remainder padded to two digits: 1205 gives 12 and 5, the 5
        // becomes 05, and the result is 12.05. The expression is repeated, so it must give the
        // same value each time; its brackets keep a sum such as a + b together under the division.
        return QStringLiteral("(cast((%1) / 100 as nvarchar(20)) + N'.' + right(N'0' + cast((%1) % 100 as nvarchar(2)), 2))").arg(fen);
    }

    // Style 120 writes yyyy-mm-dd hh:mi:ss, which is 19 characters, the same shape localTime
    // returns.
    QString selectUtcNow() const override { return QStringLiteral("select convert(nvarchar(19), sysutcdatetime(), 120)"); }

    QString localTime(const QString &utcExpression, int offsetSeconds) const override
    {
        // The offset is added to the UTC time: 28800 turns 2024-01-01 20:00:00 into 2024-01-02
        // 04:00:00.
        return QStringLiteral("convert(nvarchar(19), dateadd(second, %1, cast(%2 as datetime2)), 120)")
            .arg(QString::number(offsetSeconds), utcExpression);
    }

    QString insertReturning(const QString &table, const QStringList &columns, const QStringList &marks) const override
    {
        // The output clause stands between the column list and the values, and makes the insert
        // return its new row, generated values included. SQL Server refuses output without into on
        // a table with enabled triggers. Columns and marks must agree in number and order.
        const QString t = quoteIdentifier(table);
        // An empty column list with empty values is not valid here; default values inserts a row
        // without naming a column.
        if (columns.isEmpty())
            return QStringLiteral("insert into %1 output inserted.* default values").arg(t);
        QStringList quoted;
        for (const QString &c : columns)
            quoted << quoteIdentifier(c);
        return QStringLiteral("insert into %1 (%2) output inserted.* values (%3)")
            .arg(t, quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }

    QString updateReturning(const QString &table, const QString &set, const QString &where, bool keyed) const override
    {
        // Without a key the condition may fit several identical rows, and top (1) changes just one
        // of them. The returned row holds the values after the update.
        return QStringLiteral("update %1%2 set %3 output inserted.* where %4")
            .arg(keyed ? QString() : QStringLiteral("top (1) "), quoteIdentifier(table), set, where);
    }

    QString deleteRows(const QString &table, const QString &where, bool keyed) const override
    {
        return QStringLiteral("delete %1from %2 where %3")
            .arg(keyed ? QString() : QStringLiteral("top (1) "), quoteIdentifier(table), where);
    }

    QString insertKeyUnlessPresent(const QString &table, const QString &key, const QString &mark) const override
    {
        // The key range stays locked to the transaction's end: a second client's look waits.
        const QString t = quoteIdentifier(table), k = quoteIdentifier(key);
        // The mark appears twice, as the value inserted and the value looked for. No row is
        // inserted when the key is there already. updlock matters beside holdlock: with shared
        // locks alone two clients could both pass the look and then block each other's insert.
        return QStringLiteral("insert into %1 (%2) select %3 where not exists (select 1 from %1 with (updlock, holdlock) where %2 = %3)")
            .arg(t, k, mark);
    }

    QString returningAll(const QString &sql) const override
    {
        // The first word decides where the clause goes: after the column list for an insert,
        // before the condition for an update or delete.
        const QString verb = sql.section(QLatin1Char(' '), 0, 0).trimmed().toLower();
        if (verb.startsWith(QLatin1String("insert"))) {
            // The first closing bracket is taken as the end of the column list, so the insert must
            // have one, and no column name may contain a bracket.
            const int close = int(sql.indexOf(QLatin1Char(')')));
            return sql.left(close + 1) + QStringLiteral(" output inserted.*") + sql.mid(close + 1);
        }
        static const QRegularExpression where(QStringLiteral("\\swhere\\s"), QRegularExpression::CaseInsensitiveOption);
        // The first where found must be the statement's own, not one in a subquery of the set
        // list. The match begins at the blank before the word, so "update t set a = 1 where id =
        // 2" becomes "update t set a = 1 output inserted.* where id = 2".
        const int at = int(sql.indexOf(where));
        const QString output = verb.startsWith(QLatin1String("delete")) ? QStringLiteral(" output deleted.*")
                                                                        : QStringLiteral(" output inserted.*");
        if (at < 0)
            return sql + output;
        return sql.left(at) + output + sql.mid(at);
    }

    // A unique index here counts NULLs as equal, so a second one in a single-column index is
    // refused as a duplicate.
    bool uniqueIndexTakesManyNulls() const override { return false; }

    QString returningColumn(const QString &insert, const QString &column) const override
    {
        const int close = int(insert.indexOf(QLatin1Char(')')));
        return insert.left(close + 1) + QStringLiteral(" output inserted.") + quoteIdentifier(column) + insert.mid(close + 1);
    }

    QString selectJsonRows(const QString &placeholder, const QString &leading, int columns) const override
    {
        // Each element read as an array of its own; its position in the outer array orders the rows.
        QStringList texts, with;
        if (!leading.isEmpty())
            texts << leading;
        for (int i = 0; i < columns; ++i) {
            texts << QStringLiteral("j.c%1").arg(i);
            with << QStringLiteral("c%1 nvarchar(max) '$[%1]'").arg(i);
        }
        // openjson returns the key as text; without the cast, row 10 would sort before row 2.
        return QStringLiteral("select %1 from openjson(%2) as r cross apply openjson(r.[value]) with (%3) as j "
                              "order by cast(r.[key] as int)")
            .arg(texts.join(QStringLiteral(", ")), placeholder, with.join(QStringLiteral(", ")));
    }

    SerialisedBegin serialisedBegin(const QString &table) const override
    {
        SerialisedBegin begin;
        // The lock lasts only as long as the transaction, so one must be open when the select
        // runs. tablockx takes the whole table exclusively and holdlock keeps it to the end; the
        // count itself is of no interest.
        begin.driverBegins = true;
        begin.statements << QStringLiteral("select count(*) from %1 with (tablockx, holdlock)").arg(quoteIdentifier(table));
        return begin;
    }

    QString lockRows(const QString &table, const QString &where) const override
    {
        // updlock lets one transaction at a time claim the rows, and holdlock keeps the range
        // locked until the transaction ends.
        return QStringLiteral("select 1 from %1 with (updlock, rowlock, holdlock) where %2").arg(quoteIdentifier(table), where);
    }

    QString lockedExists(const QString &table, const QString &where) const override
    {
        // holdlock keeps the answer true to the transaction's end: a row found cannot be deleted
        // by another client, nor a missing one inserted.
        return QStringLiteral("exists (select 1 from %1 with (holdlock) where %2)").arg(quoteIdentifier(table), where);
    }

    QString identityInsert(const QString &table, bool on) const override
    {
        // A session may have this on for one table at a time, so it must be switched off before
        // the next table's turn.
        return QStringLiteral("set identity_insert %1 %2").arg(quoteIdentifier(table), on ? QStringLiteral("on")
                                                                                           : QStringLiteral("off"));
    }

    // continueNumbering: an identity column continues after the largest value inserted with
    // identity_insert on by itself.

    SqlStatement tableExists(const QString &table) const override
    {
        return {QStringLiteral("select count(*) from information_schema.tables "
                               "where table_schema = schema_name() and table_name = :t"),
                {{QStringLiteral("t"), table}}};
    }

    SqlStatement indexExists(const QString &table, const QString &index) const override
    {
        // object_id parses its argument as a name, so the table goes in quoted; a dot in a bare
        // name would be read as a schema separator.
        return {QStringLiteral("select count(*) from sys.indexes where name = :i and object_id = object_id(:t)"),
                {{QStringLiteral("i"), index}, {QStringLiteral("t"), quoteIdentifier(table)}}};
    }

    QString otherSessions() const override
    {
        // Seeing other logins' sessions needs a server permission; without it the view shows the
        // login's own sessions only, so an empty result does not prove that nobody else is
        // connected.
        return QStringLiteral("select login_name, host_name, program_name from sys.dm_exec_sessions "
                              "where database_id = db_id() and session_id <> @@spid and is_user_process = 1");
    }

    SqlStatement triggerExists(const QString &trigger) const override
    {
        return {QStringLiteral("select count(*) from sys.triggers where name = :n"), {{QStringLiteral("n"), trigger}}};
    }

    SqlStatement identityColumns(const QString &table) const override
    {
        return {QStringLiteral("select name from sys.identity_columns where object_id = object_id(:q)"),
                {{QStringLiteral("q"), quoteIdentifier(table)}}};
    }

protected:
    QString exactMatch(const QString &column, const QVariant &value, bool textColumn, const Bind &bind) const override
    {
        switch (value.typeId()) {
        case QMetaType::QDateTime: {
            // ODBC drivers deliver date-times to the millisecond, the fraction cut: the column is
            // cut alike, the value going back as text so that no time zone converts it.
            const QString text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz"));
            const QString full = QStringLiteral("cast(%1 as datetime2(7))").arg(column);
            // The remainder below a millisecond is subtracted: a fraction of .1234567 is 123456700
            // ns, the remainder is 456700, and .1230000 is left to compare.
            return QStringLiteral("dateadd(nanosecond, -(datepart(nanosecond, %1) % 1000000), %1) = %2")
                .arg(full, bind(text));
        }
        case QMetaType::QTime: {
            // Over ODBC a time comes in whole seconds, the fraction cut.
            const QString full = QStringLiteral("cast(%1 as time(7))").arg(column);
            // Here the whole fraction goes, so 08:30:15.5 matches the value 08:30:15.
            return QStringLiteral("dateadd(nanosecond, -datepart(nanosecond, %1), %1) = %2")
                .arg(full, bind(value.toTime().toString(QStringLiteral("hh:mm:ss"))));
        }
        case QMetaType::QString:
            if (textColumn) {
                // The database's collation ignores letter case, and = ignores trailing blanks.
                const QString p = bind(value);
                // BIN2 compares by code, so A and a differ. len leaves out trailing blanks, so a
                // point is appended to make them count: "A " gives 3 and "A" gives 2. The value is
                // bound once and its mark used twice.
                return QStringLiteral("(%1 = %2 collate Chinese_PRC_BIN2 and len(%1 + N'.') = len(%2 + N'.'))")
                    .arg(column, p);
            }
            return {};
        default:
            return {};
        }
    }

    bool likeSpecial(QChar c) const override { return c == QLatin1Char('['); } // it starts a set
};
} // namespace

const SqlDialect &SqlDialect::sqlServer()
{
    // Built on the first call, which C++ makes thread-safe, and shared by every caller; it has no
    // fields of its own.
    static const SqlServerDialect dialect;
    return dialect;
}
