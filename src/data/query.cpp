// Query objects: statement text, named parameters, whole-result reads (the keyed writes of single
// rows are in querywrites.cpp).
#include "data/query.h"
#include "data/dberror.h"
#include <QSqlField>
#include <QSqlRecord>
#include <algorithm>

namespace {
// The statement with every quoted text and identifier ('…', "…", […], and `…` where `backticks`)
// blanked out, quotes included, so that what is left is the statement's own words and signs.
QString outsideQuotes(const QString &sql, bool backticks)
{
    QString out = sql;
    QChar quote;
    for (int i = 0; i < out.size(); ++i) {
        const QChar ch = out.at(i);
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            out[i] = QLatin1Char(' ');
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || (backticks && ch == QLatin1Char('`'))) {
            quote = ch;
            out[i] = QLatin1Char(' ');
        } else if (ch == QLatin1Char('[')) {
            quote = QLatin1Char(']');
            out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

// Names of the ":name" placeholders in a statement, outside quoted texts and identifiers.
QStringList placeholders(const QString &statement)
{
    const QString sql = outsideQuotes(statement, false);
    QStringList names;
    for (int i = 0; i < sql.size(); ++i) {
        if (sql.at(i) == QLatin1Char(':') && i + 1 < sql.size()
            && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'))
            && (i == 0 || sql.at(i - 1) != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
            i = j - 1;
        }
    }
    return names;
}

// Whether a statement's rows can be read a page at a time by appending LIMIT and OFFSET: a single
// SELECT that sets no order, limit or offset of its own and holds no comment or second statement.
// Without an ORDER BY, SQLite delivers the rows of such a statement in the order of the plan it
// chose for the text, whatever the LIMIT; an ORDER BY with equal keys may order them differently
// from one page to the next, so ordered results are read whole.
bool readableInPages(const QString &statement)
{
    const QString sql = outsideQuotes(statement, true);
    if (sql.contains(QLatin1Char(';')) || sql.contains(QLatin1String("--")) || sql.contains(QLatin1String("/*")))
        return false;
    QString words;
    for (const QChar ch : sql)
        words += ch.isLetterOrNumber() || ch == QLatin1Char('_') ? ch.toLower() : QChar(QLatin1Char(' '));
    const QStringList list = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (list.isEmpty() || list.first() != QLatin1String("select"))
        return false;
    for (const char *word : {"order", "limit", "offset", "fetch", "top", "window", "over"})
        if (list.contains(QLatin1String(word)))
            return false;
    return true;
}
} // namespace

Query::Query(Connection *connection, QObject *parent) : DataSet(connection, parent) {}

void Query::clearSql()
{
    sql_.clear();
    params_.clear();
}

void Query::setSql(const QString &statement) { sql_ = statement; }

void Query::addSql(const QString &line)
{
    if (!sql_.isEmpty())
        sql_ += QLatin1Char('\n');
    sql_ += line;
}

void Query::setParam(const QString &name, const QVariant &value)
{
    for (auto &p : params_) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    params_.append({name, value});
}

SqlParams Query::boundParams() const
{
    SqlParams bound;
    for (const QString &name : placeholders(sql_)) {
        bool found = false;
        for (const auto &p : params_) {
            if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
                bound.append({name, p.second});
                found = true;
                break;
            }
        }
        if (!found)
            throw DbError(QStringLiteral("参数 %1 没有值").arg(name));
    }
    return bound;
}

bool Query::pagesOnDemand()
{
    return paging_ && connection()->backend() == Backend::SQLite && readableInPages(sql_);
}

void Query::open()
{
    if (isOpen())
        close();
    if (sql_.trimmed().isEmpty())
        throw DbError(QStringLiteral("查询语句为空"));
    QStringList cols;
    QVector<QVariant> cells;
    types_.clear();
    const SqlParams params = boundParams();
    const bool paged = pagesOnDemand();
    const auto read = [&](QSqlQuery &q) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            cols << rec.fieldName(i);
            types_ << rec.field(i).metaType();
        }
        const int n = int(cols.size());
        if (q.size() > 0)
            cells.reserve(q.size() * n);
        while (q.next())
            for (int i = 0; i < n; ++i)
                cells << q.value(i);
    };
    if (!paged) {
        pageSql_.clear();
        connection()->execute(sql_, params, read);
        open_ = true;
        load(cols, std::move(cells));
        return;
    }
    // The first page; when it comes back full, the count of the whole result sizes the grids, and
    // the other rows are read as they are asked for, by the same statement at other offsets.
    pageSql_ = sql_ + QStringLiteral("\nlimit :jx_limit offset :jx_offset");
    pageParams_ = params;
    SqlParams first = params;
    first.append({QStringLiteral("jx_limit"), kPageRows});
    first.append({QStringLiteral("jx_offset"), 0});
    connection()->execute(pageSql_, first, read);
    int total = cols.isEmpty() ? 0 : int(cells.size() / cols.size());
    if (total == kPageRows) {
        connection()->execute(QStringLiteral("select count(*) from (\n%1\n) jx_count").arg(sql_), params,
                              [&](QSqlQuery &q) {
                                  if (q.next())
                                      total = std::max(total, q.value(0).toInt());
                              });
    }
    open_ = true;
    loadFirst(cols, std::move(cells), total);
}

QVector<QVariant> Query::fetchRows(int offset, int count)
{
    SqlParams params = pageParams_;
    params.append({QStringLiteral("jx_limit"), count});
    params.append({QStringLiteral("jx_offset"), offset});
    QVector<QVariant> cells;
    cells.reserve(qsizetype(count) * columns().size());
    int n = 0;
    connection()->execute(pageSql_, params, [&](QSqlQuery &q) {
        n = q.record().count();
        if (n != columns().size())
            return;
        while (q.next())
            for (int i = 0; i < n; ++i)
                cells << q.value(i);
    });
    if (n != columns().size())
        throw DbError(QStringLiteral("查询结果的列已改变，请重新打开"));
    return cells;
}

void Query::close()
{
    cancel();
    keysKnown_ = false;
    DataSet::close();
}

int Query::execSql()
{
    if (isOpen())
        close();
    if (sql_.trimmed().isEmpty())
        throw DbError(QStringLiteral("查询语句为空"));
    int affected = -1;
    connection()->execute(sql_, boundParams(), [&](QSqlQuery &q) { affected = q.numRowsAffected(); });
    return affected;
}

namespace {
void prepare(Query &q, const QString &statement, const SqlParams &params)
{
    q.close();
    q.clearSql();
    q.setSql(statement);
    for (const auto &p : params)
        q.setParam(p.first, p.second);
}
} // namespace

void Query::reopen(const QString &statement, const SqlParams &params)
{
    prepare(*this, statement, params);
    open();
}

int Query::rerun(const QString &statement, const SqlParams &params)
{
    prepare(*this, statement, params);
    return execSql();
}

Query *newQuery(QObject *owner, const QString &name)
{
    auto *query = new Query(nullptr, owner);
    query->setObjectName(name);
    return query;
}
