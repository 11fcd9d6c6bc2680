// Query objects: statement text, named parameters, whole-result reads (the keyed writes of single
// rows are in querywrites.cpp).
#include "data/query.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/workers.h"
#include <QSqlField>
#include <QRegularExpression>
#include <QSqlRecord>
#include <algorithm>
#include <sqlite3.h>

namespace {
// How many rows after a new key placeOfNewRow counts before it counts those before instead.
constexpr int kFewAfter = 1000;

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
// A statement read a page at a time whose rows are those of one table, in its own order, with the
// row id of each in front of its columns: "select rowid as jx_rowpos, <its columns> from ..."; empty
// for one that groups, merges or removes duplicate rows, or reads more than one table. A statement
// that reads a view, a subquery or several tables fails to prepare with it (no rowid, or an
// ambiguous one) and is read the usual way.
QString withRowIds(const QString &statement)
{
    const QString sql = outsideQuotes(statement, true);
    QStringList words;
    QString word;
    for (const QChar ch : sql + QLatin1Char(' ')) {
        if (ch.isLetterOrNumber() || ch == QLatin1Char('_')) {
            word += ch.toLower();
        } else {
            if (!word.isEmpty())
                words << word;
            word.clear();
        }
    }
    if (words.count(QStringLiteral("select")) != 1 || words.count(QStringLiteral("from")) != 1)
        return {};
    for (const char *w : {"distinct", "group", "having", "union", "intersect", "except", "join", "values", "with"})
        if (words.contains(QLatin1String(w)))
            return {};
    // No subquery or function anywhere, and one table after FROM.
    const QRegularExpression from(QStringLiteral("\\bfrom\\b"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype tables = sql.indexOf(from);
    if (sql.contains(QLatin1Char('(')) || tables < 0 || sql.indexOf(QLatin1Char(','), tables) >= 0)
        return {};
    const qsizetype at = sql.indexOf(QStringLiteral("select"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    return statement.left(at + 6) + QStringLiteral(" rowid as jx_rowpos,") + statement.mid(at + 6);
}

QString unquoted(QString text)
{
    for (const char *q : {"\"", "[", "]", "`"})
        text.remove(QLatin1String(q));
    return text.trimmed();
}

// The table a statement accepted by withRowIds reads, as the database spells it, and the items of
// its select list as written.
std::pair<QString, QStringList> tableAndItems(const QString &statement)
{
    const QString blank = outsideQuotes(statement, true);
    const QRegularExpression from(QStringLiteral("\\bfrom\\b"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype at = blank.indexOf(QStringLiteral("select"), 0, Qt::CaseInsensitive);
    const qsizetype f = blank.indexOf(from);
    if (at < 0 || f < at)
        return {};
    QStringList items;
    qsizetype start = at + 6;
    for (qsizetype i = start; i <= f; ++i) {
        if (i == f || blank.at(i) == QLatin1Char(',')) {
            items << statement.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    qsizetype i = f + 4;
    while (i < statement.size() && statement.at(i).isSpace())
        ++i;
    qsizetype end = i;
    if (end < statement.size() && (statement.at(end) == QLatin1Char('"') || statement.at(end) == QLatin1Char('['))) {
        const QChar close = statement.at(end) == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
        end = statement.indexOf(close, end + 1);
        if (end < 0)
            return {};
        ++end;
    } else {
        while (end < statement.size() && (statement.at(end).isLetterOrNumber() || statement.at(end) == QLatin1Char('_')))
            ++end;
    }
    return {unquoted(statement.mid(i, end - i)), items};
}

// The table whose every row `statement` reads (one table, no condition, no grouping or merging),
// as the database spells it; empty for any other statement.
QString everyRowOf(const QString &statement)
{
    if (withRowIds(statement).isEmpty())
        return {};
    static const QRegularExpression where(QStringLiteral("\\bwhere\\b"), QRegularExpression::CaseInsensitiveOption);
    if (outsideQuotes(statement, true).contains(where))
        return {};
    return tableAndItems(statement).first;
}

// The name a select-list item gives its column, as written ("xh as 编号": 编号), and what it
// selects with its quotes and any table name taken off ("t.xh": xh).
std::pair<QString, QString> nameAndSource(const QString &item)
{
    static const QRegularExpression as(QStringLiteral("\\s+(as\\s+)?(?=\\S+$)"), QRegularExpression::CaseInsensitiveOption);
    QString name = item, source = item;
    const QRegularExpressionMatch m = as.match(item);
    if (m.hasMatch() && m.capturedStart() > 0) {
        source = item.left(m.capturedStart());
        name = item.mid(m.capturedEnd());
    }
    source = unquoted(source);
    source = source.mid(source.lastIndexOf(QLatin1Char('.')) + 1);
    return {name.trimmed(), source};
}

bool wholeNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return !v.isNull();
    default:
        return false;
    }
}

// A value of a SQLite result as Qt's SQLite driver gives it: whole numbers as qint64, floating
// point ones as double, texts as QString, blobs as QByteArray, NULL as a null text.
QVariant sqliteValue(sqlite3_stmt *s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(s, i));
        return QByteArray(data, sqlite3_column_bytes(s, i));
    }
    default: {
        const auto *text = static_cast<const QChar *>(sqlite3_column_text16(s, i));
        return QString(text, sqlite3_column_bytes16(s, i) / qsizetype(sizeof(QChar)));
    }
    }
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

std::pair<QString, QString> Query::serverPageKey()
{
    if (!paging_ || connection()->backend() == Backend::SQLite || !readableInPages(sql_))
        return {};
    // A key the borrower names is unique among the rows by its word: it is the list's order.
    if (!namedPageKey_.isEmpty())
        return {connection()->sql().quoteIdentifier(namedPageKey_), namedPageKey_};
    if (withRowIds(sql_).isEmpty())
        return {};
    const auto [table, items] = tableAndItems(sql_);
    if (table.isEmpty())
        return {};
    // The catalogue is asked only when the columns may hold the hidden key.
    const auto holdsKey = [&](const QString &key) {
        for (const QString &item : items)
            if (item == QLatin1String("*") || item.endsWith(QLatin1String(".*"))
                || nameAndSource(item).second.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!holdsKey(kHiddenKeyColumn))
        return {};
    // Only the hidden row key: it numbers the rows as they were added, the order a list of its
    // table shows them in, so reading in its order changes no window's list.
    const QStringList key = connection()->primaryKey(table);
    if (key.size() != 1 || key.first().compare(kHiddenKeyColumn, Qt::CaseInsensitive) != 0)
        return {};
    for (const QString &item : items) {
        if (item == QLatin1String("*") || item.endsWith(QLatin1String(".*")))
            return {connection()->sql().quoteIdentifier(key.first()), key.first()};
        const auto [name, source] = nameAndSource(item);
        if (source.compare(key.first(), Qt::CaseInsensitive) == 0)
            return {name, unquoted(name)};
    }
    return {};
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
    pageKey_.clear();
    pageKeyColumn_ = -1;
    afterRowIds_ = 0;
    walkNext_ = -1;
    walkRunsAfterRowId_ = 0;
    const auto [serverKeySql, serverKey] = serverPageKey();
    const bool paged = !serverKey.isEmpty() || pagesOnDemand();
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
        rowIdSql_.clear();
        connection()->execute(sql_, params, read);
        open_ = true;
        load(cols, std::move(cells));
        return;
    }
    // The first page; when it comes back full, the count of the whole result sizes the grids, and
    // the other rows are read as they are asked for, by the same statement at other offsets.
    if (serverKey.isEmpty()) {
        pageSql_ = sql_ + QStringLiteral("\nlimit :jx_limit offset :jx_offset");
        rowIdSql_ = withRowIds(sql_);
    } else {
        const SqlDialect &d = connection()->sql();
        const QString &key = serverKeySql;
        pageSql_ = d.rowsAtPlace(sql_, key, QStringLiteral(":jx_offset"), QStringLiteral(":jx_limit"));
        afterKeySql_ = d.rowsAfterKey(sql_, key, QStringLiteral(":jx_after"), QStringLiteral(":jx_limit"));
        rowIdSql_.clear();
        pageKey_ = key;
    }
    pageParams_ = params;
    int serverCount = -1; // the count read with the first page, when it was
    SqlParams first = params;
    first.append({QStringLiteral("jx_limit"), kPageRows});
    first.append({QStringLiteral("jx_offset"), 0});
    try {
        if (pageKey_.isEmpty() || !connection()->sendsTogether()) {
            connection()->execute(pageKey_.isEmpty() ? pageSql_ : connection()->sql().firstRowsByKey(sql_, pageKey_, kPageRows),
                                  pageKey_.isEmpty() ? first : params, read);
        } else {
            // The first page with its numbers written out, and with it the count of the whole list
            // (one round trip where the server takes both at once).
            serverCount = 0;
            connection()->executeTogether(
                firstPageWithCount(pageKey_, params),
                {read, [&](QSqlQuery &q) {
                     if (q.next())
                         serverCount = q.value(0).toInt();
                 }});
        }
    } catch (const DbError &) {
        // A table changed since the session learned its key (a database brought up to date while
        // the program runs): the statement is read whole, as written.
        if (pageKey_.isEmpty() || connection()->inTransaction())
            throw;
        cols.clear();
        cells.clear();
        types_.clear();
        pageKey_.clear();
        pageSql_.clear();
        connection()->execute(sql_, params, read);
        open_ = true;
        load(cols, std::move(cells));
        return;
    }
    int total = cols.isEmpty() ? 0 : int(cells.size() / cols.size());
    if (serverCount >= 0) {
        total = std::max(total, serverCount);
    } else if (total == kPageRows) {
        const SqlStatement count = countStatement(params);
        connection()->execute(count.sql, count.params,
                              [&](QSqlQuery &q) {
                                  if (q.next())
                                      total = std::max(total, q.value(0).toInt());
                              });
    }
    for (int i = 0; !pageKey_.isEmpty() && i < cols.size() && pageKeyColumn_ < 0; ++i)
        if (cols.at(i).compare(serverKey, Qt::CaseInsensitive) == 0)
            pageKeyColumn_ = i;
    open_ = true;
    loadFirst(cols, std::move(cells), total);
}

QVector<SqlStatement> Query::firstPageWithCount(const QString &key, const SqlParams &params) const
{
    return {{connection()->sql().firstRowsByKey(sql_, key, kPageRows), params}, countStatement(params)};
}

SqlStatement Query::countStatement(const SqlParams &params) const
{
    const SqlDialect &d = connection()->sql();
    if (params.isEmpty() && !d.keptCountsTable().isEmpty()) {
        const QString table = everyRowOf(sql_);
        if (!table.isEmpty() && connection()->catalogueHolds(d.keptCountsTable()))
            return d.keptRowCount(table);
    }
    return {QStringLiteral("select count(*) from (\n%1\n) jx_count").arg(sql_), params};
}

QVector<SqlStatement> Query::firstReads(const QString &statement, const SqlParams &params)
{
    if (!connection() || connection()->backend() == Backend::SQLite)
        return {};
    Query probe(connection());
    probe.paging_ = paging_;
    probe.namedPageKey_ = namedPageKey_;
    probe.setSql(statement);
    for (const auto &p : params)
        probe.setParam(p.first, p.second);
    const QString key = probe.serverPageKey().first;
    if (key.isEmpty() || !connection()->sendsTogether())
        return {};
    return probe.firstPageWithCount(key, probe.boundParams());
}

bool Query::showAdded(const QVector<std::pair<QString, QVariant>> &values)
{
    if (!isOpen() || !inKeyOrder() || viewed())
        return false;
    QVector<QVariant> row(columns().size());
    for (const auto &[name, value] : values) {
        const int c = columnIndex(name);
        if (c >= 0)
            row[c] = value;
    }
    appendRow(row);
    return true;
}

int Query::placeOfNewRow(const QVector<QVariant> &data)
{
    const int rows = storedRowCount();
    if (pageKeyColumn_ < 0 || rows == 0)
        return rows;
    const QVariant key = data.value(pageKeyColumn_);
    const QVariant *last = readCell(rows - 1, pageKeyColumn_);
    if (last && wholeNumber(key) && wholeNumber(*last) && key.toLongLong() > last->toLongLong())
        return rows;
    SqlParams params = pageParams_;
    params.append({QStringLiteral("jx_key"), key});
    // The rows after the new one are few where numbers grow: the list's count less them is its
    // place (the list holds what the table held, and the new row is not among its rows yet).
    int before = rows;
    connection()->execute(connection()->sql().placeOfKey(sql_, pageKey_, QStringLiteral(":jx_key"), kFewAfter), params,
                          [&](QSqlQuery &q) {
                              if (q.next())
                                  before = q.isNull(1) ? rows - q.value(0).toInt() : q.value(1).toInt();
                          });
    return std::clamp(before, 0, rows);
}

QVector<QVariant> Query::fetchRows(int offset, int count)
{
    // A page that a sort or a find shows is read by the row ids of its rows; a run of pages read in
    // order (scrolling on, a read of the rest) by its place, in one statement.
    if (count <= kPageRows && rowKeys().size() == size_t(storedRowCount()) && !rowIdSql_.isEmpty())
        return fetchRowsByKey(offset, count);
    if (walking() && pageKey_.isEmpty() && !rowIdSql_.isEmpty()) {
        QVector<QVariant> cells = walkRun(offset, count);
        if (afterRowIds_ > 0)
            return cells;
    }
    SqlParams params = pageParams_;
    params.append({QStringLiteral("jx_limit"), count});
    QString sql = pageSql_;
    // On a server the page after one in memory is read by that page's last key: no rows passed over.
    const QVariant *after = !pageKey_.isEmpty() && offset > 0 ? readCell(offset - 1, pageKeyColumn_) : nullptr;
    if (after) {
        sql = afterKeySql_;
        params.append({QStringLiteral("jx_after"), *after});
    } else {
        params.append({QStringLiteral("jx_offset"), offset});
    }
    QVector<QVariant> cells;
    cells.reserve(qsizetype(count) * columns().size());
    int n = 0;
    connection()->execute(sql, params, [&](QSqlQuery &q) {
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

QVector<QVariant> Query::walkRun(int offset, int count)
{
    if (afterRowIds_ == 0) {
        // A statement read as one scan of its table in row-id order gives, after a row, the rows
        // of greater row ids in their order: those after it, however many rows came before it.
        afterRowIdSql_ = QStringLiteral("select * from (\n%1\n) jx_part where jx_rowpos > :jx_last order by jx_rowpos limit :jx_limit")
                             .arg(rowIdSql_);
        afterRowIds_ = connection()->searchesByRowId(rowIdSql_, afterRowIdSql_, pageParams_) ? 1 : -1;
    }
    if (afterRowIds_ < 0)
        return {};
    SqlParams params = pageParams_;
    params.append({QStringLiteral("jx_limit"), count});
    const bool goesOn = offset > 0 && offset == walkNext_ && storedRowCount() == walkRows_;
    QString sql;
    if (goesOn) {
        sql = afterRowIdSql_;
        params.append({QStringLiteral("jx_last"), walkLastId_});
        ++walkRunsAfterRowId_;
    } else {
        // The first run, or one after rows the walk did not read: by its place, the row ids with it.
        sql = rowIdSql_ + QStringLiteral("\nlimit :jx_limit offset :jx_offset");
        params.append({QStringLiteral("jx_offset"), offset});
    }
    const int w = int(columns().size());
    QVector<QVariant> cells;
    cells.reserve(qsizetype(count) * w);
    int rows = 0;
    qint64 last = 0;
    bool sameColumns = true;
    connection()->execute(sql, params, [&](QSqlQuery &q) {
        sameColumns = q.record().count() == w + 1;
        while (sameColumns && q.next()) {
            last = q.value(0).toLongLong();
            for (int c = 1; c <= w; ++c)
                cells << q.value(c);
            ++rows;
        }
    });
    if (!sameColumns)
        throw DbError(QStringLiteral("查询结果的列已改变，请重新打开"));
    // A run that came back short reached the end of the rows: nothing goes on from it.
    walkNext_ = rows == count ? offset + rows : -1;
    walkRows_ = storedRowCount();
    walkLastId_ = last;
    return cells;
}

namespace {
constexpr int kKeysPerRead = 128; // the row ids one statement reads: one kept statement for every page
}

QVector<QVariant> Query::fetchRowsByKey(int offset, int count)
{
    const std::vector<qint64> &all = rowKeys();
    return rowsOfKeys(std::vector<qint64>(all.begin() + offset, all.begin() + offset + count));
}

QVector<QVariant> Query::fetchStoredRows(const std::vector<int> &rows)
{
    if (rowKeys().size() != size_t(storedRowCount()) || rowIdSql_.isEmpty())
        return {};
    std::vector<qint64> keys;
    keys.reserve(rows.size());
    for (int r : rows)
        keys.push_back(rowKeys().at(size_t(r)));
    return rowsOfKeys(keys);
}

QVector<QVariant> Query::rowsOfKeys(const std::vector<qint64> &keys)
{
    static const QString keyList = [] {
        QStringList marks;
        for (int k = 0; k < kKeysPerRead; ++k)
            marks << QStringLiteral(":jx_k%1").arg(k);
        return marks.join(QLatin1Char(','));
    }();
    const QString sql = QStringLiteral("select * from (\n%1\n) jx_rows where jx_rowpos in (%2)").arg(rowIdSql_, keyList);
    const int count = int(keys.size());
    const int w = int(columns().size());
    QVector<QVariant> cells(qsizetype(count) * w); // a row gone since reads as NULLs
    QHash<qint64, int> place;
    for (int from = 0; from < count; from += kKeysPerRead) {
        const int n = std::min(kKeysPerRead, count - from);
        place.clear();
        SqlParams params = pageParams_;
        for (int k = 0; k < kKeysPerRead; ++k) {
            const QVariant key = k < n ? QVariant(keys.at(size_t(from + k))) : QVariant();
            if (k < n)
                place.insert(keys.at(size_t(from + k)), from + k);
            params.append({QStringLiteral("jx_k%1").arg(k), key});
        }
        bool sameColumns = true;
        connection()->execute(sql, params, [&](QSqlQuery &q) {
            sameColumns = q.record().count() == w + 1;
            while (sameColumns && q.next()) {
                const auto it = place.constFind(q.value(0).toLongLong());
                if (it == place.cend())
                    continue;
                for (int c = 0; c < w; ++c)
                    cells[qsizetype(*it) * w + c] = q.value(c + 1);
            }
        });
        if (!sameColumns)
            throw DbError(QStringLiteral("查询结果的列已改变，请重新打开"));
    }
    return cells;
}

namespace {
int g_scanParts = 0;
int g_scanMinRows = Query::kScanMinRows;
int g_lastScanParts = 0;

int scanPartsFor(int rows)
{
    const int parts = g_scanParts > 0 ? g_scanParts : workers::threadCount();
    return rows >= g_scanMinRows ? std::max(1, parts) : 1;
}

// The values of a row of a pass as SQLite holds them: texts as UTF-8, no QVariant or QString made.
// `at[i] + 1` is the statement's column of the i-th column asked.
void takeValues(sqlite3_stmt *s, const QVector<int> &at, std::vector<viewindex::RawCell> &values)
{
    for (int i = 0; i < at.size(); ++i) {
        const int c = at.at(i) + 1;
        viewindex::RawCell &v = values[std::size_t(i)];
        switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
            v.kind = viewindex::RawCell::Integer;
            v.integer = sqlite3_column_int64(s, c);
            break;
        case SQLITE_FLOAT:
            v.kind = viewindex::RawCell::Real;
            v.real = sqlite3_column_double(s, c);
            break;
        case SQLITE_NULL:
            v.kind = viewindex::RawCell::Null;
            break;
        case SQLITE_BLOB:
            v.kind = viewindex::RawCell::Blob;
            v.bytes = static_cast<const char *>(sqlite3_column_blob(s, c));
            v.size = sqlite3_column_bytes(s, c);
            break;
        default:
            v.kind = viewindex::RawCell::Text;
            v.bytes = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
            v.size = sqlite3_column_bytes(s, c);
            break;
        }
    }
}
} // namespace

void Query::setScanSplit(int parts, int minRows)
{
    g_scanParts = std::max(0, parts);
    g_scanMinRows = std::max(0, minRows);
}

int Query::lastScanParts() { return g_lastScanParts; }

bool Query::scanColumns(const QVector<int> &cols, viewindex::PassSink &sink)
{
    if (rowIdSql_.isEmpty() || pageSql_.isEmpty())
        return false;
    const int total = storedRowCount();
    const int w = int(columns().size());
    QVector<int> at = cols; // where each column asked is in the pass's statement
    int width = w + 1;
    QString sql = narrowedForScan(cols);
    if (sql.isEmpty()) {
        sql = rowIdSql_;
    } else {
        width = int(cols.size()) + 2;
        for (int i = 0; i < cols.size(); ++i)
            at[i] = i;
    }
    // What each part holds while it reads: its rows' row ids, the values of the row it is at.
    struct alignas(64) Part {
        std::vector<qint64> keys;
        std::vector<viewindex::RawCell> values;
        bool sameColumns = true;
    };
    std::vector<Part> parts;
    const auto begin = [&](int n) {
        parts.assign(std::size_t(n), Part{});
        for (Part &p : parts) {
            p.keys.reserve(std::size_t(total / n + 1));
            p.values.resize(std::size_t(cols.size()));
        }
        sink.begin(n);
    };
    const auto take = [&](int part, sqlite3_stmt *s) {
        Part &p = parts[std::size_t(part)];
        if (p.keys.empty() && sqlite3_column_count(s) != width) {
            p.sameColumns = false;
            return false;
        }
        p.keys.push_back(sqlite3_column_int64(s, 0));
        takeValues(s, at, p.values);
        sink.row(part, p.values.data());
        return true;
    };
    const auto sameColumns = [&] {
        for (const Part &p : parts)
            if (!p.sameColumns)
                return false;
        return true;
    };
    ReadReport report(total);
    const int split = scanPartsFor(total);
    bool ran = false;
    if (split > 1) {
        begin(split);
        const auto [table, items] = tableAndItems(sql_);
        ran = connection()->scanRowRanges(
            sql, pageParams_, table, split, take, [&](int part) { sink.endPart(part); },
            [&](qint64 done) { report.at(std::min<qint64>(done, total)); });
        if (ran && !sameColumns())
            throw DbError(QStringLiteral("查询结果的列已改变，请重新打开"));
        // The parts' rows are those of one pass when their row ids rise from the first to the last.
        qint64 last = 0;
        bool first = true;
        for (const Part &p : parts) {
            for (const qint64 key : p.keys) {
                if (!first && key <= last)
                    ran = false;
                last = key;
                first = false;
            }
        }
        g_lastScanParts = split;
    }
    if (!ran) {
        g_lastScanParts = 1;
        begin(1);
        ran = connection()->scanRows(sql, pageParams_, [&](sqlite3_stmt *s) {
            if (!take(0, s))
                return false;
            const int row = int(parts.front().keys.size());
            if ((row & 4095) == 0)
                report.at(row);
            return true;
        });
        if (ran && sameColumns())
            sink.endPart(0);
    }
    if (!ran) {
        rowIdSql_.clear(); // SQLite will not give this statement's row ids: it is read the usual way
        return false;
    }
    if (!sameColumns())
        throw DbError(QStringLiteral("查询结果的列已改变，请重新打开"));
    std::size_t rows = 0;
    for (const Part &p : parts)
        rows += p.keys.size();
    if (rows == size_t(total)) {
        std::vector<qint64> keys;
        if (parts.size() == 1) {
            keys.swap(parts.front().keys);
        } else {
            keys.reserve(rows);
            for (Part &p : parts) {
                keys.insert(keys.end(), p.keys.begin(), p.keys.end());
                std::vector<qint64>().swap(p.keys);
            }
        }
        setRowKeys(std::move(keys));
    }
    return true;
}

QString Query::narrowedForScan(const QVector<int> &cols)
{
    // The items not asked for stay in the statement in a branch never taken, so that SQLite plans
    // it over the same columns (the same index or none, hence the same order) without making their
    // values; the plan is checked to be the very same one.
    const int w = int(columns().size());
    const QStringList items = tableAndItems(sql_).second;
    if (items.size() != w)
        return {};
    const QString blank = outsideQuotes(sql_, true);
    const qsizetype select = blank.indexOf(QStringLiteral("select"), 0, Qt::CaseInsensitive);
    const qsizetype from = blank.indexOf(QRegularExpression(QStringLiteral("\\bfrom\\b"), QRegularExpression::CaseInsensitiveOption));
    if (select < 0 || from <= select)
        return {};
    const QRegularExpression alias(QStringLiteral("^(.*\\S)\\s+as\\s+\\S+$"), QRegularExpression::CaseInsensitiveOption
                                   | QRegularExpression::DotMatchesEverythingOption);
    QStringList asked, others;
    for (int c = 0; c < w; ++c) {
        const QString item = items.at(c);
        if (item.endsWith(QLatin1Char('*')))
            return {};
        if (cols.contains(c)) {
            asked << item;
            continue;
        }
        const QRegularExpressionMatch m = alias.match(outsideQuotes(item, true));
        others << QStringLiteral("when 0 then ") + (m.hasMatch() ? item.left(m.capturedLength(1)) : item);
    }
    for (int c : cols)
        if (c < 0 || c >= w)
            return {};
    QStringList ordered;
    for (int c : cols)
        ordered << items.at(c);
    const QString narrowed = sql_.left(select + 6) + QStringLiteral(" rowid as jx_rowpos,") + ordered.join(QLatin1Char(','))
        + (others.isEmpty() ? QStringLiteral(",null") : QStringLiteral(",case ") + others.join(QLatin1Char(' ')) + QStringLiteral(" end"))
        + QLatin1Char(' ') + sql_.mid(from);
    const auto plan = [&](const QString &statement) {
        QStringList steps;
        const bool ran = connection()->scanRows(QStringLiteral("explain query plan ") + statement, pageParams_, [&](sqlite3_stmt *s) {
            steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 3)));
            return true;
        });
        return ran ? steps : QStringList{QStringLiteral("-")};
    };
    const QStringList mine = plan(narrowed);
    return mine != QStringList{QStringLiteral("-")} && mine == plan(rowIdSql_) ? narrowed : QString();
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
