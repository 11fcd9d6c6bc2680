// Tests of each backend's SQL wording: a table of questions and the text every dialect answers
// (SQL Server's too, as nothing here connects), then the answers that only a database can judge,
// run on the embedded database and the servers.
#include "data/connection.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "support/testdb.h"
#include <QDateTime>
#include <QTimeZone>
#include <QtTest>
#include <functional>
#include <optional>

namespace {

// The dialects as the rows of the table name them.
const SqlDialect &dialectNamed(const QString &name)
{
    // A name that matches none of the three branches gets SQLite, and Answers::of falls back the
    // same way. A dialect added to kDialects alone would therefore be asked as SQLite, compared
    // with SQLite's text and pass, so it needs a branch in both places.
    if (name == QLatin1String("postgresql"))
        return SqlDialect::postgresql();
    if (name == QLatin1String("postgresql-odbc"))
        return SqlDialect::postgresqlOdbc();
    if (name == QLatin1String("sqlserver"))
        return SqlDialect::sqlServer();
    return SqlDialect::sqlite();
}

// Writes bound values behind the SQL as " {name=value, name=value}" in the order they were bound,
// and nothing at all for an empty list. The order is part of what is compared: {i=ix_a, t=[表]}
// would fail if the two were bound the other way round.
QString paramsText(const SqlParams &params)
{
    QStringList parts;
    for (const auto &p : params)
        parts << p.first + QLatin1Char('=') + p.second.toString();
    return parts.isEmpty() ? QString() : QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString statementText(const SqlStatement &s) { return s.sql + paramsText(s.params); }

// sameValue's condition and the values it bound, after one value bound before it.
QString same(const SqlDialect &d, const QVariant &value, QMetaType declared = {})
{
    // sameValue appends to a list that already holds one value, so the expected texts show the new
    // placeholder as :m1, not :m0. That proves the name is free when other values were bound
    // earlier in the same statement.
    SqlParams params{{QStringLiteral("v0"), QStringLiteral("x")}};
    const QString condition = d.sameValue(QStringLiteral("列"), value, declared, params);
    // The value bound beforehand is dropped again, so the answers list just what sameValue added;
    // for a null value that is nothing, and no braces appear.
    params.removeFirst();
    return condition + paramsText(params);
}

// Folds the whole plan into one line. "driver begin; " stands in front when the driver opens the
// transaction, " + " joins statements marked to go together and "; " those sent one by one. Native
// PostgreSQL thus reads "begin + lock table ..." and PostgreSQL over ODBC "driver begin; lock
// table ...".
QString beginText(const SerialisedBegin &b)
{
    QString how = b.driverBegins ? QStringLiteral("driver begin; ") : QString();
    return how + b.statements.join(b.together ? QStringLiteral(" + ") : QStringLiteral("; "));
}

// A date-time with a fixed offset, so that no machine's time zone shows in the texts.
const QDateTime kAt(QDate(2024, 3, 5), QTime(7, 8, 9, 123), QTimeZone(8 * 3600));

using Ask = std::function<QString(const SqlDialect &)>;
// Each entry pairs a name with a function that turns one dialect's reply into text, so that flags,
// lists and statements with parameters can all be compared as strings. A new question needs a row
// of the same name at the same position in answers(), because everyQuestionHasItsRows compares the
// two lists in order.
const QList<std::pair<QString, Ask>> &questions()
{
    static const QList<std::pair<QString, Ask>> all = {
        {"quote", [](const SqlDialect &d) { return d.quoteIdentifier(QStringLiteral("a\"b]c")); }},
        {"script", [](const SqlDialect &d) { return d.scriptName() + QLatin1Char(' ') + d.scriptPath(); }},
        {"maintenance database", [](const SqlDialect &d) { return d.maintenanceDatabase(); }},
        {"create database", [](const SqlDialect &d) { return d.createDatabase(QStringLiteral("Tolvex驾校")); }},
        {"first rows",
         [](const SqlDialect &d) { return d.firstRows(20, QStringLiteral("xh, xm"), QStringLiteral("from t order by xh")); }},
        {"rows after key",
         [](const SqlDialect &d) {
             return d.rowsAfterKey(QStringLiteral("select * from t"), QStringLiteral("xh"), QStringLiteral(":k"),
                                   QStringLiteral(":n"));
         }},
        {"first rows by key",
         [](const SqlDialect &d) {
             // The key is quoted by the dialect under test, so the expected texts differ in "编号"
             // against [编号] as well as in where the limit stands.
             return d.firstRowsByKey(QStringLiteral("select xh as 编号 from t"), d.quoteIdentifier(QStringLiteral("编号")), 128);
         }},
        {"place of key",
         [](const SqlDialect &d) {
             return d.placeOfKey(QStringLiteral("select xh as 编号 from t"), d.quoteIdentifier(QStringLiteral("编号")),
                                 QStringLiteral(":k"), 100);
         }},
        {"rows after a named key",
         [](const SqlDialect &d) {
             return d.rowsAfterKey(QStringLiteral("select xh as 编号 from t"), d.quoteIdentifier(QStringLiteral("编号")),
                                   QStringLiteral(":k"), QStringLiteral(":n"));
         }},
        {"rows at place",
         [](const SqlDialect &d) {
             return d.rowsAtPlace(QStringLiteral("select * from t"), QStringLiteral("xh"), QStringLiteral(":o"),
                                  QStringLiteral(":n"));
         }},
        {"left of", [](const SqlDialect &d) { return d.leftOf(QStringLiteral("考试日期"), 7); }},
        {"distinct by index",
         [](const SqlDialect &d) { return d.distinctByIndex(QStringLiteral("表"), QStringLiteral("jg"), QStringLiteral("籍贯")); }},
        {"utc now", [](const SqlDialect &d) { return d.selectUtcNow(); }},
        {"fen as yuan", [](const SqlDialect &d) { return d.fenAsYuan(QStringLiteral("金额")); }},
        {"local time", [](const SqlDialect &d) { return d.localTime(QStringLiteral("changed_utc"), -3600); }},
        {"like literal", [](const SqlDialect &d) { return d.likePattern(QStringLiteral("50%_a\\[b]")); }},
        {"like kept", [](const SqlDialect &d) { return d.likePattern(QStringLiteral("50%_a\\[b]"), Wildcards::Kept); }},
        {"snapshot", [](const SqlDialect &d) { return d.snapshotRead(); }},
        {"insert",
         [](const SqlDialect &d) {
             return d.insertReturning(QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b\"")},
                                      {QStringLiteral(":v0"), QStringLiteral(":v1")});
         }},
        {"insert defaults", [](const SqlDialect &d) { return d.insertReturning(QStringLiteral("t"), {}, {}); }},
        {"lock rows", [](const SqlDialect &d) { return d.lockRows(QStringLiteral("t"), QStringLiteral("k = :k")); }},
        {"insert key unless present",
         [](const SqlDialect &d) { return d.insertKeyUnlessPresent(QStringLiteral("t"), QStringLiteral("k"), QStringLiteral(":k")); }},
        {"update keyed",
         [](const SqlDialect &d) { return d.updateReturning(QStringLiteral("t"), QStringLiteral("a = :v0"), QStringLiteral("k = :m1"), true); }},
        {"update keyless",
         [](const SqlDialect &d) { return d.updateReturning(QStringLiteral("t"), QStringLiteral("a = :v0"), QStringLiteral("b = :m1"), false); }},
        {"delete keyed", [](const SqlDialect &d) { return d.deleteRows(QStringLiteral("t"), QStringLiteral("k = :m0"), true); }},
        {"delete keyless", [](const SqlDialect &d) { return d.deleteRows(QStringLiteral("t"), QStringLiteral("b = :m0"), false); }},
        {"returning insert",
         [](const SqlDialect &d) { return d.returningAll(QStringLiteral("insert into t (a,b) values (:a,(:b))")); }},
        {"returning update",
         [](const SqlDialect &d) { return d.returningAll(QStringLiteral("update t set a = 1\nWHERE b = 2")); }},
        {"returning update all", [](const SqlDialect &d) { return d.returningAll(QStringLiteral("update t set a = 1")); }},
        {"returning delete", [](const SqlDialect &d) { return d.returningAll(QStringLiteral("delete from t where b = 2")); }},
        {"returning column",
         [](const SqlDialect &d) { return d.returningColumn(QStringLiteral("insert into t (a,b) select x, y from z"), QStringLiteral("id")); }},
        {"same null", [](const SqlDialect &d) { return same(d, QVariant()); }},
        {"same text", [](const SqlDialect &d) { return same(d, QStringLiteral("Ab ")); }},
        {"same empty text", [](const SqlDialect &d) { return same(d, QStringLiteral("")); }},
        {"same number as text", [](const SqlDialect &d) { return same(d, QStringLiteral("1.50"), QMetaType::fromType<double>()); }},
        {"same integer", [](const SqlDialect &d) { return same(d, 42, QMetaType::fromType<int>()); }},
        {"same date", [](const SqlDialect &d) { return same(d, QDate(2024, 1, 2)); }},
        {"same date-time", [](const SqlDialect &d) { return same(d, kAt); }},
        {"same time", [](const SqlDialect &d) { return same(d, QTime(1, 2, 3, 456)); }},
        {"logs in one statement", [](const SqlDialect &d) { return QString::number(d.logsInOneStatement()); }},
        {"json rows", [](const SqlDialect &d) { return d.selectJsonRows(QStringLiteral(":r"), QStringLiteral(":u"), 2); }},
        {"json rows alone", [](const SqlDialect &d) { return d.selectJsonRows(QStringLiteral(":r"), QString(), 1); }},
        {"unique index many nulls", [](const SqlDialect &d) { return QString::number(d.uniqueIndexTakesManyNulls()); }},
        {"serialised begin", [](const SqlDialect &d) { return beginText(d.serialisedBegin(QStringLiteral("表"))); }},
        {"writing begin", [](const SqlDialect &d) { return d.writingBegin(); }},
        {"locked exists", [](const SqlDialect &d) { return d.lockedExists(QStringLiteral("表"), QStringLiteral("xh = :xh")); }},
        {"identity insert",
         [](const SqlDialect &d) {
             // Both directions in one text, split by '|'. A dialect that has no such switch
             // answers two empty strings, which leaves the bare "|".
             return d.identityInsert(QStringLiteral("表"), true) + QLatin1Char('|') + d.identityInsert(QStringLiteral("表"), false);
         }},
        {"continue numbering",
         [](const SqlDialect &d) { return statementText(d.continueNumbering(QStringLiteral("表"), QStringLiteral("id"))); }},
        {"table exists", [](const SqlDialect &d) { return statementText(d.tableExists(QStringLiteral("表"))); }},
        {"index exists",
         [](const SqlDialect &d) { return statementText(d.indexExists(QStringLiteral("表"), QStringLiteral("ix_a"))); }},
        {"trigger exists", [](const SqlDialect &d) { return statementText(d.triggerExists(QStringLiteral("tg_a"))); }},
        {"other sessions", [](const SqlDialect &d) { return d.otherSessions(); }},
        {"identity columns", [](const SqlDialect &d) { return statementText(d.identityColumns(QStringLiteral("表"))); }},
        {"catalogue columns", [](const SqlDialect &d) { return d.catalogueColumns(); }},
        {"kept row count",
         [](const SqlDialect &d) { return d.keptCountsTable() + QLatin1Char('|') + statementText(d.keptRowCount(QStringLiteral("表"))); }},
        {"login facts", [](const SqlDialect &d) { return statementText(d.loginFacts(QStringLiteral("clerk"), QStringLiteral("db_owner"))); }},
        {"server guard",
         [](const SqlDialect &d) {
             // The guard's text is too long to repeat in the table, so the answer is built from
             // the number of statements and from the expected pieces found in them.
             const QStringList statements = d.guardStatements({QStringLiteral("db_owner"), QStringLiteral("clerk"),
                                                               {QStringLiteral("change_log")}, {{QStringLiteral("账"), {QStringLiteral("作废")}}}});
             // Each name in its place: the owner and login as literals, a written-once table's
             // rights taken, the updatable column granted.
             const QString all = statements.join(QLatin1Char('\n'));
             // The count comes first, so a dialect without a guard answers just "0".
             QStringList seen{QString::number(statements.size())};
             // Each piece that is found adds its first two words: "o name := 'db_owner'" gives "o
             // name", and the revoke gives "REVOKE UPDATE,". A piece that is missing or worded
             // differently adds nothing, so the joined text comes out shorter than the expected
             // one and the comparison fails.
             for (const char *part : {"o name := 'db_owner'", "l name := 'clerk'",
                                      "REVOKE UPDATE, DELETE ON %I.%I FROM %I', s, 'change_log', l)",
                                      "GRANT UPDATE (%I) ON %I.%I TO %I', '作废', s, '账', l)"})
                 if (all.contains(QString::fromUtf8(part)))
                     seen << QString::fromUtf8(part).section(QLatin1Char(' '), 0, 1);
             return seen.join(QLatin1Char('|'));
         }},
    };
    return all;
}

// wording_data makes one row for each of these names per question, and dialectNamed and
// Answers::of must both know every name.
const QStringList kDialects{"sqlite", "postgresql", "postgresql-odbc", "sqlserver"};

// What each dialect answers to a question; PostgreSQL over ODBC as natively unless told otherwise.
struct Answers {
    QString question;
    QString sqlite, postgresql, sqlServer;
    // Left unset, it means the same text as native PostgreSQL. An empty string would be different:
    // it would expect an empty answer over ODBC.
    std::optional<QString> postgresqlOdbc;
    QString of(const QString &dialect) const
    {
        if (dialect == QLatin1String("postgresql"))
            return postgresql;
        // value_or falls back only when no text was given, so a change to a native PostgreSQL
        // answer applies to ODBC as well unless the row carries its own fourth text.
        if (dialect == QLatin1String("postgresql-odbc"))
            return postgresqlOdbc.value_or(postgresql);
        if (dialect == QLatin1String("sqlserver"))
            return sqlServer;
        return sqlite;
    }
};

const QList<Answers> &answers()
{
    // Filled once by a lambda that runs on the first call; later calls return the same list.
    static const QList<Answers> all = [] {
        QList<Answers> a;
        // The texts come in a fixed order: SQLite, PostgreSQL, SQL Server, then optionally
        // PostgreSQL over ODBC. All are plain strings, so the compiler will not notice two that
        // were swapped.
        const auto rows = [&a](const char *question, const QString &sqlite, const QString &postgresql,
                               const QString &sqlServer, const std::optional<QString> &postgresqlOdbc = std::nullopt) {
            a.append({QString::fromUtf8(question), sqlite, postgresql, sqlServer, postgresqlOdbc});
        };
        // The name a"b]c holds the closing quote of both styles. Each dialect doubles only its
        // own: the double quote becomes "" between double quotes, and ] becomes ]] between
        // brackets.
        rows("quote", "\"a\"\"b]c\"", "\"a\"\"b]c\"", "[a\"b]]c]");
        rows("script", "sqlite.sql :/db/sqlite.sql", "postgresql.sql :/db/postgresql.sql", "sqlserver.sql :/db/sqlserver.sql");
        rows("maintenance database", "", "postgres", "master");
        // PostgreSQL accepts an encoding other than the template's only when it copies template0,
        // so the template is named along with UTF8.
        rows("create database", "", "CREATE DATABASE \"Tolvex驾校\" TEMPLATE template0 ENCODING 'UTF8'",
             "CREATE DATABASE [Tolvex驾校] COLLATE Chinese_PRC_CI_AS");
        // The limit moves from the end of the statement to right behind select on SQL Server,
        // which is why firstRows takes the columns and the rest as separate arguments.
        rows("first rows", "select xh, xm from t order by xh limit 20", "select xh, xm from t order by xh limit 20",
             "select top (20) xh, xm from t order by xh");
        // The caller's query is wrapped as a derived table, so the key can be compared whatever
        // the query looks like inside. The strict > leaves out the row whose key was passed, so
        // the next page starts after it. The line break before the closing parenthesis keeps a
        // trailing -- comment in the inner query from swallowing it.
        rows("rows after key", "select * from (\nselect * from t\n) jx_rows where xh > :k order by xh limit :n",
             "select * from (\nselect * from t\n) jx_rows where xh > :k order by xh limit :n",
             "select top (:n) * from (\nselect * from t\n) jx_rows where xh > :k order by xh");
        rows("first rows by key", "select * from (\nselect xh as 编号 from t\n) jx_rows order by \"编号\" limit 128",
             "select * from (\nselect xh as 编号 from t\n) jx_rows order by \"编号\" limit 128",
             "select top (128) * from (\nselect xh as 编号 from t\n) jx_rows order by [编号]");
        // Two counts in one row: n is the number of rows after the key, counted no further than
        // 100, and the second is the number of rows before it. With 37 rows after the key the
        // answer is 37 and null, as the case skips the second count. With 5000 after it, n stops
        // at 100 and the rows before are counted. The row with the key itself is in neither count.
        rows("place of key",
             "select jx_a.n, case when jx_a.n < 100 then null else (select count(*) from (\nselect xh as 编号 from t\n) jx_rows "
             "where \"编号\" < :k) end from (select count(*) as n from (select 1 as x from (\nselect xh as 编号 from t\n) jx_rows "
             "where \"编号\" > :k limit 100) jx_after) jx_a",
             "select jx_a.n, case when jx_a.n < 100 then null else (select count(*) from (\nselect xh as 编号 from t\n) jx_rows "
             "where \"编号\" < :k) end from (select count(*) as n from (select 1 as x from (\nselect xh as 编号 from t\n) jx_rows "
             "where \"编号\" > :k limit 100) jx_after) jx_a",
             "select jx_a.n, case when jx_a.n < 100 then null else (select count(*) from (\nselect xh as 编号 from t\n) jx_rows "
             "where [编号] < :k) end from (select count(*) as n from (select top (100) 1 as x from (\nselect xh as 编号 from t\n) "
             "jx_rows where [编号] > :k) jx_after) jx_a");
        // 编号 is an alias given inside the query. A where clause cannot see an alias of its own
        // select, but it can see a column of the derived table around it.
        rows("rows after a named key",
             "select * from (\nselect xh as 编号 from t\n) jx_rows where \"编号\" > :k order by \"编号\" limit :n",
             "select * from (\nselect xh as 编号 from t\n) jx_rows where \"编号\" > :k order by \"编号\" limit :n",
             "select top (:n) * from (\nselect xh as 编号 from t\n) jx_rows where [编号] > :k order by [编号]");
        // SQL Server names the offset before the row count, the others the count before the
        // offset. Values must therefore be bound by name, not by position.
        rows("rows at place", "select * from (\nselect * from t\n) jx_rows order by xh limit :n offset :o",
             "select * from (\nselect * from t\n) jx_rows order by xh limit :n offset :o",
             "select * from (\nselect * from t\n) jx_rows order by xh offset :o rows fetch next :n rows only");
        rows("left of", "substr(考试日期, 1, 7)", "substr(考试日期, 1, 7)", "substring(考试日期, 1, 7)");
        // Walks the index instead of reading every row: the recursion starts at the smallest value
        // and each step takes the smallest one above the last. For a, a, b it yields a, then b,
        // then null, which ends it. min skips nulls, so a separate branch adds one null row if the
        // column holds any. The alias stands on the first branch because a union takes its column
        // names from there. SQL Server answers with an empty text.
        rows("distinct by index",
             "with recursive d(v) as (select min(jg) from 表 union all select (select min(jg) from 表 where jg > d.v) "
             "from d where d.v is not null) select null as 籍贯 where exists (select 1 from 表 where jg is null) "
             "union all select v from d where v is not null",
             "with recursive d(v) as (select min(jg)::text from 表 union all select (select min(jg)::text from 表 "
             "where jg > d.v) from d where d.v is not null) select v as 籍贯 from d where v is not null "
             "union all select null where exists (select 1 from 表 where jg is null)",
             "");
        // All three give the same 19 characters, "2024-03-05 07:08:09", so the texts can be
        // compared across backends.
        rows("utc now", "select strftime('%Y-%m-%d %H:%M:%S', 'now')",
             "select to_char(now() at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS')",
             "select convert(nvarchar(19), sysutcdatetime(), 120)");
        // Integer division gives the yuan and the remainder the two decimals, padded with a zero:
        // 5 becomes 0 and 05, so 0.05. No floating point is involved. The parentheses around the
        // column let a whole expression be passed in.
        rows("fen as yuan", "printf('%d.%02d', (金额) / 100, (金额) % 100)",
             "(((金额) / 100)::text || '.' || lpad(((金额) % 100)::text, 2, '0'))",
             "(cast((金额) / 100 as nvarchar(20)) + N'.' + right(N'0' + cast((金额) % 100 as nvarchar(2)), 2))");
        rows("local time", "datetime(changed_utc, '-3600 seconds')",
             "to_char(cast(changed_utc as timestamp) + interval '-3600 seconds', 'YYYY-MM-DD HH24:MI:SS')",
             "convert(nvarchar(19), dateadd(second, -3600, cast(changed_utc as datetime2)), 120)");
        // The escape character always escaped; '[' only where it starts a set.
        rows("like literal", "50\\%\\_a\\\\[b]", "50\\%\\_a\\\\[b]", "50\\%\\_a\\\\\\[b]");
        // With Wildcards::Kept the typed % and _ go on working as wildcards, while the backslash
        // is still doubled because it is the escape character. SQL Server also gets its [ escaped,
        // which would otherwise open a character set.
        rows("like kept", "50%_a\\\\[b]", "50%_a\\\\[b]", "50%_a\\\\\\[b]");
        // Under repeatable read every statement of the transaction sees the same snapshot. The
        // other two dialects answer with an empty text, which means there is no statement to run.
        rows("snapshot", "", "set transaction isolation level repeatable read, read only", "");

        // The column b" checks that column names are quoted too: its quote is doubled between
        // double quotes and left alone between brackets. SQL Server's output clause has to stand
        // between the column list and the values, not at the end.
        rows("insert", "insert into \"t\" (\"a\",\"b\"\"\") values (:v0,:v1) returning *",
             "insert into \"t\" (\"a\",\"b\"\"\") values (:v0,:v1) returning *",
             "insert into [t] ([a],[b\"]) output inserted.* values (:v0,:v1)");
        // Empty column and value lists must turn into "default values", since "() values ()" is
        // not valid in these dialects.
        rows("insert defaults", "insert into \"t\" default values returning *", "insert into \"t\" default values returning *",
             "insert into [t] output inserted.* default values");
        // SQLite has no row locks, so the plain select stands there. On SQL Server, holdlock keeps
        // the range as well as the row until the transaction ends, so a key that was not found
        // cannot be inserted by another session in the meantime.
        rows("lock rows", "select 1 from \"t\" where k = :k", "select 1 from \"t\" where k = :k for update",
             "select 1 from [t] with (updlock, rowlock, holdlock) where k = :k");
        // SQL Server has no "on conflict", so the row is inserted from a select that first looks
        // for the key. updlock and holdlock keep two sessions from both finding it absent and both
        // inserting it.
        rows("insert key unless present", "insert into \"t\" (\"k\") values (:k) on conflict do nothing",
             "insert into \"t\" (\"k\") values (:k) on conflict do nothing",
             "insert into [t] ([k]) select :k where not exists (select 1 from [t] with (updlock, holdlock) where [k] = :k)");
        rows("update keyed", "update \"t\" set a = :v0 where k = :m1 returning *", "update \"t\" set a = :v0 where k = :m1 returning *",
             "update [t] set a = :v0 output inserted.* where k = :m1");
        // Rows holding the same values cannot be told apart: the first of them is the one written.
        rows("update keyless",
             "update \"t\" set a = :v0 where rowid = (select rowid from \"t\" where b = :m1 limit 1) and b = :m1 returning *",
             "update \"t\" set a = :v0 where ctid = (select ctid from \"t\" where b = :m1 limit 1) and b = :m1 returning *",
             "update top (1) [t] set a = :v0 output inserted.* where b = :m1");
        rows("delete keyed", "delete from \"t\" where k = :m0", "delete from \"t\" where k = :m0", "delete from [t] where k = :m0");
        // The inner select picks one row by its physical address, rowid or ctid, and the condition
        // is repeated outside so that the picked row must still meet it when it is deleted. SQL
        // Server says the same with top (1).
        rows("delete keyless", "delete from \"t\" where rowid = (select rowid from \"t\" where b = :m0 limit 1) and b = :m0",
             "delete from \"t\" where ctid = (select ctid from \"t\" where b = :m0 limit 1) and b = :m0",
             "delete top (1) from [t] where b = :m0");
        // Here the dialect has to rewrite a finished statement. The nested parentheses in
        // (:a,(:b)) show that the output clause goes in front of "values" and is not placed by
        // looking for the last parenthesis.
        rows("returning insert", "insert into t (a,b) values (:a,(:b)) returning *", "insert into t (a,b) values (:a,(:b)) returning *",
             "insert into t (a,b) output inserted.* values (:a,(:b))");
        // The capital WHERE after a line break checks that the keyword is found in any case and
        // after any white space, and that the original break is kept behind the inserted clause.
        rows("returning update", "update t set a = 1\nWHERE b = 2 returning *", "update t set a = 1\nWHERE b = 2 returning *",
             "update t set a = 1 output inserted.*\nWHERE b = 2");
        // Without a where there is nothing to insert in front of, so SQL Server's clause goes at
        // the end.
        rows("returning update all", "update t set a = 1 returning *", "update t set a = 1 returning *",
             "update t set a = 1 output inserted.*");
        // A delete leaves no new row, so the values come from deleted.* and not inserted.*.
        rows("returning delete", "delete from t where b = 2 returning *", "delete from t where b = 2 returning *",
             "delete from t output deleted.* where b = 2");
        // An insert fed by a select has no "values", so the output clause goes in front of the
        // select. The column name is quoted by the dialect.
        rows("returning column", "insert into t (a,b) select x, y from z returning \"id\"",
             "insert into t (a,b) select x, y from z returning \"id\"", "insert into t (a,b) output inserted.[id] select x, y from z");

        // The optimistic checks: exact where = is not, the value bound under the next free name.
        rows("same null", "\"列\" is null", "\"列\" is null", "[列] is null");
        // SQL Server's = ignores trailing spaces, and so does len. The added '.' makes them count:
        // "Ab" gives a length of 3 and "Ab " gives 4, so the two are told apart. The binary
        // collations make the case count, whatever collation the column has.
        rows("same text", "\"列\" = :m1 collate binary {m1=Ab }", "\"列\" = :m1 {m1=Ab }",
             "([列] = :m1 collate Chinese_PRC_BIN2 and len([列] + N'.') = len(:m1 + N'.')) {m1=Ab }");
        // Empty text is compared with = and bound as a value; only a null becomes "is null". The
        // two must stay distinct, or a check against an empty text would also accept a null.
        rows("same empty text", "\"列\" = :m1 collate binary {m1=}", "\"列\" = :m1 {m1=}",
             "([列] = :m1 collate Chinese_PRC_BIN2 and len([列] + N'.') = len(:m1 + N'.')) {m1=}");
        // The value is text but the column was declared a number. PostgreSQL has no = between a
        // number and a text, so the column is cast, and 1.50 then matches only a column that
        // prints as 1.50. SQL Server converts the value by itself, so the text comparison with its
        // collation and length is left out.
        rows("same number as text", "\"列\" = :m1 collate binary {m1=1.50}", "cast(\"列\" as text) = :m1 {m1=1.50}",
             "[列] = :m1 {m1=1.50}");
        rows("same integer", "\"列\" = :m1 {m1=42}", "\"列\" = :m1 {m1=42}", "[列] = :m1 {m1=42}");
        rows("same date", "\"列\" = :m1 {m1=2024-01-02}", "\"列\" = :m1 {m1=2024-01-02}", "[列] = :m1 {m1=2024-01-02}");
        // The bound value has milliseconds while the column may hold finer parts, so these are
        // removed before comparing. Native PostgreSQL rounds by adding half a millisecond: .123456
        // becomes .123 and .123500 becomes .124. ODBC only cuts off. SQL Server subtracts the
        // remainder: 123456700 % 1000000 is 456700 nanoseconds, which leaves .123. The offset
        // +08:00 is missing from the value bound for SQL Server and over ODBC.
        rows("same date-time", "\"列\" = :m1 {m1=2024-03-05T07:08:09.123+08:00}",
             "date_trunc('milliseconds', \"列\" + interval '0.5 milliseconds') = :m1 {m1=2024-03-05T07:08:09.123+08:00}",
             "dateadd(nanosecond, -(datepart(nanosecond, cast([列] as datetime2(7))) % 1000000), cast([列] as datetime2(7))) = :m1 "
             "{m1=2024-03-05T07:08:09.123}",
             QStringLiteral("date_trunc('milliseconds', \"列\") = :m1 {m1=2024-03-05T07:08:09.123}"));
        // SQL Server and PostgreSQL over ODBC compare whole seconds: the value is bound as
        // 01:02:03 and the column's fraction is removed to match. Native PostgreSQL keeps
        // milliseconds, rounded as for date-times. The casts to interval are there because
        // date_trunc works on timestamps and intervals, not on times.
        rows("same time", "\"列\" = :m1 {m1=01:02:03.456}",
             "date_trunc('milliseconds', cast(\"列\" as interval) + interval '0.5 milliseconds') = cast(:m1 as interval) "
             "{m1=01:02:03.456}",
             "dateadd(nanosecond, -datepart(nanosecond, cast([列] as time(7))), cast([列] as time(7))) = :m1 {m1=01:02:03}",
             QStringLiteral("date_trunc('second', cast(\"列\" as interval)) = cast(:m1 as interval) {m1=01:02:03}"));
        rows("logs in one statement", "0", "1", "0");
        // The whole batch travels as one JSON value, an array of arrays, with :u repeated in front
        // of each row. PostgreSQL and SQL Server are told to keep the array's order. SQL Server's
        // key is text, so it is cast to int: as text, "10" would sort before "2".
        rows("json rows", "select :u, json_extract(value, '$[0]'), json_extract(value, '$[1]') from json_each(:r)",
             "select :u, e ->> 0, e ->> 1 from json_array_elements(cast(:r as json)) with ordinality as r(e, n) order by n",
             "select :u, j.c0, j.c1 from openjson(:r) as r cross apply openjson(r.[value]) with (c0 nvarchar(max) '$[0]', "
             "c1 nvarchar(max) '$[1]') as j order by cast(r.[key] as int)");
        // An empty second argument leaves the constant column out altogether, so the select has
        // one column and not two.
        rows("json rows alone", "select json_extract(value, '$[0]') from json_each(:r)",
             "select e ->> 0 from json_array_elements(cast(:r as json)) with ordinality as r(e, n) order by n",
             "select j.c0 from openjson(:r) as r cross apply openjson(r.[value]) with (c0 nvarchar(max) '$[0]') as j "
             "order by cast(r.[key] as int)");
        // SQL Server treats nulls in a unique index as equal and accepts only one. The other two
        // accept any number of them.
        rows("unique index many nulls", "1", "1", "0");

        // SQLite locks the whole database for writing at once, so the table is not named.
        // PostgreSQL's mode shuts out other writers and other holders of the same mode but still
        // lets plain reads through. SQL Server has no lock statement for tables, so a count is run
        // for the sake of its hints: tablockx takes the table and holdlock keeps it until the
        // transaction ends.
        rows("serialised begin", "begin immediate", "begin + lock table \"表\" in share row exclusive mode",
             "driver begin; select count(*) from [表] with (tablockx, holdlock)",
             QStringLiteral("driver begin; lock table \"表\" in share row exclusive mode"));
        rows("writing begin", "begin immediate", "", "");
        // The row that was found stays locked until the transaction ends, so it cannot be deleted
        // between this check and the write that relies on it.
        rows("locked exists", "exists (select 1 from \"表\" where xh = :xh)", "exists (select 1 from \"表\" where xh = :xh for share)",
             "exists (select 1 from [表] with (holdlock) where xh = :xh)");
        rows("identity insert", "|", "|", "set identity_insert [表] on|set identity_insert [表] off");
        // The final false makes the given number itself the next one: with a highest id of 41,
        // setval receives 42 and the next row gets 42. An empty table gives 0 + 1, so numbering
        // starts at 1. The table is bound with its quotes because pg_get_serial_sequence reads
        // that argument as an identifier, whereas the column name is taken literally.
        rows("continue numbering", "",
             "select setval(pg_get_serial_sequence(:t, :c), coalesce((select max(\"id\") from \"表\"), 0) + 1, false) "
             "{t=\"表\", c=id}",
             "");
        rows("table exists", "select count(*) from sqlite_master where type = 'table' and name = :t {t=表}",
             "select count(*) from information_schema.tables where table_schema = current_schema() and table_name = :t {t=表}",
             "select count(*) from information_schema.tables where table_schema = schema_name() and table_name = :t {t=表}");
        // On SQL Server an index name is unique only within its table, so the table is bound as
        // well.
        rows("index exists", "select count(*) from sqlite_master where type = 'index' and name = :i {i=ix_a}",
             "select count(*) from pg_indexes where schemaname = current_schema() and indexname = :i {i=ix_a}",
             "select count(*) from sys.indexes where name = :i and object_id = object_id(:t) {i=ix_a, t=[表]}");
        // PostgreSQL makes internal triggers of its own to enforce foreign keys; tgisinternal
        // keeps those out of the count.
        rows("trigger exists", "select count(*) from sqlite_master where type = 'trigger' and name = :n {n=tg_a}",
             "select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid join pg_namespace s on s.oid = c.relnamespace "
             "where s.nspname = current_schema() and t.tgname = :n and not t.tgisinternal {n=tg_a}",
             "select count(*) from sys.triggers where name = :n {n=tg_a}");
        // The asking session is excluded by its own id, and background processes by their type.
        // client_addr is null for a connection over a local socket, which is shown as 'local'.
        rows("other sessions", "",
             "select coalesce(usename, ''), coalesce(host(client_addr), 'local'), coalesce(application_name, '') "
             "from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid() and backend_type = 'client backend'",
             "select login_name, host_name, program_name from sys.dm_exec_sessions "
             "where database_id = db_id() and session_id <> @@spid and is_user_process = 1");
        // PostgreSQL numbers a column in two ways, as an identity or through a default that calls
        // nextval, as serial columns do. Both count.
        rows("identity columns", "",
             "select column_name from information_schema.columns where table_schema = current_schema() and table_name = :t "
             "and (is_identity = 'YES' or column_default like 'nextval(%') {t=表}",
             "select name from sys.identity_columns where object_id = object_id(:q) {q=[表]}");
        // One row per column, with the third value telling its place in the primary key, or null
        // for a column outside it; the left join keeps those columns in. PostgreSQL leaves dropped
        // columns in its catalogue, so attisdropped filters them out.
        rows("catalogue columns", "",
             "select c.relname, a.attname, array_position(i.indkey::int2[], a.attnum) "
             "from pg_class c join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
             "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
             "where c.relnamespace = current_schema()::regnamespace and c.relkind in ('r', 'p', 'v', 'm', 'f') "
             "order by c.relname, a.attnum",
             "select c.table_name, c.column_name, k.ordinal_position from information_schema.columns c "
             "left join (information_schema.table_constraints t "
             "join information_schema.key_column_usage k on k.constraint_name = t.constraint_name "
             "and k.table_schema = t.table_schema and k.table_name = t.table_name) "
             "on t.constraint_type = 'PRIMARY KEY' and k.table_schema = c.table_schema "
             "and k.table_name = c.table_name and k.column_name = c.column_name "
             "where c.table_schema = schema_name() "
             "order by c.table_name, c.ordinal_position");
        // The kept numbers are used only if the table has a row with base = 1; otherwise the rows
        // are really counted. Several rows may add up: 100, 3 and -1 give 102. The sum is cast
        // back to bigint to match the type of count(*). The other dialects answer nothing for
        // either part.
        rows("kept row count", "|",
             "jx_row_count|select case when exists (select 1 from jx_row_count where table_name = :jx_counted and base = 1) "
             "then (select sum(n) from jx_row_count where table_name = :jx_counted)::bigint "
             "else (select count(*) from \"表\") end {jx_counted=表}",
             "|");
        // pg_has_role raises an error for a role that does not exist, so both names are looked up
        // first and the answer is 0 if either is missing.
        rows("login facts", "",
             "select (select rolsuper::int from pg_roles where rolname = current_user), "
             "(select count(*) from pg_roles where rolname = :l and rolcanlogin), "
             "(select count(*) from pg_roles where rolname = :l and (rolsuper or rolcreaterole)), "
             "(select case when exists (select from pg_roles where rolname = :o) "
             "and exists (select from pg_roles where rolname = :l) "
             "then pg_has_role(:l, :o, 'MEMBER')::int else 0 end), current_user {l=clerk, o=db_owner}",
             "");
        rows("server guard", "0", "1|o name|l name|REVOKE UPDATE,|GRANT UPDATE", "0");
        return a;
    }();
    return all;
}

} // namespace

// The wording tests and dialectOfTheSettings need no server, while onTheDatabase opens a test
// database for its backend. A change of SQL therefore has to pass twice: as text in the table, and
// by its effect where a database can run it.
class TestDialect : public QObject {
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void everyQuestionHasItsRows();
    void dialectOfTheSettings();
    void onTheDatabase_data() { jxtest::addBackendRows(true); }
    void onTheDatabase();
};

void TestDialect::wording_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("answer");
    // Every answer is crossed with every dialect, which gives rows named like "sqlserver: like
    // kept", so a failure names both.
    for (const Answers &a : answers())
        for (const QString &d : kDialects)
            QTest::newRow(qPrintable(d + QStringLiteral(": ") + a.question)) << d << a.question << a.of(d);
}

void TestDialect::wording()
{
    QFETCH(QString, dialect);
    QFETCH(QString, question);
    QFETCH(QString, answer);
    // The function is looked up again by name, since the data table carries only strings. The
    // first match wins, so a second question of the same name would never be asked here;
    // everyQuestionHasItsRows is what catches that.
    for (const auto &q : questions())
        if (q.first == question) {
            QCOMPARE(q.second(dialectNamed(dialect)), answer);
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no such question: ") + question));
}

void TestDialect::everyQuestionHasItsRows()
{
    // Each question asked is answered in the table, once, and the table asks nothing else.
    QStringList asked, answered;
    for (const auto &q : questions())
        asked << q.first;
    for (const Answers &a : answers())
        answered << a.question;
    // The lists are compared in order, so a row that is missing, doubled, misspelt or merely out
    // of place fails.
    QCOMPARE(answered, asked);
}

void TestDialect::dialectOfTheSettings()
{
    ConnectionSettings s;
    // Addresses are compared, not contents: each dialect is one shared object, and the same one
    // must come back. Settings left at their defaults mean SQLite.
    QCOMPARE(&SqlDialect::of(s), &SqlDialect::sqlite());
    s.backend = Backend::PostgreSQL;
    QCOMPARE(&SqlDialect::of(s), &SqlDialect::postgresql());
    QVERIFY(!SqlDialect::of(s).odbc());
    s.backend = Backend::Odbc;
    // For ODBC the driver's name decides the dialect: a PostgreSQL driver gets the ODBC variant,
    // and FreeTDS below gets SQL Server.
    s.odbcDriver = QStringLiteral("PostgreSQL Unicode");
    QCOMPARE(&SqlDialect::of(s), &SqlDialect::postgresqlOdbc());
    QVERIFY(SqlDialect::of(s).odbc());
    // The ODBC variant is a separate object but reports the same kind, so code that asks only for
    // the kind treats both as PostgreSQL.
    QCOMPARE(SqlDialect::of(s).kind(), Dialect::PostgreSQL);
    s.odbcDriver = QStringLiteral("FreeTDS");
    QCOMPARE(&SqlDialect::of(s), &SqlDialect::sqlServer());

    Connection c(QStringLiteral("tst_dialect"));
    // The connection is never opened; the settings alone have to decide its dialect.
    c.setSettings(s);
    QCOMPARE(&c.sql(), &SqlDialect::sqlServer());
    // The one bracket in the name is doubled and the closing one follows, which makes three.
    QCOMPARE(c.quoteIdentifier(QStringLiteral("a]")), QStringLiteral("[a]]]"));
    QCOMPARE(&SqlDialect::of(&c), &SqlDialect::sqlServer());
    // Without a connection the dialect is SQLite. The cast gives nullptr the pointer type that
    // this overload of of() takes.
    QCOMPARE(&SqlDialect::of(static_cast<const Connection *>(nullptr)), &SqlDialect::sqlite());
    for (Dialect d : {Dialect::SQLite, Dialect::PostgreSQL, Dialect::SqlServer})
        QCOMPARE(SqlDialect::of(d).kind(), d);
    QCOMPARE(SqlDialect::likeEscapeClause(), QStringLiteral(" escape '\\'"));
}

void TestDialect::onTheDatabase()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    Connection &c = db.check();
    const SqlDialect &d = c.sql();

    // The server's clock in UTC, in the form the login lockout compares.
    QSqlQuery now = c.run(d.selectUtcNow());
    QVERIFY(now.next());
    QDateTime server = QDateTime::fromString(now.value(0).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The parsed text carries no zone and is first taken as local time. This relabels the same
    // digits as UTC; without it the difference below would include the machine's offset.
    server.setTimeZone(QTimeZone::utc());
    // Two minutes leave room for a server whose clock differs a little, yet a wrong zone, at least
    // a quarter of an hour off, still fails.
    QVERIFY2(qAbs(server.secsTo(QDateTime::currentDateTimeUtc())) < 120, qPrintable(now.value(0).toString()));

    c.run(QStringLiteral("create table jx_words (w varchar(20), at_utc varchar(19))"));
    c.run(QStringLiteral("insert into jx_words (w, at_utc) values (:w, :t)"),
          {{QStringLiteral("w"), QStringLiteral("2024-03-甲")}, {QStringLiteral("t"), QStringLiteral("2024-03-01 00:30:00")}});
    c.run(QStringLiteral("insert into jx_words (w, at_utc) values (:w, :t)"),
          {{QStringLiteral("w"), QStringLiteral("b_c")}, {QStringLiteral("t"), QStringLiteral("2024-03-01 00:30:00")}});
    QSqlQuery q = c.run(d.firstRows(1, d.leftOf(QStringLiteral("w"), 7) + QStringLiteral(", ")
                                           + d.localTime(QStringLiteral("at_utc"), -3600),
                                    QStringLiteral("from jx_words order by w")));
    QVERIFY(q.next());
    // "2024-03-甲" sorts before "b_c", so it is the first row, and its first seven characters are
    // 2024-03.
    QCOMPARE(q.value(0).toString(), QStringLiteral("2024-03"));
    // One hour back from 00:30 on 1 March crosses both the day and the month, and lands on 29
    // February because 2024 is a leap year.
    QCOMPARE(q.value(1).toString(), QStringLiteral("2024-02-29 23:30:00"));
    // Two rows are in the table, so the absence of a second one here proves the limit.
    QVERIFY(!q.next());

    // Amounts in fen shown as yuan, in integer arithmetic.
    q = c.run(QStringLiteral("select %1, %2, %3").arg(d.fenAsYuan(QStringLiteral("5")), d.fenAsYuan(QStringLiteral("123450")),
                                                      d.fenAsYuan(QStringLiteral("9999999999"))));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0.05"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("1234.50"));
    // 9999999999 does not fit in 32 bits, so this also shows that the division is done in a wider
    // type.
    QCOMPARE(q.value(2).toString(), QStringLiteral("99999999.99"));

    // Many rows bound as one JSON value come in as their texts, nulls as NULL.
    c.run(QStringLiteral("insert into jx_words (w, at_utc) ") + d.selectJsonRows(QStringLiteral(":r"), QStringLiteral(":w"), 1),
          {{QStringLiteral("w"), QStringLiteral("json")},
           {QStringLiteral("r"), QStringLiteral(R"([["2024-03-02 '\"甲"], [null], ["2024-03-01 00:00:00"]])")}});
    // Backends disagree on whether nulls sort first or last; coalesce turns them into empty text,
    // which comes first on all of them. The value with ' and " shows that both quotes survive the
    // JSON and the binding.
    QCOMPARE(db.rows(QStringLiteral("select at_utc from jx_words where w = 'json' order by coalesce(at_utc, '')")),
             (QList<QStringList>{{"<NULL>"}, {"2024-03-01 00:00:00"}, {"2024-03-02 '\"甲"}}));
    c.run(QStringLiteral("delete from jx_words where w = 'json'"));

    // A typed _ matches itself alone.
    q = c.run(QStringLiteral("select count(*) from jx_words where w like :p") + SqlDialect::likeEscapeClause(),
              {{QStringLiteral("p"), QStringLiteral("%") + d.likePattern(QStringLiteral("_")) + QStringLiteral("%")}});
    QVERIFY(q.next());
    // The pattern is %\_%, which only "b_c" matches. Unescaped, the _ would stand for any
    // character and both rows would count.
    QCOMPARE(q.value(0).toInt(), 1);

    // The catalogue: what the schema script made is there, and nothing else.
    QVERIFY(schema::tableExists(c, QStringLiteral("受训人员信息")));
    QVERIFY(!schema::tableExists(c, QStringLiteral("jx_none")));
    QVERIFY(schema::indexExists(c, QStringLiteral("受训人员信息"), QStringLiteral("ix_trainee_zy")));
    QVERIFY(!schema::indexExists(c, QStringLiteral("受训人员信息"), QStringLiteral("ix_none")));
    const QStringList identities = schema::identityColumns(c, QStringLiteral("部门"));
    // The list is empty on SQLite, so the numbering loop further down does nothing there.
    QCOMPARE(identities, c.dialect() == Dialect::SQLite ? QStringList() : QStringList{QStringLiteral("jx_rowid")});

    // Rows brought in with their own numbers: the next one the database gives follows them.
    c.runInTransaction([&] {
        // An empty answer means the dialect needs no switch, and an empty statement must not be
        // run. On SQL Server the switch belongs to the session, so it has to be set on the
        // connection that inserts.
        const QString on = d.identityInsert(QStringLiteral("部门"), true);
        if (!on.isEmpty())
            c.run(on);
        c.run(QStringLiteral("insert into %1 (%2, jx_rowid) values (:n, 41)")
                  .arg(c.quoteIdentifier(QStringLiteral("部门")), c.quoteIdentifier(QStringLiteral("名称"))),
              {{QStringLiteral("n"), QStringLiteral("甲")}});
        // SQL Server allows the switch on one table at a time per session, so it is turned off
        // again before anything else can need it.
        const QString off = d.identityInsert(QStringLiteral("部门"), false);
        if (!off.isEmpty())
            c.run(off);
        for (const QString &column : identities) {
            // An explicit number does not move PostgreSQL's sequence, so it has to be set behind
            // the highest row. SQL Server moves its counter by itself, and its statement is empty.
            const SqlStatement next = d.continueNumbering(QStringLiteral("部门"), column);
            if (!next.sql.isEmpty())
                c.run(next.sql, next.params);
        }
    });
    c.run(QStringLiteral("insert into %1 (%2) values (:n)")
              .arg(c.quoteIdentifier(QStringLiteral("部门")), c.quoteIdentifier(QStringLiteral("名称"))),
          {{QStringLiteral("n"), QStringLiteral("乙")}});
    // The row inserted without a number must get 41 + 1. Had the sequence stayed behind, the new
    // row would have taken a lower number and the maximum would still be 41.
    QCOMPARE(db.scalar(QStringLiteral("select max(jx_rowid) from %1").arg(c.quoteIdentifier(QStringLiteral("部门")))),
             QStringLiteral("42"));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it for the test to link.
QTEST_MAIN(TestDialect)
#include "tst_dialect.moc"
