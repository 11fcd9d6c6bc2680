// Creating a database's tables from the schema scripts the programs carry, and reading its catalogue.
#include "data/schema.h"
#include "data/connection.h"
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
    createTables(connection, connection.sql().scriptPath());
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
    const QString script = scriptText(connection.sql());
    const QStringList statements = tableStatements(script, table) + seedStatements(script, table);
    if (statements.isEmpty())
        throw DbError(QStringLiteral("数据库脚本 %1 中没有表 %2").arg(connection.sql().scriptName(), table));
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
    QSqlQuery q = connection.run(s.sql, s.params);
    return q.next() && q.value(0).toLongLong() > 0;
}
} // namespace

bool tableExists(Connection &connection, const QString &table)
{
    return countsAny(connection, connection.sql().tableExists(table));
}

bool indexExists(Connection &connection, const QString &table, const QString &index)
{
    return countsAny(connection, connection.sql().indexExists(table, index));
}

bool triggerExists(Connection &connection, const QString &trigger)
{
    return countsAny(connection, connection.sql().triggerExists(trigger));
}

QStringList columnsOf(Connection &connection, const QString &table)
{
    const QSqlRecord r =
        connection.run(QStringLiteral("select * from %1 where 1 = 0").arg(connection.quoteIdentifier(table))).record();
    QStringList names;
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    return names;
}

QStringList identityColumns(Connection &connection, const QString &table)
{
    const SqlStatement s = connection.sql().identityColumns(table);
    if (s.sql.isEmpty())
        return {};
    QSqlQuery q = connection.run(s.sql, s.params);
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}

QStringList driverPrimaryKey(const QString &connectionName, const QString &table)
{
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
    const QString path = connection.sql().scriptPath();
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
