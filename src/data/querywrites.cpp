// Query objects: single rows of the result written back to the update table, found by their key,
// and written only while they still hold what was read.
#include "data/changelog.h"
#include "data/dberror.h"
#include "data/query.h"
#include <QDateTime>
#include <QSqlRecord>

namespace {
// "insert ... returning *" in each dialect's words.
QString insertSql(Connection *c, const QString &table, const QStringList &cols, const QStringList &marks)
{
    const QString t = c->quoteIdentifier(table);
    QStringList qcols;
    for (const QString &col : cols)
        qcols << c->quoteIdentifier(col);
    if (c->dialect() == Dialect::SqlServer) {
        if (cols.isEmpty())
            return QStringLiteral("insert into %1 output inserted.* default values").arg(t);
        return QStringLiteral("insert into %1 (%2) output inserted.* values (%3)")
            .arg(t, qcols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }
    if (cols.isEmpty())
        return QStringLiteral("insert into %1 default values returning *").arg(t);
    return QStringLiteral("insert into %1 (%2) values (%3) returning *")
        .arg(t, qcols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

// The condition that column `col` (quoted) still holds `value`, the value the driver delivered for
// a column it declared as `declared`; the value goes into `params`. NULL-safe, and exact: a changed
// letter case, a trailing blank, a number's scale or a date-time's fraction tells the values apart.
QString sameValue(const Connection *c, const QString &col, const QVariant &value, QMetaType declared,
                  SqlParams &params)
{
    if (value.isNull())
        return col + QStringLiteral(" is null");
    const QString name = QStringLiteral("m%1").arg(params.size());
    const auto bind = [&](const QVariant &v) {
        params.append({name, v});
        return QLatin1Char(':') + name;
    };
    const Dialect dialect = c->dialect();
    const bool odbc = c->backend() == Backend::Odbc;
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        // Drivers deliver date-times to the millisecond: QPSQL rounds the fraction, ODBC drivers
        // cut it. The column is compared at that precision, rounded or cut alike, with the value
        // going back as text so that no time zone converts it on the way.
        const QDateTime dt = value.toDateTime();
        if (dialect == Dialect::PostgreSQL && !odbc) {
            // QPSQL gives both kinds of timestamp in this computer's local time: its offset goes
            // along, and a column without time zone ignores it.
            const QString text = dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODateWithMs);
            return QStringLiteral("date_trunc('milliseconds', %1 + interval '0.5 milliseconds') = %2")
                .arg(col, bind(text));
        }
        const QString text = dt.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.zzz"));
        if (dialect == Dialect::PostgreSQL) // psqlODBC: the session's time zone, the fraction cut
            return QStringLiteral("date_trunc('milliseconds', %1) = %2").arg(col, bind(text));
        if (dialect == Dialect::SqlServer) {
            const QString full = QStringLiteral("cast(%1 as datetime2(7))").arg(col);
            return QStringLiteral("dateadd(nanosecond, -(datepart(nanosecond, %1) % 1000000), %1) = %2")
                .arg(full, bind(text));
        }
        break;
    }
    case QMetaType::QTime: {
        // QPSQL rounds to the millisecond; over ODBC a time comes in whole seconds, the fraction cut.
        if (dialect == Dialect::PostgreSQL && !odbc)
            return QStringLiteral("date_trunc('milliseconds', cast(%1 as interval) + interval '0.5 milliseconds') = "
                                  "cast(%2 as interval)")
                .arg(col, bind(value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"))));
        if (dialect == Dialect::PostgreSQL)
            return QStringLiteral("date_trunc('second', cast(%1 as interval)) = cast(%2 as interval)")
                .arg(col, bind(value.toTime().toString(QStringLiteral("hh:mm:ss"))));
        if (dialect == Dialect::SqlServer) {
            const QString full = QStringLiteral("cast(%1 as time(7))").arg(col);
            return QStringLiteral("dateadd(nanosecond, -datepart(nanosecond, %1), %1) = %2")
                .arg(full, bind(value.toTime().toString(QStringLiteral("hh:mm:ss"))));
        }
        break;
    }
    case QMetaType::QString: {
        const bool textColumn = !declared.isValid() || declared.id() == QMetaType::QString;
        if (dialect == Dialect::SQLite) // a column's own collation (NOCASE, RTRIM) is not the test
            return QStringLiteral("%1 = %2 collate binary").arg(col, bind(value));
        if (dialect == Dialect::PostgreSQL && !textColumn) {
            // A number delivered as the server's own text (numeric, or any number over ODBC):
            // compared as that text, so that 1.5 and 1.50 differ as they do on screen.
            return QStringLiteral("cast(%1 as text) = %2").arg(col, bind(value));
        }
        if (dialect == Dialect::SqlServer && textColumn) {
            // The database's collation ignores letter case, and = ignores trailing blanks.
            const QString p = bind(value);
            return QStringLiteral("(%1 = %2 collate Chinese_PRC_BIN2 and len(%1 + N'.') = len(%2 + N'.'))")
                .arg(col, p);
        }
        break;
    }
    default:
        break;
    }
    // Integers, floating-point numbers (delivered and bound as doubles, which both sides take
    // exactly), truth values, dates, bytes, and PostgreSQL's texts, whose = is exact.
    return QStringLiteral("%1 = %2").arg(col, bind(value));
}

// A row of a table without a key: the first of the rows holding every value read. Rows holding
// the same values cannot be told apart, so any one of them is the row meant.
QString oneRowOf(Connection *c, const QString &table, const QString &where)
{
    switch (c->dialect()) {
    case Dialect::PostgreSQL:
        return QStringLiteral("ctid = (select ctid from %1 where %2 limit 1) and %2").arg(table, where);
    case Dialect::SQLite:
        return QStringLiteral("rowid = (select rowid from %1 where %2 limit 1) and %2").arg(table, where);
    case Dialect::SqlServer:
        break; // "top (1)" in the statement itself
    }
    return where;
}

const QString kNotAsRead = QStringLiteral("无法定位当前记录：它可能已被其他用户修改或删除");
} // namespace

void Query::requireUpdateTable() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据集未打开，无法执行此操作"));
    if (updateTable_.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定要更新的表"));
}

QString Query::tableColumn(int column) const
{
    const QString named = updateColumns_.value(column);
    return named.isEmpty() ? columns().at(column) : named;
}

const QStringList &Query::keys()
{
    if (keysKnown_)
        return keys_;
    keys_.clear();
    // The hidden row key is the key whatever the driver reports.
    const int hidden = columnIndex(kHiddenKeyColumn);
    if (hidden >= 0) {
        keys_ << columns().at(hidden);
    } else {
        for (const QString &k : connection()->primaryKey(updateTable_)) {
            int col = -1;
            for (int i = 0; i < columns().size() && col < 0; ++i)
                if (tableColumn(i).compare(k, Qt::CaseInsensitive) == 0)
                    col = i;
            if (col < 0) { // a key the result does not hold cannot find its rows
                keys_.clear();
                break;
            }
            keys_ << columns().at(col);
        }
    }
    keysKnown_ = true;
    return keys_;
}

void Query::append()
{
    requireUpdateTable();
    pending_ = QVector<QVariant>(columns().size());
    assigned_ = QVector<bool>(columns().size(), false);
    state_ = State::Insert;
}

void Query::edit()
{
    requireUpdateTable();
    if (isEmpty() || currentRow() < 0 || currentRow() >= recordCount()) {
        append();
        return;
    }
    pending_ = rowData(currentRow());
    assigned_ = QVector<bool>(columns().size(), false);
    state_ = State::Edit;
}

void Query::setFieldValue(const QString &field, const QVariant &value)
{
    if (state_ == State::Browse)
        throw DbError(QStringLiteral("数据集不在编辑或插入状态"));
    const int c = columnIndex(field);
    if (c < 0)
        throw DbError(QStringLiteral("找不到字段 %1").arg(field));
    pending_[c] = value;
    assigned_[c] = true;
}

void Query::cancel()
{
    state_ = State::Browse;
    pending_.clear();
    assigned_.clear();
}

void Query::post()
{
    if (state_ == State::Browse)
        return;
    try {
        if (state_ == State::Insert)
            postInsert();
        else
            postEdit();
    } catch (...) {
        // A row the database refused is not kept pending: the grid shows what the data set holds.
        cancel();
        throw;
    }
    cancel();
}

void Query::takeRow(QSqlQuery &q, QVector<QVariant> &row) const
{
    const QSqlRecord rec = q.record();
    for (int i = 0; i < columns().size(); ++i) {
        const int f = rec.indexOf(tableColumn(i));
        if (f >= 0)
            row[i] = q.value(f);
    }
}

void Query::postInsert()
{
    Connection *c = connection();
    QStringList cols, marks;
    SqlParams params;
    for (int i = 0; i < columns().size(); ++i) {
        if (!assigned_.at(i))
            continue;
        const QString p = QStringLiteral("v%1").arg(i);
        cols << tableColumn(i);
        marks << QLatin1Char(':') + p;
        params.append({p, pending_.at(i)});
    }
    QVector<QVariant> row = pending_;
    const bool logging = changelog::active(*c);
    if (logging && changelog::inOneStatement(*c)) {
        const QString sql = changelog::withLog(*c, updateTable_, changelog::kInsert, insertSql(c, updateTable_, cols, marks),
                                               params, std::nullopt, false);
        QSqlQuery q = c->run(sql, params);
        if (q.next())
            takeRow(q, row);
        q.finish();
        const int visibleRow = appendRow(row);
        if (visibleRow >= 0)
            setCurrentRow(visibleRow);
        return;
    }
    const auto insert = [&] {
        QSqlQuery q = c->run(insertSql(c, updateTable_, cols, marks), params);
        if (q.next()) { // the row as the database holds it: keys, defaults, converted values
            takeRow(q, row);
            if (logging) // in the insert's transaction
                changelog::write(*c, {{updateTable_, changelog::kInsert, std::nullopt, changelog::valuesOf(q)}});
        }
        q.finish();
    };
    if (logging)
        changelog::atomically(*c, insert);
    else
        insert();
    const int visibleRow = appendRow(row);
    if (visibleRow >= 0)
        setCurrentRow(visibleRow);
}

QString Query::matchRead(int row, SqlParams &params)
{
    Connection *c = connection();
    QStringList terms;
    const auto term = [&](int i) {
        terms << sameValue(c, c->quoteIdentifier(tableColumn(i)), rawValue(row, columns().at(i)), types_.value(i),
                           params);
    };
    // The key first, then every other value read.
    for (const QString &k : keys())
        term(columnIndex(k));
    for (int i = 0; i < columns().size(); ++i)
        if (!keys().contains(columns().at(i)))
            term(i);
    return terms.join(QStringLiteral(" and "));
}

QVector<std::pair<QString, QVariant>> Query::readValues(int row) const
{
    changelog::Values values;
    const QVector<QVariant> data = rowData(row);
    for (int i = 0; i < columns().size(); ++i)
        values.append({tableColumn(i), data.at(i)});
    return values;
}

void Query::conflict(int row)
{
    Connection *c = connection();
    SqlParams params;
    QStringList terms;
    for (const QString &k : keys()) {
        const int i = columnIndex(k);
        terms << sameValue(c, c->quoteIdentifier(tableColumn(i)), rawValue(row, k), types_.value(i), params);
    }
    QSqlQuery now = c->run(QStringLiteral("select * from %1 where %2")
                               .arg(c->quoteIdentifier(updateTable_), terms.join(QStringLiteral(" and "))),
                           params);
    if (now.next()) {
        QVector<QVariant> values = rowData(row);
        takeRow(now, values);
        now.finish();
        replaceRow(row, values);
        throw RowConflict(RowConflict::Kind::Changed);
    }
    now.finish();
    removeRow(row);
    throw RowConflict(RowConflict::Kind::Deleted);
}

void Query::postEdit()
{
    Connection *c = connection();
    const int row = currentRow();
    SqlParams params;
    QStringList sets;
    for (int i = 0; i < columns().size(); ++i) {
        if (!assigned_.at(i))
            continue;
        const QString p = QStringLiteral("v%1").arg(i);
        sets << c->quoteIdentifier(tableColumn(i)) + QStringLiteral(" = :") + p;
        params.append({p, pending_.at(i)});
    }
    if (sets.isEmpty())
        return;
    const bool keyed = !keys().isEmpty();
    const QString t = c->quoteIdentifier(updateTable_);
    const QString set = sets.join(QStringLiteral(", "));
    const QString where = matchRead(row, params);
    // One statement: written only while the row is as read, and the row as written comes back.
    QString sql;
    if (c->dialect() == Dialect::SqlServer)
        sql = QStringLiteral("update %1%2 set %3 output inserted.* where %4")
                  .arg(keyed ? QString() : QStringLiteral("top (1) "), t, set, where);
    else
        sql = QStringLiteral("update %1 set %2 where %3 returning *")
                  .arg(t, set, keyed ? where : oneRowOf(c, t, where));
    const bool logging = changelog::active(*c);
    const bool oneStatement = logging && changelog::inOneStatement(*c);
    if (oneStatement)
        sql = changelog::withLog(*c, updateTable_, changelog::kUpdate, sql, params, readValues(row), false);
    bool written = false;
    QVector<QVariant> updated = pending_;
    const auto update = [&] {
        QSqlQuery q = c->run(sql, params);
        if (q.next()) {
            takeRow(q, updated);
            written = true;
            if (logging && !oneStatement) // in the update's transaction: the row as read, and as written
                changelog::write(*c, {{updateTable_, changelog::kUpdate, readValues(row), changelog::valuesOf(q)}});
        }
        q.finish();
    };
    if (logging && !oneStatement)
        changelog::atomically(*c, update);
    else
        update();
    if (written) {
        replaceRow(row, updated);
        return;
    }
    if (!keyed)
        throw DbError(kNotAsRead);
    conflict(row);
}

void Query::deleteCurrent()
{
    if (!isOpen() || isEmpty() || currentRow() < 0 || currentRow() >= recordCount())
        throw DbError(QStringLiteral("数据集为空，无法执行删除操作"));
    requireUpdateTable();
    Connection *c = connection();
    const int row = currentRow();
    const bool keyed = !keys().isEmpty();
    const QString t = c->quoteIdentifier(updateTable_);
    SqlParams params;
    const QString where = matchRead(row, params);
    QString sql;
    if (c->dialect() == Dialect::SqlServer)
        sql = QStringLiteral("delete %1from %2 where %3").arg(keyed ? QString() : QStringLiteral("top (1) "), t, where);
    else
        sql = QStringLiteral("delete from %1 where %2").arg(t, keyed ? where : oneRowOf(c, t, where));
    int n = 0;
    if (changelog::active(*c) && changelog::inOneStatement(*c)) {
        // The delete and its log row in one statement.
        QSqlQuery q = c->run(changelog::withLog(*c, updateTable_, changelog::kDelete, changelog::returningAll(*c, sql),
                                                params, std::nullopt, true),
                             params);
        n = q.next() ? q.value(0).toInt() : 0;
        q.finish();
    } else if (changelog::active(*c)) {
        // The row deleted comes back from the delete itself and is logged in its transaction.
        changelog::atomically(*c, [&] {
            QSqlQuery q = c->run(changelog::returningAll(*c, sql), params);
            QVector<changelog::Change> changes;
            while (q.next())
                changes.append({updateTable_, changelog::kDelete, changelog::valuesOf(q), std::nullopt});
            n = int(changes.size());
            changelog::write(*c, changes);
        });
    } else {
        QSqlQuery q = c->run(sql, params);
        n = q.numRowsAffected();
        q.finish();
    }
    if (n > 0) {
        removeRow(row);
        return;
    }
    if (!keyed)
        throw DbError(kNotAsRead);
    conflict(row);
}
