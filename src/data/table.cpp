// Table objects: whole-table reads and keyed writes of single rows.
#include "data/table.h"
#include "data/dberror.h"
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>

Table::Table(Connection *connection, QObject *parent) : DataSet(connection, parent) {}

QString Table::selectRowSql(const QString &where) const
{
    Connection *c = connection();
    QString sql = QStringLiteral("select * from ") + c->quoteIdentifier(tableName_);
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;
    return sql;
}

void Table::open()
{
    if (isOpen())
        return;
    if (tableName_.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定表名"));
    Connection *c = connection();
    QSqlQuery q = c->run(selectRowSql(QString()));
    const QSqlRecord rec = q.record();
    QStringList cols;
    for (int i = 0; i < rec.count(); ++i)
        cols << rec.fieldName(i);
    QVector<QVariant> cells;
    const int n = int(cols.size());
    while (q.next())
        for (int i = 0; i < n; ++i)
            cells << q.value(i);
    q.finish();

    keys_.clear();
    const QSqlIndex pk = QSqlDatabase::database(c->name(), false).primaryIndex(tableName_);
    for (int i = 0; i < pk.count(); ++i)
        keys_ << pk.fieldName(i);
    // The hidden row key is the key whatever the driver reports.
    for (const QString &col : cols)
        if (col.compare(kHiddenKeyColumn, Qt::CaseInsensitive) == 0)
            keys_ = QStringList{col};

    state_ = State::Browse;
    open_ = true;
    load(cols, std::move(cells));
}

void Table::close()
{
    state_ = State::Browse;
    pending_.clear();
    DataSet::close();
}

// The current row of q; n is its column count (asking the query's record for it costs per row).
QVector<QVariant> Table::readBack(QSqlQuery &q, int n) const
{
    QVector<QVariant> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = q.value(i);
    return r;
}

void Table::append()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据集未打开，无法执行此操作"));
    pending_ = QVector<QVariant>(columns().size());
    assigned_ = QVector<bool>(columns().size(), false);
    state_ = State::Insert;
}

void Table::edit()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据集未打开，无法执行此操作"));
    if (isEmpty() || currentRow() < 0 || currentRow() >= recordCount()) {
        append();
        return;
    }
    pending_ = rowData(currentRow());
    assigned_ = QVector<bool>(columns().size(), false);
    state_ = State::Edit;
}

void Table::setFieldValue(const QString &field, const QVariant &value)
{
    if (state_ == State::Browse)
        throw DbError(QStringLiteral("数据集不在编辑或插入状态"));
    const int c = columnIndex(field);
    if (c < 0)
        throw DbError(QStringLiteral("找不到字段 %1").arg(field));
    pending_[c] = value;
    assigned_[c] = true;
}

void Table::cancel()
{
    state_ = State::Browse;
    pending_.clear();
    assigned_.clear();
}

void Table::post()
{
    if (state_ == State::Browse)
        return;
    try {
        if (state_ == State::Insert)
            postInsert();
        else
            postEdit();
    } catch (...) {
        // A row the database refused is not kept pending: the grid shows what the table holds.
        cancel();
        throw;
    }
    cancel();
}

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

void Table::postInsert()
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
    QSqlQuery q = c->run(insertSql(c, tableName_, cols, marks), params);
    QVector<QVariant> row = pending_;
    if (q.next()) {
        // The row as the database holds it (keys, defaults, converted values), in our column order.
        const QSqlRecord rec = q.record();
        for (int i = 0; i < columns().size(); ++i) {
            const int f = rec.indexOf(columns().at(i));
            if (f >= 0)
                row[i] = q.value(f);
        }
    }
    q.finish();
    const int visibleRow = appendRow(row);
    if (visibleRow >= 0)
        setCurrentRow(visibleRow);
}

QString Table::locate(int row, SqlParams &params) const
{
    Connection *c = const_cast<Table *>(this)->connection();
    QStringList terms;
    const QStringList cols = keys_.isEmpty() ? columns() : keys_;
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

void Table::postEdit()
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
                            .arg(c->quoteIdentifier(tableName_), sets.join(QStringLiteral(", ")), where);
    c->runOnOneRow(sql, params);
    // Read the row back so the grid shows what the database now holds.
    QVector<QVariant> updated = pending_;
    if (!keys_.isEmpty()) {
        SqlParams kp;
        QVector<QVariant> keyed = rowData(row);
        for (int i = 0; i < columns().size(); ++i)
            if (assigned_.at(i) && keys_.contains(columns().at(i)))
                keyed[i] = pending_.at(i);
        QStringList terms;
        for (const QString &k : keys_) {
            const QString p = QStringLiteral("k%1").arg(kp.size());
            terms << c->quoteIdentifier(k) + QStringLiteral(" = :") + p;
            kp.append({p, keyed.at(columnIndex(k))});
        }
        QSqlQuery back = c->run(selectRowSql(terms.join(QStringLiteral(" and "))), kp);
        if (back.next())
            updated = readBack(back, back.record().count());
    }
    replaceRow(row, updated);
}

void Table::deleteCurrent()
{
    if (!isOpen() || isEmpty() || currentRow() < 0 || currentRow() >= recordCount())
        throw DbError(QStringLiteral("数据集为空，无法执行删除操作"));
    Connection *c = connection();
    const int row = currentRow();
    SqlParams params;
    const QString sql = QStringLiteral("delete from %1 where %2")
                            .arg(c->quoteIdentifier(tableName_), locate(row, params));
    c->runOnOneRow(sql, params, true);
    // A row already gone from the database (n == 0) leaves the grid as well.
    removeRow(row);
}
