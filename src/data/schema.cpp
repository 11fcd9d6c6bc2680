// Creating a database's tables from the schema scripts the programs carry, and reading its catalogue.
#include "data/schema.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

namespace schema {

QString scriptName(Dialect dialect) { return SqlDialect::of(dialect).scriptName(); }

QString scriptPath(Dialect dialect) { return SqlDialect::of(dialect).scriptPath(); }

QString scriptText(const SqlDialect &dialect)
{
    const QString path = dialect.scriptPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

// Splits by lines, not by parsing: a statement ends where a line outside $$ ends in ';'. Two
// statements on one line therefore come back as one, a ';' followed by a comment on the same line
// ends nothing, and a SQLite trigger body may not have an inner line ending in ';'. Lines that
// start with -- are dropped. The statements returned have lost their closing ';' and are not
// empty.
QStringList splitScript(const QString &text)
{
    QStringList statements;
    QStringList current;
    QString body = text;
    // A byte order mark left in front would keep the patterns anchored at CREATE from matching the
    // first statement.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    const auto flush = [&] {
        const QString statement = current.join(QLatin1Char('\n')).trimmed();
        if (!statement.isEmpty())
            statements << statement;
        current.clear();
    };
    const QStringList lines = body.split(QLatin1Char('\n'));
    bool quoted = false; // within a $$ … $$ body (PostgreSQL's functions), whose ';' end no statement
    for (const QString &raw : lines) {
        QString line = raw;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--")))
            continue;
        // An odd number of $$ opens or closes a body; a line with both marks leaves the state
        // alone. This comes before the ';' test so that a closing line such as "$$ LANGUAGE
        // plpgsql;" ends its statement.
        if (line.count(QLatin1String("$$")) % 2)
            quoted = !quoted;
        if (!quoted && trimmed.endsWith(QLatin1Char(';'))) {
            QString last = line;
            while (!last.isEmpty() && last.back().isSpace())
                last.chop(1);
            last.chop(1); // the ';'
            current << last;
            flush();
        } else {
            current << line;
        }
    }
    // Takes in a last statement that has no ';'.
    flush();
    return statements;
}

void createTables(Connection &connection, const QString &scriptPath)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2")
                          .arg(QDir::toNativeSeparators(scriptPath), file.errorString()));
    const QStringList statements = splitScript(QString::fromUtf8(file.readAll()));
    // One transaction spans the whole script, so a failing statement does not leave half of the
    // tables behind.
    conn::runInTransaction(connection, [&] {
        for (const QString &statement : statements) {
            try {
                conn::run(connection, statement);
            } catch (const DbError &e) {
                // Only the first line is quoted, so a long CREATE TABLE does not fill the message.
                const QString first = statement.section(QLatin1Char('\n'), 0, 0);
                throw DbError(QStringLiteral("数据库脚本 %1 的语句失败：%2\n%3")
                                  .arg(QFileInfo(scriptPath).fileName(), first, e.message()));
            }
        }
    });
}

void createTables(Connection &connection)
{
    createTables(connection, SqlDialect::of(&connection).scriptPath());
}

QStringList tableStatements(const QString &scriptText, const QString &table)
{
    // The opening bracket after the name is part of the pattern, so zs does not match a table zs2.
    // Quotes or square brackets around the name are optional, and the name is escaped because it
    // becomes part of a regular expression.
    const QString name = QStringLiteral(R"(["\[]?%1["\]]?\s*\()").arg(QRegularExpression::escape(table));
    const QRegularExpression creates(QStringLiteral(R"(^CREATE\s+TABLE\s+)") + name,
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression indexes(QStringLiteral(R"(^CREATE\s+(UNIQUE\s+)?INDEX\s+\S+\s+ON\s+)") + name,
                                     QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &statement : splitScript(scriptText))
        if (creates.match(statement).hasMatch() || indexes.match(statement).hasMatch())
            found << statement;
    return found;
}

QStringList seedStatements(const QString &scriptText, const QString &table)
{
    // The opening bracket must follow the name, so only inserts with a column list are found:
    // INSERT INTO t (a) VALUES (1) matches, INSERT INTO t VALUES (1) does not.
    const QRegularExpression seeds(QStringLiteral(R"(^INSERT\s+INTO\s+["\[]?%1["\]]?\s*\()")
                                       .arg(QRegularExpression::escape(table)),
                                   QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &statement : splitScript(scriptText))
        if (seeds.match(statement).hasMatch())
            found << statement;
    return found;
}

void addTable(Connection &connection, const QString &table)
{
    const QString script = scriptText(SqlDialect::of(&connection));
    // The table and its indexes come before the seed rows, which need the table to be there.
    const QStringList statements = tableStatements(script, table) + seedStatements(script, table);
    if (statements.isEmpty())
        throw DbError(QStringLiteral("数据库脚本 %1 中没有表 %2").arg(SqlDialect::of(&connection).scriptName(), table));
    try {
        conn::runInTransaction(connection, [&] {
            for (const QString &statement : statements)
                conn::run(connection, statement);
        });
    } catch (const DbError &) {
        // Another run may have made the table after the caller looked for it, and then the failure
        // does not matter. A call on a table that already exists ends here as well: it returns
        // quietly and does not add the seed rows a second time.
        if (!tableExists(connection, table))
            throw;
    }
}

// ---- The catalogue ------------------------------------------------------------------------------

QStringList requiredTables()
{
    return {QStringLiteral("admin"), QStringLiteral("部门"), QStringLiteral("教练"), QStringLiteral("等级"),
            QStringLiteral("车辆"), QStringLiteral("受训人员信息"), QStringLiteral("sskxx"), QStringLiteral("zs"),
            QStringLiteral("tab2"), QStringLiteral("条例表"), QStringLiteral("内务信息表"),
            QStringLiteral("违章情况表"), QStringLiteral("成绩")};
}

QStringList systemTables()
{
    static const QRegularExpression head(QStringLiteral(R"(^CREATE\s+TABLE\s+["\[]?([^"\]\s(]+)["\]]?\s*\()"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    // The names come from the SQLite script whatever backend is in use, so the list needs no
    // connection.
    for (const QString &statement : splitScript(scriptText(SqlDialect::sqlite()))) {
        const auto m = head.match(statement);
        if (m.hasMatch())
            tables << m.captured(1);
    }
    return tables;
}

namespace {
// The count the catalogue statement `s` gives is above zero.
bool countsAny(Connection &connection, const SqlStatement &s)
{
    QSqlQuery q = conn::run(connection, s.sql, s.params);
    return q.next() && q.value(0).toLongLong() > 0;
}
} // namespace

bool tableExists(Connection &connection, const QString &table)
{
    return countsAny(connection, SqlDialect::of(&connection).tableExists(table));
}

bool indexExists(Connection &connection, const QString &table, const QString &index)
{
    return countsAny(connection, SqlDialect::of(&connection).indexExists(table, index));
}

bool triggerExists(Connection &connection, const QString &trigger)
{
    return countsAny(connection, SqlDialect::of(&connection).triggerExists(trigger));
}

QStringList columnsOf(Connection &connection, const QString &table)
{
    // The condition is never true, so no row is read, yet the result's record still names the
    // table's columns.
    const QSqlRecord r =
        conn::run(connection, QStringLiteral("select * from %1 where 1 = 0").arg(SqlDialect::of(&connection).quoteIdentifier(table))).record();
    QStringList names;
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    return names;
}

QStringList identityColumns(Connection &connection, const QString &table)
{
    const SqlStatement s = SqlDialect::of(&connection).identityColumns(table);
    // An empty statement is how the dialect says there is nothing to ask.
    if (s.sql.isEmpty())
        return {};
    QSqlQuery q = conn::run(connection, s.sql, s.params);
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}

QStringList driverPrimaryKey(const QString &connectionName, const QString &table)
{
    // The false keeps Qt from opening the connection when it is closed. This function and
    // driverColumns() take a connection name and ask the Qt driver directly, without a Connection
    // object.
    const QSqlIndex pk = QSqlDatabase::database(connectionName, false).primaryIndex(table);
    QStringList columns;
    for (int i = 0; i < pk.count(); ++i)
        columns << pk.fieldName(i);
    return columns;
}

QStringList driverColumns(const QString &connectionName, const QString &table)
{
    const QSqlRecord r = QSqlDatabase::database(connectionName, false).record(table);
    QStringList columns;
    for (int i = 0; i < r.count(); ++i)
        columns << r.fieldName(i);
    return columns;
}

namespace {
// The tables of the script whose key is AUTOINCREMENT, each with that key's column.
QVector<std::pair<QString, QString>> keysNeverReused(const QString &script)
{
    static const QRegularExpression head(QStringLiteral(R"(^CREATE\s+TABLE\s+["\[]?([^"\]\s(]+)["\]]?\s*\()"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression key(QStringLiteral(R"(["\[]?(\w+)["\]]?\s+INTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QVector<std::pair<QString, QString>> found;
    // A statement counts only when both patterns match. CREATE TABLE "t" ("id" INTEGER PRIMARY KEY
    // AUTOINCREMENT, "n" TEXT) gives the pair t and id.
    for (const QString &statement : splitScript(script)) {
        const auto table = head.match(statement);
        const auto column = key.match(statement);
        if (table.hasMatch() && column.hasMatch())
            found.append({table.captured(1), column.captured(1)});
    }
    return found;
}

// The statement that made `table` in this file, as the file keeps it.
QString createdAs(Connection &connection, const QString &table)
{
    QSqlQuery q = conn::run(connection, QStringLiteral("select sql from sqlite_master where type = 'table' and name = :t"),
                                 {{QStringLiteral("t"), table}});
    return q.next() ? q.value(0).toString() : QString();
}

bool saysAutoincrement(const QString &sql)
{
    static const QRegularExpression word(QStringLiteral(R"(\bAUTOINCREMENT\b)"), QRegularExpression::CaseInsensitiveOption);
    return word.match(sql).hasMatch();
}

qint64 number(Connection &connection, const QString &sql, const SqlParams &params = {})
{
    QSqlQuery q = conn::run(connection, sql, params);
    // max() over an empty table gives NULL, which toLongLong() turns into 0.
    return q.next() ? q.value(0).toLongLong() : 0;
}
} // namespace

// Compares the script with the file and names the tables that the script declares with
// AUTOINCREMENT but the file made without it. SQLite then numbers from the highest row present, so
// deleting row 9 of 9 hands out 9 again. Tables absent from the file are passed over.
QStringList tablesReusingKeys(Connection &connection)
{
    QStringList found;
    if (conn::settings(connection).backend != Backend::SQLite)
        return found;
    for (const auto &[table, column] : keysNeverReused(scriptText(SqlDialect::of(&connection)))) {
        const QString sql = createdAs(connection, table);
        if (!sql.isEmpty() && !saysAutoincrement(sql))
            found << table;
    }
    return found;
}

// Rebuilds one SQLite table so that deleted numbers are not given out again: a new table is made
// from the stored statement with AUTOINCREMENT added, filled, and renamed into the old one's
// place. Other backends return at once, and a table already converted is left as it is.
void stopKeyReuse(Connection &connection, const QString &table)
{
    if (conn::settings(connection).backend != Backend::SQLite)
        return;
    QString column;
    for (const auto &[t, k] : keysNeverReused(scriptText(SqlDialect::of(&connection))))
        if (t == table)
            column = k;
    if (column.isEmpty())
        throw DbError(QStringLiteral("表 %1 的键不由数据库编号").arg(table));
    const QString rebuilt = QStringLiteral("jx_rebuild");
    const QString t = SqlDialect::of(&connection).quoteIdentifier(table);

    // Foreign keys are not checked while the table is away (the rows come back as they were), and
    // other tables' triggers naming it are left as they are: they name it again once it is back.
    const bool foreignKeys = number(connection, QStringLiteral("pragma foreign_keys")) != 0;
    const bool legacyAlter = number(connection, QStringLiteral("pragma legacy_alter_table")) != 0;
    // SQLite ignores a change of foreign_keys inside a transaction, so it has to be made before
    // the serialised work starts. With checks on, DROP TABLE would first delete the rows and could
    // set off foreign key actions in other tables.
    conn::run(connection, QStringLiteral("pragma foreign_keys = off"));
    conn::run(connection, QStringLiteral("pragma legacy_alter_table = on"));
    const auto restorePragmas = [&] {
        conn::run(connection, QStringLiteral("pragma legacy_alter_table = %1").arg(legacyAlter ? 1 : 0));
        conn::run(connection, QStringLiteral("pragma foreign_keys = %1").arg(foreignKeys ? 1 : 0));
    };
    try {
        conn::runSerialised(connection, table, [&] {
            QString sql = createdAs(connection, table);
            if (sql.isEmpty())
                throw DbError(QStringLiteral("数据库中没有表 %1").arg(table));
            if (saysAutoincrement(sql))
                return; // another run did it meanwhile
            // The file's own statement, with AUTOINCREMENT after the key's declaration.
            const QRegularExpression key(QStringLiteral(R"((["\[`]?%1["\]`]?\s+INTEGER\s+PRIMARY\s+KEY)\b)")
                                             .arg(QRegularExpression::escape(column)),
                                         QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression head(QStringLiteral(R"(^\s*CREATE\s+TABLE\s+("[^"]+"|\[[^\]]+\]|`[^`]+`|[^\s(]+))"),
                                                 QRegularExpression::CaseInsensitiveOption);
            const auto declared = key.match(sql);
            const auto named = head.match(sql);
            if (!declared.hasMatch() || !named.hasMatch())
                throw DbError(QStringLiteral("表 %1 的列 %2 不是数据库编号的整数键，无法改为键不重复使用").arg(table, column));
            // The later position is changed first, so the offset of the table name stays valid.
            // CREATE TABLE "t" (id INTEGER PRIMARY KEY, n) becomes CREATE TABLE jx_rebuild (id
            // INTEGER PRIMARY KEY AUTOINCREMENT, n).
            sql.insert(declared.capturedEnd(1), QStringLiteral(" AUTOINCREMENT"));
            sql.replace(named.capturedStart(1), named.capturedLength(1), rebuilt);
            // Dropping a table drops its indexes and triggers, so their statements are saved now.
            // Indexes that SQLite made itself for UNIQUE or PRIMARY KEY have no sql and return
            // with the new table.
            QStringList dependents;
            QSqlQuery q = conn::run(connection, QStringLiteral("select sql from sqlite_master where tbl_name = :t and "
                                                        "type in ('index', 'trigger') and sql is not null order by type, name"),
                                         {{QStringLiteral("t"), table}});
            while (q.next())
                dependents << q.value(0).toString();
            // Lets go of the finished select; a statement still open on sqlite_master could make
            // the drop below fail as locked.
            q = QSqlQuery();

            // The highest key the table holds, or that its deleted rows held as far as the log knows.
            qint64 highest = number(connection, QStringLiteral("select max(%1) from %2").arg(SqlDialect::of(&connection).quoteIdentifier(column), t));
            // With 7 as the highest row and 9 as the highest number in the log, highest becomes 9
            // and the next key is 10. change_log is not looked up in itself.
            if (table != QLatin1String("change_log") && tableExists(connection, QStringLiteral("change_log")))
                highest = std::max(highest, number(connection,
                                                   QStringLiteral("select max(cast(json_extract(row_key, :p) as integer)) "
                                                                  "from change_log where table_name = :t"),
                                                   {{QStringLiteral("p"), QStringLiteral("$.") + column},
                                                    {QStringLiteral("t"), table}}));
            const qint64 rows = number(connection, QStringLiteral("select count(*) from %1").arg(t));

            conn::run(connection, sql);
            // The select * relies on both tables having the same columns in the same order, which
            // holds because the new one was made from the old one's statement.
            conn::run(connection, QStringLiteral("insert into %1 select * from %2").arg(rebuilt, t));
            conn::run(connection, QStringLiteral("drop table %1").arg(t));
            conn::run(connection, QStringLiteral("alter table %1 rename to %2").arg(rebuilt, t));
            // Run after the rename, because their text names the original table, and after the
            // copy, so that no insert trigger fires for rows that are merely moved.
            for (const QString &statement : std::as_const(dependents))
                conn::run(connection, statement);
            // Compared inside the serialised work, so that a mismatch ends it with an exception
            // instead of letting it complete.
            if (number(connection, QStringLiteral("select count(*) from %1").arg(t)) != rows)
                throw DbError(QStringLiteral("重建表 %1 时行数不符").arg(table));
            if (highest > 0) {
                const SqlParams seq{{QStringLiteral("t"), table}, {QStringLiteral("n"), highest}};
                // SQLite keeps the last number given out in sqlite_sequence. Copying rows has
                // already raised it to the highest one copied, and max() keeps it from being
                // lowered. If the table has no entry there, the update hits nothing and the insert
                // below adds one.
                QSqlQuery set = conn::run(connection, QStringLiteral("update sqlite_sequence set seq = max(seq, :n) where name = :t"), seq);
                if (set.numRowsAffected() == 0)
                    conn::run(connection, QStringLiteral("insert into sqlite_sequence (name, seq) values (:t, :n)"), seq);
            }
        });
    } catch (...) {
        restorePragmas();
        throw;
    }
    restorePragmas();
}

namespace {
const QRegularExpression &createTrigger()
{
    static const QRegularExpression re(QStringLiteral(R"(^CREATE\s+TRIGGER\s+["\[]?(\w+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

QStringList triggerNames(const QString &scriptText)
{
    QStringList names;
    for (const QString &statement : splitScript(scriptText)) {
        const QRegularExpressionMatch m = createTrigger().match(statement);
        if (m.hasMatch())
            names << m.captured(1);
    }
    return names;
}

QStringList addTriggers(Connection &connection)
{
    const QString path = SqlDialect::of(&connection).scriptPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2").arg(path, file.errorString()));
    const QStringList statements = splitScript(QString::fromUtf8(file.readAll()));
    static const QRegularExpression createFunction(QStringLiteral(R"(^CREATE\s+OR\s+REPLACE\s+FUNCTION\s)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QStringList missing, functions, triggers;
    for (const QString &statement : statements) {
        const QRegularExpressionMatch m = createTrigger().match(statement);
        // A trigger already present falls through to the function test, which does not match it,
        // and so is skipped.
        if (m.hasMatch() && !triggerExists(connection, m.captured(1))) {
            missing << m.captured(1);
            triggers << statement;
        } else if (createFunction.match(statement).hasMatch()) {
            functions << statement;
        }
    }
    // With no trigger missing nothing is run, the functions included.
    if (missing.isEmpty())
        return {};
    // The functions the triggers run are written anew (they replace themselves), then the triggers.
    const auto create = [&] {
        // PostgreSQL refuses a trigger whose function does not exist, hence the functions first.
        for (const QString &statement : functions + triggers)
            conn::run(connection, statement);
    };
    if (conn::inTransaction(connection))
        create(); // a part of the caller's transaction (a copy)
    else
        conn::runInTransaction(connection, create);
    return missing;
}

// Sets up row counts that triggers keep, and returns the tables counted in this run. A repeat run
// finds the base entries in place and returns an empty list, though it still writes the functions
// anew and takes the locks.
QStringList keepRowCounts(Connection &connection)
{
    const SqlDialect &d = SqlDialect::of(&connection);
    const QString counts = d.keptCountsTable();
    if (counts.isEmpty())
        return {};
    const QString script = scriptText(d);
    // Captures the trigger's name and its table. The dot also matches line ends, so ON may stand
    // on a later line than CREATE TRIGGER. Only names beginning with jx_count_ qualify.
    static const QRegularExpression keeps(QStringLiteral(R"re(^CREATE\s+TRIGGER\s+(jx_count_\w+)\s.*\sON\s+"?([^"\s]+)"?\s)re"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression function(QStringLiteral(R"(^CREATE\s+OR\s+REPLACE\s+FUNCTION\s+jx_count_rows\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList functions, tables;
    QVector<std::pair<QString, QString>> triggers; // name, statement
    for (const QString &statement : splitScript(script)) {
        if (function.match(statement).hasMatch())
            functions << statement;
        const QRegularExpressionMatch m = keeps.match(statement);
        if (m.hasMatch()) {
            triggers.append({m.captured(1), statement});
            // Several triggers can serve one table, which is still to be locked and counted just
            // once.
            if (!tables.contains(m.captured(2)))
                tables << m.captured(2);
        }
    }
    QStringList counted;
    conn::runInTransaction(connection, [&] {
        if (!tableExists(connection, counts))
            for (const QString &statement : tableStatements(script, counts))
                conn::run(connection, statement);
        for (const QString &statement : std::as_const(functions))
            conn::run(connection, statement);
        // Writers wait from here to the commit, so that the count and the changes after it meet.
        for (const QString &table : std::as_const(tables))
            conn::run(connection, QStringLiteral("lock table %1 in share row exclusive mode").arg(d.quoteIdentifier(table)));
        for (const auto &[name, statement] : std::as_const(triggers))
            if (!triggerExists(connection, name))
                conn::run(connection, statement);
        for (const QString &table : std::as_const(tables)) {
            const SqlParams t{{QStringLiteral("t"), table}};
            // An entry with base = 1 marks a table whose existing rows have been counted, so the
            // full count is not repeated for it.
            QSqlQuery based = conn::run(connection, QStringLiteral("select count(*) from %1 where table_name = :t and base = 1").arg(counts), t);
            if (based.next() && based.value(0).toLongLong() > 0)
                continue;
            // Entries noted for the table without a base are dropped first, since the fresh count
            // already covers the rows present.
            conn::run(connection, QStringLiteral("delete from %1 where table_name = :t").arg(counts), t);
            conn::run(connection, QStringLiteral("insert into %1 (table_name, n, base) select :t, count(*), 1 from %2")
                                      .arg(counts, d.quoteIdentifier(table)),
                      t);
            counted << table;
        }
    });
    return counted;
}

} // namespace schema
