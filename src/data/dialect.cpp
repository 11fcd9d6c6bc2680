// The wording SQLite and PostgreSQL share, and finding the dialect of a backend (a connection's is
// found in connection.cpp, which knows the class).
#include "data/dialect.h"

// Builds SQL text from names, conditions and placeholders, giving the wording that holds unless a
// dialect class overrides it. The two lookups at the top turn a dialect or connection settings
// into one of the shared dialect objects; callers then ask that object for statements. The writing
// methods quote table and column names through the virtual quoteIdentifier, so an override changes
// them too. Where a dialect has nothing to say, the default is an empty text, list or statement,
// which callers must test for before running it.
SqlDialect::~SqlDialect() = default;

const SqlDialect &SqlDialect::of(Dialect dialect)
{
    switch (dialect) {
    case Dialect::SQLite:
        break;
    case Dialect::PostgreSQL:
        return postgresql();
    case Dialect::SqlServer:
        return sqlServer();
    }
    // SQLite is reached by the break above and also by a value outside the enumeration, so a
    // dialect is returned in every case.
    return sqlite();
}

const SqlDialect &SqlDialect::of(const ConnectionSettings &settings)
{
    const Dialect dialect = dialectOf(settings);
    // The backend matters for PostgreSQL alone; the enumeration by itself cannot tell its two
    // objects apart.
    if (dialect == Dialect::PostgreSQL && settings.backend == Backend::Odbc)
        return postgresqlOdbc();
    return of(dialect);
}

QString SqlDialect::quoteIdentifier(const QString &name) const
{
    QString n = name;
    // A name a"b becomes "a""b", so a quote inside the name cannot end the identifier early.
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString SqlDialect::scriptPath() const { return QStringLiteral(":/db/") + scriptName(); }

QString SqlDialect::createDatabase(const QString &) const { return {}; }

SqlStatement SqlDialect::loginFacts(const QString &, const QString &) const { return {}; }

QStringList SqlDialect::guardStatements(const ServerGuardPlan &) const { return {}; }

QString SqlDialect::firstRows(int n, const QString &columns, const QString &rest) const
{
    // The number is made a string so that one arg call fills all the places in a single pass. With
    // chained calls, a %1 inside `columns` or `rest` would be taken for a place to fill.
    return QStringLiteral("select %1 %2 limit %3").arg(columns, rest, QString::number(n));
}

QString SqlDialect::rowsAfterKey(const QString &select, const QString &key, const QString &after,
                                 const QString &count) const
{
    // The line breaks around the inner select keep a trailing -- comment in it from swallowing the
    // closing parenthesis. Rows with a NULL key fail the comparison and are left out.
    return QStringLiteral("select * from (\n%1\n) jx_rows where %2 > %3 order by %2 limit %4").arg(select, key, after, count);
}

QString SqlDialect::firstRowsByKey(const QString &select, const QString &key, int count) const
{
    return QStringLiteral("select * from (\n%1\n) jx_rows order by %2 limit %3").arg(select, key, QString::number(count));
}

QString SqlDialect::placeOfKey(const QString &select, const QString &key, const QString &value, int limit) const
{
    // The inner limit stops the first count early. With a limit of 100, 3 later rows give (3,
    // NULL), while 250 give 100 and the count of earlier rows. The placeholder `value` stands in
    // the text twice, so both places need the same value.
    return QStringLiteral("select jx_a.n, case when jx_a.n < %4 then null else "
                          "(select count(*) from (\n%1\n) jx_rows where %2 < %3) end "
                          "from (select count(*) as n from (select 1 as x from (\n%1\n) jx_rows where %2 > %3 limit %4) jx_after) jx_a")
        .arg(select, key, value, QString::number(limit));
}

SqlStatement SqlDialect::keptRowCount(const QString &) const { return {}; }

QString SqlDialect::distinctByIndex(const QString &, const QString &, const QString &) const { return {}; }

QString SqlDialect::rowsAtPlace(const QString &select, const QString &key, const QString &offset,
                                const QString &count) const
{
    // The offset counts rows to skip: offset 200 with count 100 gives rows 201 to 300.
    return QStringLiteral("select * from (\n%1\n) jx_rows order by %2 limit %4 offset %3").arg(select, key, offset, count);
}

QString SqlDialect::leftOf(const QString &expression, int n) const
{
    return QStringLiteral("substr(%1, 1, %2)").arg(expression, QString::number(n));
}

namespace {
// likeEscapeClause spells this character out again, so the two must change together.
const QChar kLikeEscape = QLatin1Char('\\');
} // namespace

QString SqlDialect::likePattern(const QString &text, Wildcards wildcards) const
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    for (const QChar c : text) {
        const bool wildcard = c == QLatin1Char('%') || c == QLatin1Char('_');
        // As Literal, 50% becomes 50\%; as Kept it stays 50%. A backslash is doubled either way,
        // since a single one would escape whatever follows it.
        if (c == kLikeEscape || (wildcard && wildcards == Wildcards::Literal) || likeSpecial(c))
            pattern += kLikeEscape;
        pattern += c;
    }
    return pattern;
}

QString SqlDialect::likeEscapeClause() { return QStringLiteral(" escape '\\'"); }

bool SqlDialect::likeSpecial(QChar) const { return false; }

QString SqlDialect::insertReturning(const QString &table, const QStringList &columns, const QStringList &marks) const
{
    const QString t = quoteIdentifier(table);
    // An empty column list in parentheses is not valid SQL here, hence the separate form.
    if (columns.isEmpty())
        return QStringLiteral("insert into %1 default values returning *").arg(t);
    QStringList quoted;
    for (const QString &c : columns)
        quoted << quoteIdentifier(c);
    // `marks` must match `columns` in number and order; nothing here checks it.
    return QStringLiteral("insert into %1 (%2) values (%3) returning *")
        .arg(t, quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QString SqlDialect::updateReturning(const QString &table, const QString &set, const QString &where, bool keyed) const
{
    const QString t = quoteIdentifier(table);
    return QStringLiteral("update %1 set %2 where %3 returning *").arg(t, set, keyed ? where : oneRowOf(t, where));
}

QString SqlDialect::deleteRows(const QString &table, const QString &where, bool keyed) const
{
    const QString t = quoteIdentifier(table);
    return QStringLiteral("delete from %1 where %2").arg(t, keyed ? where : oneRowOf(t, where));
}

QString SqlDialect::insertKeyUnlessPresent(const QString &table, const QString &key, const QString &mark) const
{
    // No conflict target is named, so a clash with any unique constraint of the table is passed
    // over too, not just one on the key.
    return QStringLiteral("insert into %1 (%2) values (%3) on conflict do nothing")
        .arg(quoteIdentifier(table), quoteIdentifier(key), mark);
}

// The clause goes at the very end, so `sql` must not close with a semicolon.
QString SqlDialect::returningAll(const QString &sql) const { return sql + QStringLiteral(" returning *"); }

QString SqlDialect::returningColumn(const QString &insert, const QString &column) const
{
    return insert + QStringLiteral(" returning ") + quoteIdentifier(column);
}

// Leaves the condition as it is; narrowing it to a single row is up to an override, as PostgreSQL
// does with ctid.
QString SqlDialect::oneRowOf(const QString &, const QString &where) const { return where; }

QString SqlDialect::sameValue(const QString &column, const QVariant &value, QMetaType declared, SqlParams &params) const
{
    const QString col = quoteIdentifier(column);
    // Comes first because a comparison with NULL by = is never true.
    if (value.isNull())
        return col + QStringLiteral(" is null");
    // With two values already in `params` the name is m2, and the next call gets m3. The name is
    // fixed before `bind` runs, so `bind` may be called only once per call.
    const QString name = QStringLiteral("m%1").arg(params.size());
    const Bind bind = [&](const QVariant &v) {
        params.append({name, v});
        return QLatin1Char(':') + name;
    };
    // A column whose type the driver did not declare counts as text.
    const bool textColumn = !declared.isValid() || declared.id() == QMetaType::QString;
    // An override that returns an empty text must not have called `bind`, or the value would be
    // added again below under the same name.
    const QString exact = exactMatch(col, value, textColumn, bind);
    if (!exact.isEmpty())
        return exact;
    // Integers, floating-point numbers (delivered and bound as doubles, which both sides take
    // exactly), truth values, dates, bytes, and texts wherever their = is exact.
    return QStringLiteral("%1 = %2").arg(col, bind(value));
}

QString SqlDialect::exactMatch(const QString &, const QVariant &, bool, const Bind &) const { return {}; }

QString SqlDialect::lockedExists(const QString &table, const QString &where) const
{
    return QStringLiteral("exists (select 1 from %1 where %2)").arg(quoteIdentifier(table), where);
}

QString SqlDialect::lockRows(const QString &table, const QString &where) const
{
    return QStringLiteral("select 1 from %1 where %2").arg(quoteIdentifier(table), where);
}

QString SqlDialect::identityInsert(const QString &, bool) const { return {}; }

SqlStatement SqlDialect::continueNumbering(const QString &, const QString &) const { return {}; }

SqlStatement SqlDialect::identityColumns(const QString &) const { return {}; }
