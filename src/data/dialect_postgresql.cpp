// PostgreSQL's wording, through Qt's own driver or over ODBC (psqlODBC): the statements are the
// same; what differs is how the drivers deliver times, and what they send in one message.
#include "data/dialect.h"
#include <QDateTime>
#include <QTime>

namespace {
class PostgresDialect final : public SqlDialect {
public:
    explicit PostgresDialect(bool odbc) : odbc_(odbc) {}

    Dialect kind() const override { return Dialect::PostgreSQL; }
    bool odbc() const override { return odbc_; }
    QString scriptName() const override { return QStringLiteral("postgresql.sql"); }
    QString maintenanceDatabase() const override { return QStringLiteral("postgres"); }

    QString createDatabase(const QString &name) const override
    {
        return QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(quoteIdentifier(name));
    }

    // An ascending index holds NULLs last. The values are texts both in the first step and in
    // the later ones, as a recursive query requires.
    QString distinctByIndex(const QString &table, const QString &column, const QString &alias) const override
    {
        return QStringLiteral("with recursive d(v) as (select min(%2)::text from %1 union all "
                              "select (select min(%2)::text from %1 where %2 > d.v) from d where d.v is not null) "
                              "select v as %3 from d where v is not null "
                              "union all select null where exists (select 1 from %1 where %2 is null)")
            .arg(table, column, alias);
    }

    QString fenAsYuan(const QString &fen) const override
    {
        return QStringLiteral("(((%1) / 100)::text || '.' || lpad(((%1) % 100)::text, 2, '0'))").arg(fen);
    }

    QString keptCountsTable() const override { return QStringLiteral("jx_row_count"); }

    SqlStatement keptRowCount(const QString &table) const override
    {
        return {QStringLiteral("select case when exists (select 1 from jx_row_count where table_name = :jx_counted and base = 1) "
                               "then (select sum(n) from jx_row_count where table_name = :jx_counted)::bigint "
                               "else (select count(*) from %1) end")
                    .arg(quoteIdentifier(table)),
                {{QStringLiteral("jx_counted"), table}}};
    }

    // From the system catalogue itself: the information schema's views of the same take several
    // times as long to answer.
    QString catalogueColumns() const override
    {
        return QStringLiteral("select c.relname, a.attname, array_position(i.indkey::int2[], a.attnum) "
                              "from pg_class c join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 "
                              "and not a.attisdropped "
                              "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
                              "where c.relnamespace = current_schema()::regnamespace "
                              "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                              "order by c.relname, a.attnum");
    }

    QString selectUtcNow() const override
    {
        return QStringLiteral("select to_char(now() at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS')");
    }

    QString localTime(const QString &utcExpression, int offsetSeconds) const override
    {
        return QStringLiteral("to_char(cast(%1 as timestamp) + interval '%2 seconds', 'YYYY-MM-DD HH24:MI:SS')")
            .arg(utcExpression, QString::number(offsetSeconds));
    }

    QString snapshotRead() const override
    {
        return QStringLiteral("set transaction isolation level repeatable read, read only");
    }

    // A data-modifying WITH is atomic by itself: the change and its log rows in one statement.
    bool logsInOneStatement() const override { return true; }

    QString selectJsonRows(const QString &placeholder, const QString &leading, int columns) const override
    {
        QStringList texts;
        if (!leading.isEmpty())
            texts << leading;
        for (int i = 0; i < columns; ++i)
            texts << QStringLiteral("e ->> %1").arg(i);
        return QStringLiteral("select %1 from json_array_elements(cast(%2 as json)) with ordinality as r(e, n) order by n")
            .arg(texts.join(QStringLiteral(", ")), placeholder);
    }

    SerialisedBegin serialisedBegin(const QString &table) const override
    {
        // The mode conflicts with itself and with other clients' row writes, not with reads.
        const QString lock = QStringLiteral("lock table %1 in share row exclusive mode").arg(quoteIdentifier(table));
        SerialisedBegin begin;
        if (odbc_) {
            begin.driverBegins = true;
            begin.statements << lock;
        } else {
            // Qt's driver sends a text as it is: both statements in one message, one round trip.
            begin.together = true;
            begin.statements << QStringLiteral("begin") << lock;
        }
        return begin;
    }

    QString lockedExists(const QString &table, const QString &where) const override
    {
        return QStringLiteral("exists (select 1 from %1 where %2 for share)").arg(quoteIdentifier(table), where);
    }

    QString lockRows(const QString &table, const QString &where) const override
    {
        return QStringLiteral("select 1 from %1 where %2 for update").arg(quoteIdentifier(table), where);
    }

    SqlStatement continueNumbering(const QString &table, const QString &column) const override
    {
        const QString t = quoteIdentifier(table);
        return {QStringLiteral("select setval(pg_get_serial_sequence(:t, :c), "
                               "coalesce((select max(%1) from %2), 0) + 1, false)")
                    .arg(quoteIdentifier(column), t),
                {{QStringLiteral("t"), t}, {QStringLiteral("c"), column}}};
    }

    SqlStatement tableExists(const QString &table) const override
    {
        return {QStringLiteral("select count(*) from information_schema.tables "
                               "where table_schema = current_schema() and table_name = :t"),
                {{QStringLiteral("t"), table}}};
    }

    SqlStatement indexExists(const QString &, const QString &index) const override
    {
        return {QStringLiteral("select count(*) from pg_indexes where schemaname = current_schema() and indexname = :i"),
                {{QStringLiteral("i"), index}}};
    }

    QString otherSessions() const override
    {
        return QStringLiteral("select coalesce(usename, ''), coalesce(host(client_addr), 'local'), coalesce(application_name, '') "
                              "from pg_stat_activity where datname = current_database() and pid <> pg_backend_pid() "
                              "and backend_type = 'client backend'");
    }

    SqlStatement loginFacts(const QString &login, const QString &owner) const override
    {
        return {QStringLiteral("select (select rolsuper::int from pg_roles where rolname = current_user), "
                               "(select count(*) from pg_roles where rolname = :l and rolcanlogin), "
                               "(select count(*) from pg_roles where rolname = :l and (rolsuper or rolcreaterole)), "
                               "(select case when exists (select from pg_roles where rolname = :o) "
                               "and exists (select from pg_roles where rolname = :l) "
                               "then pg_has_role(:l, :o, 'MEMBER')::int else 0 end), "
                               "current_user"),
                {{QStringLiteral("l"), login}, {QStringLiteral("o"), owner}}};
    }

    QStringList guardStatements(const ServerGuardPlan &plan) const override
    {
        // Names go in as literals that format() quotes as identifiers; the caller checked that
        // none holds a quote.
        const auto lit = [](const QString &name) { return QLatin1Char('\'') + name + QLatin1Char('\''); };
        QString body = QStringLiteral(
                           "DO $jxguard$\nDECLARE\n  r record;\n  s name := current_schema();\n  d name := current_database();\n"
                           "  o name := %1;\n  l name := %2;\nBEGIN\n"
                           "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = o) THEN\n"
                           "    EXECUTE format('CREATE ROLE %I NOLOGIN', o);\n  END IF;\n"
                           "  EXECUTE format('ALTER DATABASE %I OWNER TO %I', d, o);\n"
                           "  EXECUTE format('ALTER SCHEMA %I OWNER TO %I', s, o);\n"
                           "  EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC, %I', s, l);\n"
                           "  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, l);\n"
                           "  EXECUTE format('REVOKE CREATE ON DATABASE %I FROM PUBLIC, %I', d, l);\n"
                           "  EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO %I', d, l);\n"
                           "  FOR r IN SELECT c.oid::regclass AS t FROM pg_class c WHERE c.relnamespace = s::regnamespace "
                           "AND c.relkind IN ('r', 'p', 'v', 'm') LOOP\n"
                           "    EXECUTE format('ALTER TABLE %s OWNER TO %I', r.t, o);\n  END LOOP;\n"
                           "  FOR r IN SELECT p.oid::regprocedure AS f FROM pg_proc p WHERE p.pronamespace = s::regnamespace LOOP\n"
                           "    EXECUTE format('ALTER ROUTINE %s OWNER TO %I', r.f, o);\n  END LOOP;\n"
                           "  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM PUBLIC, %I', s, l);\n"
                           "  EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM PUBLIC, %I', s, l);\n"
                           "  EXECUTE format('REVOKE ALL ON ALL ROUTINES IN SCHEMA %I FROM PUBLIC, %I', s, l);\n"
                           "  EXECUTE format('GRANT EXECUTE ON ALL ROUTINES IN SCHEMA %I TO %I', s, l);\n"
                           "  EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %I TO %I', s, l);\n"
                           "  EXECUTE format('GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA %I TO %I', s, l);\n")
                           .arg(lit(plan.owner), lit(plan.login));
        for (const QString &table : plan.writtenOnce) {
            // Rows are added and read; their numbers come from the table's sequence, which only
            // counts on.
            body += QStringLiteral("  EXECUTE format('REVOKE UPDATE, DELETE ON %I.%I FROM %I', s, %1, l);\n"
                                   "  FOR r IN SELECT d.objid::regclass AS q FROM pg_depend d JOIN pg_class c ON c.oid = d.objid "
                                   "AND c.relkind = 'S' WHERE d.refobjid = format('%I.%I', s, %1)::regclass "
                                   "AND d.deptype IN ('a', 'i') LOOP\n"
                                   "    EXECUTE format('REVOKE UPDATE ON SEQUENCE %s FROM %I', r.q, l);\n  END LOOP;\n")
                        .arg(lit(table));
        }
        for (const auto &[table, columns] : plan.updatable) {
            QStringList marks, names;
            for (const QString &column : columns) {
                marks << QStringLiteral("%I");
                names << lit(column);
            }
            body += QStringLiteral("  EXECUTE format('GRANT UPDATE (%1) ON %I.%I TO %I', %2, s, %3, l);\n")
                        .arg(marks.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), lit(table));
        }
        body += QStringLiteral("END\n$jxguard$");
        return {body};
    }

    SqlStatement triggerExists(const QString &trigger) const override
    {
        return {QStringLiteral("select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                               "join pg_namespace s on s.oid = c.relnamespace "
                               "where s.nspname = current_schema() and t.tgname = :n and not t.tgisinternal"),
                {{QStringLiteral("n"), trigger}}};
    }

    SqlStatement identityColumns(const QString &table) const override
    {
        return {QStringLiteral("select column_name from information_schema.columns where table_schema = current_schema() "
                               "and table_name = :t and (is_identity = 'YES' or column_default like 'nextval(%')"),
                {{QStringLiteral("t"), table}}};
    }

protected:
    QString exactMatch(const QString &column, const QVariant &value, bool textColumn, const Bind &bind) const override
    {
        switch (value.typeId()) {
        case QMetaType::QDateTime: {
            // Drivers deliver date-times to the millisecond: Qt's driver rounds the fraction, psqlODBC
            // cuts it. The column is compared at that precision, rounded or cut alike, with the value
            // going back as text so that no time zone converts it on the way.
            const QDateTime dt = value.toDateTime();
            if (!odbc_) {
                // Qt's driver gives both kinds of timestamp in this computer's local time: its offset
                // goes along, and a column without time zone ignores it.
                const QString text = dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODateWithMs);
                return QStringLiteral("date_trunc('milliseconds', %1 + interval '0.5 milliseconds') = %2")
                    .arg(column, bind(text));
            }
            // psqlODBC: the session's time zone, the fraction cut.
            const QString text = dt.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz"));
            return QStringLiteral("date_trunc('milliseconds', %1) = %2").arg(column, bind(text));
        }
        case QMetaType::QTime:
            // Qt's driver rounds to the millisecond; over ODBC a time comes in whole seconds, the
            // fraction cut.
            if (!odbc_)
                return QStringLiteral("date_trunc('milliseconds', cast(%1 as interval) + interval '0.5 milliseconds') = "
                                      "cast(%2 as interval)")
                    .arg(column, bind(value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"))));
            return QStringLiteral("date_trunc('second', cast(%1 as interval)) = cast(%2 as interval)")
                .arg(column, bind(value.toTime().toString(QStringLiteral("hh:mm:ss"))));
        case QMetaType::QString:
            // A number delivered as the server's own text (numeric, or any number over ODBC):
            // compared as that text, so that 1.5 and 1.50 differ as they do on screen. A text's
            // = is exact.
            if (!textColumn)
                return QStringLiteral("cast(%1 as text) = %2").arg(column, bind(value));
            return {};
        default:
            return {};
        }
    }

    QString oneRowOf(const QString &table, const QString &where) const override
    {
        return QStringLiteral("ctid = (select ctid from %1 where %2 limit 1) and %2").arg(table, where);
    }

private:
    bool odbc_;
};
} // namespace

const SqlDialect &SqlDialect::postgresql()
{
    static const PostgresDialect dialect(false);
    return dialect;
}

const SqlDialect &SqlDialect::postgresqlOdbc()
{
    static const PostgresDialect dialect(true);
    return dialect;
}
