// Creating a database's tables from the schema scripts the programs carry.
#include "data/schema.h"
#include "data/connection.h"
#include "data/dberror.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

namespace schema {

QString scriptName(Dialect dialect)
{
    switch (dialect) {
    case Dialect::SQLite:
        return QStringLiteral("sqlite.sql");
    case Dialect::PostgreSQL:
        return QStringLiteral("postgresql.sql");
    case Dialect::SqlServer:
        return QStringLiteral("sqlserver.sql");
    }
    return QString();
}

QString scriptPath(Dialect dialect)
{
    return QStringLiteral(":/db/") + scriptName(dialect);
}

QStringList splitScript(const QString &text)
{
    QStringList statements;
    QStringList current;
    QString body = text;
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
    connection.runInTransaction([&] {
        for (const QString &statement : statements) {
            try {
                connection.run(statement);
            } catch (const DbError &e) {
                const QString first = statement.section(QLatin1Char('\n'), 0, 0);
                throw DbError(QStringLiteral("数据库脚本 %1 的语句失败：%2\n%3")
                                  .arg(QFileInfo(scriptPath).fileName(), first, e.message()));
            }
        }
    });
}

void createTables(Connection &connection)
{
    createTables(connection, scriptPath(connection.dialect()));
}

bool indexExists(Connection &connection, const QString &table, const QString &index)
{
    SqlParams params{{QStringLiteral("i"), index}};
    QString sql;
    switch (connection.dialect()) {
    case Dialect::SQLite:
        sql = QStringLiteral("select count(*) from sqlite_master where type = 'index' and name = :i");
        break;
    case Dialect::PostgreSQL:
        sql = QStringLiteral("select count(*) from pg_indexes where schemaname = current_schema() and indexname = :i");
        break;
    case Dialect::SqlServer:
        sql = QStringLiteral("select count(*) from sys.indexes where name = :i and object_id = object_id(:t)");
        params.append({QStringLiteral("t"), connection.quoteIdentifier(table)});
        break;
    }
    QSqlQuery q = connection.run(sql, params);
    return q.next() && q.value(0).toInt() > 0;
}

bool triggerExists(Connection &connection, const QString &trigger)
{
    QString sql;
    switch (connection.dialect()) {
    case Dialect::SQLite:
        sql = QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name = :n");
        break;
    case Dialect::PostgreSQL:
        sql = QStringLiteral("select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                             "join pg_namespace s on s.oid = c.relnamespace "
                             "where s.nspname = current_schema() and t.tgname = :n and not t.tgisinternal");
        break;
    case Dialect::SqlServer:
        sql = QStringLiteral("select count(*) from sys.triggers where name = :n");
        break;
    }
    QSqlQuery q = connection.run(sql, {{QStringLiteral("n"), trigger}});
    return q.next() && q.value(0).toInt() > 0;
}

bool tableExists(Connection &connection, const QString &table)
{
    QString sql;
    switch (connection.dialect()) {
    case Dialect::SQLite:
        sql = QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = :t");
        break;
    case Dialect::PostgreSQL:
        sql = QStringLiteral("select count(*) from information_schema.tables "
                             "where table_schema = current_schema() and table_name = :t");
        break;
    case Dialect::SqlServer:
        sql = QStringLiteral("select count(*) from information_schema.tables "
                             "where table_schema = schema_name() and table_name = :t");
        break;
    }
    QSqlQuery q = connection.run(sql, {{QStringLiteral("t"), table}});
    return q.next() && q.value(0).toLongLong() > 0;
}

QStringList tableStatements(const QString &scriptText, const QString &table)
{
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
    const QString path = scriptPath(connection.dialect());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2").arg(path, file.errorString()));
    const QString script = QString::fromUtf8(file.readAll());
    const QStringList statements = tableStatements(script, table) + seedStatements(script, table);
    if (statements.isEmpty())
        throw DbError(QStringLiteral("数据库脚本 %1 中没有表 %2").arg(QFileInfo(path).fileName(), table));
    try {
        connection.runInTransaction([&] {
            for (const QString &statement : statements)
                connection.run(statement);
        });
    } catch (const DbError &) {
        if (!tableExists(connection, table))
            throw;
    }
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
    const QString path = scriptPath(connection.dialect());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2").arg(path, file.errorString()));
    const QStringList statements = splitScript(QString::fromUtf8(file.readAll()));
    static const QRegularExpression createFunction(QStringLiteral(R"(^CREATE\s+OR\s+REPLACE\s+FUNCTION\s)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QStringList missing, functions, triggers;
    for (const QString &statement : statements) {
        const QRegularExpressionMatch m = createTrigger().match(statement);
        if (m.hasMatch() && !triggerExists(connection, m.captured(1))) {
            missing << m.captured(1);
            triggers << statement;
        } else if (createFunction.match(statement).hasMatch()) {
            functions << statement;
        }
    }
    if (missing.isEmpty())
        return {};
    // The functions the triggers run are written anew (they replace themselves), then the triggers.
    const auto create = [&] {
        for (const QString &statement : functions + triggers)
            connection.run(statement);
    };
    if (connection.inTransaction())
        create(); // a part of the caller's transaction (a copy)
    else
        connection.runInTransaction(create);
    return missing;
}

} // namespace schema
