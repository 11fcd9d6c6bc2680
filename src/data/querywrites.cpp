// Query objects: single rows of the result written back to the update table, found by their key,
// and written only while they still hold what was read.
#include "data/changelog.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/permissions.h"
#include "data/query.h"
#include <QSqlRecord>

namespace {
// Thrown only where the table has no usable key: without one a missed row cannot be looked up
// again, so changed and deleted share one message. With a key, conflict() tells the two apart.
const QString kNotAsRead = QStringLiteral("无法定位当前记录：它可能已被其他用户修改或删除");
} // namespace

// A closed data set is reported before a missing table name, and a name of blanks counts as
// missing. append(), edit() and deleteCurrent() all pass through here, so the code that builds the
// statements can take updateTable_ as given.
void Query::requireUpdateTable() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据集未打开，无法执行此操作"));
    if (updateTable_.trimmed().isEmpty())
        throw DbError(QStringLiteral("没有指定要更新的表"));
}

// Turns a column index of the result into the update table's column name; an entry missing or
// empty in updateColumns_ means the two names are the same. The answer may be kJoined, which is no
// column to write or compare, so setFieldValue(), matchRead() and readValues() leave such columns
// out.
QString Query::tableColumn(int column) const
{
    const QString named = updateColumns_.value(column);
    return named.isEmpty() ? columns().at(column) : named;
}

// Holds names of result columns, not of table columns, so they can go to columnIndex() and
// rawValue(). An empty list means there is no usable key, and a row is then matched on the values
// read alone.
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
        for (const QString &k : conn::primaryKey(*connection(), updateTable_)) {
            int col = -1;
            for (int i = 0; i < columns().size() && col < 0; ++i)
                if (tableColumn(i).compare(k, Qt::CaseInsensitive) == 0)
                    col = i;
            if (col < 0) { // a key the result does not hold cannot find its rows
                // A key of several columns counts whole or not at all. With key columns a and b
                // and a result holding only a, the a already collected is dropped, because a alone
                // could match several rows.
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
    // Values start invalid and unassigned. postInsert() names only assigned columns, so a column
    // nobody set is left to the database's default instead of being written as null.
    pending_ = QVector<QVariant>(columns().size());
    assigned_ = QVector<bool>(columns().size(), false);
    state_ = State::Insert;
}

void Query::edit()
{
    requireUpdateTable();
    // With no row to edit, the edit turns into an insert, and post() then goes to postInsert().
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
    // A column mapped to kJoined is refused like an unknown one, which keeps it out of assigned_
    // and so out of the INSERT and SET lists built from it.
    if (c < 0 || tableColumn(c) == kJoined)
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

// Copies by table column name from the record q stands on. A column the record lacks keeps its
// value in row, so the caller must fill row to the full column count first.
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
    permissions::Row written;
    for (int i = 0; i < columns().size(); ++i) {
        if (!assigned_.at(i))
            continue;
        const QString p = QStringLiteral("v%1").arg(i);
        cols << tableColumn(i);
        marks << QLatin1Char(':') + p;
        params.append({p, pending_.at(i)});
        written.append({tableColumn(i), pending_.at(i)});
    }
    // Whatever window asked: the user's rights decide before anything is written.
    permissions::requireWrite(*c, updateTable_, permissions::Right::Add, nullptr, &written);
    QVector<QVariant> row = pending_;
    const bool logging = changelog::active(*c);
    if (logging && changelog::inOneStatement(*c)) {
        const QString sql = changelog::withLog(*c, updateTable_, changelog::kInsert,
                                               SqlDialect::of(c).insertReturning(updateTable_, cols, marks), params,
                                               std::nullopt, false);
        QSqlQuery q = conn::run(*c, sql, params);
        if (q.next())
            takeRow(q, row);
        q.finish();
        const int visibleRow = appendRow(row);
        if (visibleRow >= 0)
            setCurrentRow(visibleRow);
        return;
    }
    // One lambda serves both ways: bare without a log, or inside changelog::atomically() with its
    // log entry. The data set is touched only after it returns, so a failed insert adds no row to
    // the grid.
    const auto insert = [&] {
        QSqlQuery q = conn::run(*c, SqlDialect::of(c).insertReturning(updateTable_, cols, marks), params);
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

// Builds the condition that the row still holds what was read, adding its values to params. For
// columns id (the key), name and a joined one it yields a test of id and a test of name, linked by
// "and".
QString Query::matchRead(int row, SqlParams &params)
{
    Connection *c = connection();
    QStringList terms;
    const auto term = [&](int i) {
        terms << SqlDialect::of(c).sameValue(tableColumn(i), rawValue(row, columns().at(i)), types_.value(i), params);
    };
    // The key first, then every other value read.
    for (const QString &k : keys())
        term(columnIndex(k));
    for (int i = 0; i < columns().size(); ++i)
        if (!keys().contains(columns().at(i)) && tableColumn(i) != kJoined)
            term(i);
    return terms.join(QStringLiteral(" and "));
}

// Entries follow column order with joined columns left out, so a position here can be lower than
// the column index; postEdit() keeps a second counter for that reason.
QVector<std::pair<QString, QVariant>> Query::readValues(int row) const
{
    changelog::Values values;
    const QVector<QVariant> data = rowData(row);
    for (int i = 0; i < columns().size(); ++i)
        if (tableColumn(i) != kJoined)
            values.append({tableColumn(i), data.at(i)});
    return values;
}

// Finds out by the key alone why a write hit no row, and ends in a throw either way. A row found
// is replaced by the database's present values and reported as Changed; a row gone is removed and
// reported as Deleted. The keys must not be empty, or the condition would be blank; both callers
// test keyed first.
void Query::conflict(int row)
{
    Connection *c = connection();
    SqlParams params;
    QStringList terms;
    for (const QString &k : keys()) {
        const int i = columnIndex(k);
        terms << SqlDialect::of(c).sameValue(tableColumn(i), rawValue(row, k), types_.value(i), params);
    }
    QSqlQuery now = conn::run(*c, QStringLiteral("select * from %1 where %2")
                               .arg(SqlDialect::of(c).quoteIdentifier(updateTable_), terms.join(QStringLiteral(" and "))),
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
        sets << SqlDialect::of(c).quoteIdentifier(tableColumn(i)) + QStringLiteral(" = :") + p;
        params.append({p, pending_.at(i)});
    }
    // Nothing assigned means no statement, no permission check and no log entry.
    if (sets.isEmpty())
        return;
    {
        const permissions::Row before = readValues(row);
        permissions::Row after = before;
        // i runs over the result columns, j over the entries of after, which lack the joined ones.
        // With columns 0, 1 (joined) and 2, a value assigned to column 2 lands in after[1].
        for (int i = 0, j = 0; i < columns().size(); ++i) {
            if (tableColumn(i) == kJoined)
                continue;
            if (assigned_.at(i))
                after[j].second = pending_.at(i);
            ++j;
        }
        permissions::requireWrite(*c, updateTable_, permissions::Right::Edit, &before, &after);
    }
    const bool keyed = !keys().isEmpty();
    const QString set = sets.join(QStringLiteral(", "));
    const QString where = matchRead(row, params);
    // One statement: written only while the row is as read, and the row as written comes back. A
    // table without a key has the first of the rows holding every value read written, as rows
    // holding the same values cannot be told apart.
    QString sql = SqlDialect::of(c).updateReturning(updateTable_, set, where, keyed);
    const bool logging = changelog::active(*c);
    const bool oneStatement = logging && changelog::inOneStatement(*c);
    if (oneStatement)
        sql = changelog::withLog(*c, updateTable_, changelog::kUpdate, sql, params, readValues(row), false);
    // Stays false when the condition matched no row: the statement itself succeeded, but the row
    // is no longer as it was read.
    bool written = false;
    QVector<QVariant> updated = pending_;
    const auto update = [&] {
        QSqlQuery q = conn::run(*c, sql, params);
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
    {
        const permissions::Row before = readValues(row);
        permissions::requireWrite(*c, updateTable_, permissions::Right::Delete, &before, nullptr);
    }
    const bool keyed = !keys().isEmpty();
    SqlParams params;
    const QString where = matchRead(row, params);
    const QString sql = SqlDialect::of(c).deleteRows(updateTable_, where, keyed);
    int n = 0;
    if (changelog::active(*c) && changelog::inOneStatement(*c)) {
        // The delete and its log row in one statement.
        QSqlQuery q = conn::run(*c, changelog::withLog(*c, updateTable_, changelog::kDelete, SqlDialect::of(c).returningAll(sql),
                                                params, std::nullopt, true),
                             params);
        // withLog() is called with true here and its result is read as a number of rows; the
        // insert and the update pass false and read the written row back.
        n = q.next() ? q.value(0).toInt() : 0;
        q.finish();
    } else if (changelog::active(*c)) {
        // The row deleted comes back from the delete itself and is logged in its transaction.
        changelog::atomically(*c, [&] {
            QSqlQuery q = conn::run(*c, SqlDialect::of(c).returningAll(sql), params);
            QVector<changelog::Change> changes;
            while (q.next())
                changes.append({updateTable_, changelog::kDelete, changelog::valuesOf(q), std::nullopt});
            n = int(changes.size());
            changelog::write(*c, changes);
        });
    } else {
        QSqlQuery q = conn::run(*c, sql, params);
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
