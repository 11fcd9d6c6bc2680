// Query objects: single rows of the result written back to the update table, found by their key.
#include "data/dberror.h"
#include "data/query.h"
#include <QSqlDatabase>
#include <QSqlIndex>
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
} // namespace

void Query::requireUpdateTable() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据集未打开，无法执行此操作"));
    if (updateTable_.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定要更新的表"));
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
        Connection *c = connection();
        if (!c->isOpen())
            c->open();
        const QSqlIndex pk = QSqlDatabase::database(c->name(), false).primaryIndex(updateTable_);
        for (int i = 0; i < pk.count(); ++i) {
            const int col = columnIndex(pk.fieldName(i));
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

QString Query::selectRowSql(const QString &where) const
{
    return QStringLiteral("select * from %1 where %2").arg(connection()->quoteIdentifier(updateTable_), where);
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

namespace {
// The values of q's current row put into `row` by column name (columns q lacks keep their value).
void takeByName(QSqlQuery &q, const QStringList &columns, QVector<QVariant> &row)
{
    const QSqlRecord rec = q.record();
    for (int i = 0; i < columns.size(); ++i) {
        const int f = rec.indexOf(columns.at(i));
        if (f >= 0)
            row[i] = q.value(f);
    }
}
} // namespace

void Query::postInsert()
{
    Connection *c = connection();
    QStringList cols, marks;
    SqlParams params;
    for (int i = 0; i < columns().size(); ++i) {
        if (!assigned_.at(i))
            continue;
        const QString p = QStringLiteral("v%1").arg(i);
        cols << columns().at(i);
        marks << QLatin1Char(':') + p;
        params.append({p, pending_.at(i)});
    }
    QSqlQuery q = c->run(insertSql(c, updateTable_, cols, marks), params);
    QVector<QVariant> row = pending_;
    if (q.next()) // the row as the database holds it: keys, defaults, converted values
        takeByName(q, columns(), row);
    q.finish();
    const int visibleRow = appendRow(row);
    if (visibleRow >= 0)
        setCurrentRow(visibleRow);
}

QString Query::locate(int row, SqlParams &params)
{
    Connection *c = connection();
    QStringList terms;
    const QStringList cols = keys().isEmpty() ? columns() : keys();
    for (const QString &col : cols) {
        const QVariant v = rawValue(row, col);
        const QString p = QStringLiteral("k%1").arg(params.size());
        if (v.isNull()) {
            terms << c->quoteIdentifier(col) + QStringLiteral(" is null");
        } else {
            terms << c->quoteIdentifier(col) + QStringLiteral(" = :") + p;
            params.append({p, v});
        }
    }
    return terms.join(QStringLiteral(" and "));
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
        sets << c->quoteIdentifier(columns().at(i)) + QStringLiteral(" = :") + p;
        params.append({p, pending_.at(i)});
    }
    if (sets.isEmpty())
        return;
    const QString where = locate(row, params);
    const QString sql = QStringLiteral("update %1 set %2 where %3")
                            .arg(c->quoteIdentifier(updateTable_), sets.join(QStringLiteral(", ")), where);
    c->runOnOneRow(sql, params);
    // Read the row back, by its key as it is now, so the grid shows what the database holds.
    QVector<QVariant> updated = pending_;
    if (!keys().isEmpty()) {
        SqlParams kp;
        QStringList terms;
        for (const QString &k : keys()) {
            const QString p = QStringLiteral("k%1").arg(kp.size());
            terms << c->quoteIdentifier(k) + QStringLiteral(" = :") + p;
            kp.append({p, pending_.at(columnIndex(k))});
        }
        QSqlQuery back = c->run(selectRowSql(terms.join(QStringLiteral(" and "))), kp);
        if (back.next())
            takeByName(back, columns(), updated);
    }
    replaceRow(row, updated);
}

void Query::deleteCurrent()
{
    if (!isOpen() || isEmpty() || currentRow() < 0 || currentRow() >= recordCount())
        throw DbError(QStringLiteral("数据集为空，无法执行删除操作"));
    requireUpdateTable();
    Connection *c = connection();
    const int row = currentRow();
    SqlParams params;
    const QString sql = QStringLiteral("delete from %1 where %2")
                            .arg(c->quoteIdentifier(updateTable_), locate(row, params));
    c->runOnOneRow(sql, params, goneRowCountsAsDeleted_);
    removeRow(row);
}
