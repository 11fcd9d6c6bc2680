// The change log: writing its rows beside each change, reading them, and undoing a change.
#include "data/changelog.h"
#include "data/fees.h"
#include "data/dataset.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/query.h"
#include "data/schema.h"
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlRecord>

namespace changelog {

namespace {
// Columns whose values the log never keeps: a password hash is a secret too.
bool masked(const QString &table, const QString &column)
{
    return table == QLatin1String("admin") && column.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0;
}

QString json(const QString &table, const Values &values)
{
    QJsonObject o;
    for (const auto &v : values) {
        if (masked(table, v.first))
            continue;
        o.insert(v.first, v.second.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(DataSet::textOf(v.second)));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QVariant jsonOrNull(const QString &table, const std::optional<Values> &values)
{
    return values ? QVariant(json(table, *values)) : QVariant();
}

const QVariant *find(const Values &values, const QString &column)
{
    for (const auto &v : values)
        if (v.first.compare(column, Qt::CaseInsensitive) == 0)
            return &v.second;
    return nullptr;
}

// The columns that identify a row of `table`: the hidden row key where there is one, else the
// primary key (none for a table without one).
QStringList keyColumns(Connection &c, const QString &table, const Values &row)
{
    if (find(row, kHiddenKeyColumn))
        return {kHiddenKeyColumn};
    return c.primaryKey(table);
}

QString keyJson(Connection &c, const Change &change)
{
    const Values &row = change.newValues ? *change.newValues : *change.oldValues;
    Values key;
    for (const QString &k : keyColumns(c, change.table, row))
        if (const QVariant *v = find(row, k))
            key.append({k, *v});
    return json(change.table, key);
}

QString actionOf(const QString &sql)
{
    const QString verb = sql.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0).toLower();
    if (verb == QLatin1String("insert"))
        return kInsert;
    if (verb == QLatin1String("update"))
        return kUpdate;
    if (verb == QLatin1String("delete"))
        return kDelete;
    throw DbError(QStringLiteral("不是写入语句：%1").arg(sql.left(40)));
}

Values parseValues(const QString &text)
{
    Values values;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        values.append({it.key(), it.value().isNull() ? QVariant() : QVariant(it.value().toString())});
    return values;
}

// The table of an entry, which must be one of the system's own, and the columns of its values,
// which must be the table's own: names read from the log go into statements only as names the
// database itself reported.
void checkNames(Connection &c, const QString &table, const Values &values)
{
    if (!schema::systemTables().contains(table) || table == kTable)
        throw DbError(QStringLiteral("表 %1 不是本系统可恢复的表").arg(table));
    // Posted money is corrected by new lines (a void, a discount, a refund), never by undo.
    if (fees::holdsMoney(table))
        throw DbError(QStringLiteral("表 %1 记的是收付款，不能恢复或撤销修改：请用作废、减免或退款更正").arg(table));
    const QStringList columns = schema::columnsOf(c, table);
    for (const auto &v : values) {
        bool found = false;
        for (const QString &col : columns)
            if (col.compare(v.first, Qt::CaseInsensitive) == 0)
                found = true;
        if (!found)
            throw DbError(QStringLiteral("表 %1 已没有列 %2，无法恢复").arg(table, v.first));
    }
}

// "col1 = :k0 and col2 = :k1" over the key's values (NULL-safe).
QString keyWhere(Connection &c, const Values &key, SqlParams &params)
{
    QStringList terms;
    for (const auto &k : key) {
        if (k.second.isNull()) {
            terms << c.quoteIdentifier(k.first) + QStringLiteral(" is null");
            continue;
        }
        const QString p = QStringLiteral("k%1").arg(params.size());
        terms << c.quoteIdentifier(k.first) + QStringLiteral(" = :") + p;
        params.append({p, k.second});
    }
    return terms.join(QStringLiteral(" and "));
}

QString keyText(const Values &key)
{
    QStringList parts;
    for (const auto &k : key)
        parts << k.first + QLatin1Char('=') + DataSet::textOf(k.second);
    return parts.join(QStringLiteral("，"));
}

// Whether the database numbers the key itself: the hidden row key, or a numbered id.
bool numberedKey(const Values &key)
{
    return key.size() == 1
           && (key.first().first == kHiddenKeyColumn || key.first().first.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0);
}
} // namespace

namespace {
QString stringLiteral(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// PostgreSQL: the JSON text of the row `alias` of `table` over `columns`, each value as its text
// (NULL stays null), built by the server. Column names come from the database's own catalogue.
QString serverJson(Connection &c, const QString &table, const QStringList &columns, const QString &alias)
{
    QStringList parts, pairs;
    const auto flush = [&] {
        parts << QStringLiteral("jsonb_build_object(%1)").arg(pairs.join(QStringLiteral(", ")));
        pairs.clear();
    };
    for (const QString &col : columns) {
        if (masked(table, col))
            continue;
        pairs << stringLiteral(col) << QStringLiteral("%1.%2::text").arg(alias, c.quoteIdentifier(col));
        if (pairs.size() == 100) // a function takes at most 100 arguments
            flush();
    }
    if (!pairs.isEmpty() || parts.isEmpty())
        flush();
    return QStringLiteral("(%1)::text").arg(parts.join(QStringLiteral(" || ")));
}
} // namespace

bool inOneStatement(const Connection &c) { return c.sql().logsInOneStatement(); }

QString withLog(Connection &c, const QString &table, const QString &action, const QString &returning, SqlParams &params,
                const std::optional<Values> &readRow, bool countOnly)
{
    const QStringList columns = c.tableColumns(table);
    if (columns.isEmpty())
        throw DbError(QStringLiteral("表 %1 不存在").arg(table));
    QStringList key;
    for (const QString &col : columns)
        if (col.compare(kHiddenKeyColumn, Qt::CaseInsensitive) == 0)
            key << col;
    if (key.isEmpty())
        key = c.primaryKey(table);
    const QString alias = QStringLiteral("jx_w");
    const QString row = serverJson(c, table, columns, alias);
    QString oldValues = QStringLiteral("null");
    QString newValues = QStringLiteral("null");
    if (action == kDelete) {
        oldValues = row;
    } else {
        newValues = row;
        if (readRow) {
            oldValues = QStringLiteral(":jxlo");
            params.append({QStringLiteral("jxlo"), json(table, *readRow)});
        }
    }
    params.append({QStringLiteral("jxlu"), c.changeAuthor()});
    params.append({QStringLiteral("jxlw"), c.changeWorkstation()});
    params.append({QStringLiteral("jxlt"), table});
    params.append({QStringLiteral("jxla"), action});
    return QStringLiteral("with %1 as (%2), jx_l as (insert into change_log (user_name, workstation, table_name, "
                          "row_key, action, old_values, new_values) select :jxlu, :jxlw, :jxlt, %3, :jxla, %4, %5 from %1) "
                          "select %6 from %1")
        .arg(alias, returning, serverJson(c, table, key, alias), oldValues, newValues,
             countOnly ? QStringLiteral("count(*)") : QStringLiteral("*"));
}

bool start(Connection &c, const QString &user, const QString &workstation)
{
    c.setChangeAuthor(QString(), QString());
    if (!schema::tableExists(c, kTable)) {
        try {
            schema::addTable(c, kTable);
        } catch (const DbError &e) {
            qWarning("the change log is not kept: %s", qPrintable(e.message()));
            return false;
        }
    }
    c.setChangeAuthor(user, workstation);
    return true;
}

void stop(Connection &c) { c.setChangeAuthor(QString(), QString()); }

bool active(const Connection &c) { return !c.changeAuthor().isEmpty(); }

Values valuesOf(const QSqlQuery &q)
{
    const QSqlRecord r = q.record();
    Values values;
    values.reserve(r.count());
    for (int i = 0; i < r.count(); ++i)
        values.append({r.fieldName(i), q.value(i)});
    return values;
}

void write(Connection &c, const QVector<Change> &changes)
{
    if (!active(c) || changes.isEmpty())
        return;
    // Up to 400 rows a statement: within every backend's limit of values (SQL Server: 2,100).
    constexpr int kRows = 400;
    for (int from = 0; from < changes.size(); from += kRows) {
        const int to = std::min(int(changes.size()), from + kRows);
        QString sql = QStringLiteral("insert into change_log (user_name, workstation, table_name, row_key, action, "
                                     "old_values, new_values) values ");
        SqlParams params{{QStringLiteral("u"), c.changeAuthor()},
                         {QStringLiteral("w"), c.changeWorkstation()},
                         {QStringLiteral("t"), changes.at(from).table}};
        for (int i = from; i < to; ++i) {
            const Change &change = changes.at(i);
            const int n = i - from;
            sql += QStringLiteral("%1(:u, :w, :t, :k%2, :a%2, :o%2, :n%2)").arg(n ? QStringLiteral(", ") : QString()).arg(n);
            params.append({QStringLiteral("k%1").arg(n), keyJson(c, change)});
            params.append({QStringLiteral("a%1").arg(n), change.action});
            params.append({QStringLiteral("o%1").arg(n), jsonOrNull(change.table, change.oldValues)});
            params.append({QStringLiteral("n%1").arg(n), jsonOrNull(change.table, change.newValues)});
        }
        c.run(sql, params);
    }
}

int rerun(Query &q, const QString &table, const QString &sql, const SqlParams &params)
{
    Connection &c = *q.connection();
    if (!active(c))
        return q.rerun(sql, params);
    const QString action = actionOf(sql);
    q.close();
    int written = 0;
    if (inOneStatement(c)) {
        SqlParams all = params;
        QSqlQuery r = c.run(withLog(c, table, action, c.sql().returningAll(sql), all, std::nullopt, true), all);
        return r.next() ? r.value(0).toInt() : 0;
    }
    atomically(c, [&] {
        QSqlQuery r = c.run(c.sql().returningAll(sql), params);
        QVector<Change> changes;
        while (r.next()) {
            Change change{table, action, std::nullopt, std::nullopt};
            if (action == kDelete)
                change.oldValues = valuesOf(r);
            else
                change.newValues = valuesOf(r);
            changes << change;
        }
        written = int(changes.size());
        write(c, changes);
    });
    return written;
}

// ---- Reading the log, and undoing -----------------------------------------------------------

namespace {
const QString kColumns = QStringLiteral(
    "id, changed_utc, user_name, workstation, table_name, row_key, action, old_values, new_values");

Entry entryOf(const QSqlQuery &q)
{
    Entry e;
    e.id = q.value(0).toLongLong();
    e.changedUtc = q.value(1).toString();
    e.user = q.value(2).toString();
    e.workstation = q.value(3).toString();
    e.table = q.value(4).toString();
    e.rowKey = q.value(5).toString();
    e.action = q.value(6).toString();
    e.oldValues = q.value(7).toString();
    e.newValues = q.value(8).toString();
    return e;
}

QString utcText(const QDate &localDay)
{
    return localDay.startOfDay().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QStringList distinct(Connection &c, const QString &column)
{
    QSqlQuery q = c.run(QStringLiteral("select distinct %1 from change_log order by %1").arg(column));
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}
} // namespace

QString listStatement(const Connection &c, const Filter &filter, SqlParams &params)
{
    QStringList where;
    if (filter.from.isValid()) {
        where << QStringLiteral("changed_utc >= :f");
        params.append({QStringLiteral("f"), utcText(filter.from)});
    }
    if (filter.to.isValid()) {
        where << QStringLiteral("changed_utc < :t");
        params.append({QStringLiteral("t"), utcText(filter.to.addDays(1))});
    }
    if (!filter.user.isEmpty()) {
        where << QStringLiteral("user_name = :u");
        params.append({QStringLiteral("u"), filter.user});
    }
    if (!filter.table.isEmpty()) {
        where << QStringLiteral("table_name = :tb");
        params.append({QStringLiteral("tb"), filter.table});
    }
    if (!filter.text.isEmpty()) {
        const QString e = SqlDialect::likeEscapeClause();
        where << QStringLiteral("(row_key like :x%1 or old_values like :x%1 or new_values like :x%1)").arg(e);
        params.append({QStringLiteral("x"), QStringLiteral("%") + c.sql().likePattern(filter.text) + QStringLiteral("%")});
    }
    // This computer's offset from UTC, a whole number written into the statement (never a value
    // from outside): the times as the clerk reads a clock.
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    const QString local = c.sql().localTime(QStringLiteral("changed_utc"), offset);
    const QString columns = kColumns + QStringLiteral(", ") + local + QStringLiteral(" as local_time");
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    const int limit = std::max(1, filter.limit);
    return c.sql().firstRows(limit, columns, QStringLiteral("from change_log") + condition + QStringLiteral(" order by id desc"));
}

QList<Entry> entries(Connection &c, const Filter &filter)
{
    SqlParams params;
    const QString sql = listStatement(c, filter, params);
    QList<Entry> found;
    c.execute(sql, params, [&](QSqlQuery &q) {
        while (q.next())
            found << entryOf(q);
    });
    return found;
}

Entry entry(Connection &c, qint64 id)
{
    QSqlQuery q = c.run(QStringLiteral("select %1 from change_log where id = :id").arg(kColumns),
                        {{QStringLiteral("id"), QString::number(id)}});
    if (!q.next())
        throw DbError(QStringLiteral("操作日志中没有第 %1 条").arg(id));
    return entryOf(q);
}

QStringList users(Connection &c) { return distinct(c, QStringLiteral("user_name")); }
QStringList tables(Connection &c) { return distinct(c, QStringLiteral("table_name")); }

QString restoreDeleted(Connection &c, qint64 id)
{
    const Entry e = entry(c, id);
    if (e.action != kDelete || e.oldValues.isEmpty())
        throw DbError(QStringLiteral("只有删除的记录可以恢复"));
    if (e.table == QLatin1String("admin"))
        throw DbError(QStringLiteral("用户的密码不记入日志，删除的用户不能从日志恢复，请在密码管理中重新添加"));
    Values old = parseValues(e.oldValues);
    checkNames(c, e.table, old);
    const Values key = parseValues(e.rowKey);
    checkNames(c, e.table, key);
    QString said;
    c.runSerialised(e.table, [&] {
        bool taken = false;
        if (!key.isEmpty()) {
            SqlParams params;
            const QString where = keyWhere(c, key, params);
            QSqlQuery q = c.run(QStringLiteral("select count(*) from %1 where %2").arg(c.quoteIdentifier(e.table), where),
                                params);
            taken = q.next() && q.value(0).toLongLong() > 0;
        }
        if (taken) {
            if (!numberedKey(key))
                throw DbError(QStringLiteral("原来的键 %1 已被另一条记录占用，无法恢复").arg(keyText(key)));
            Values rest;
            for (const auto &v : old)
                if (v.first.compare(key.first().first, Qt::CaseInsensitive) != 0)
                    rest.append(v);
            old = rest;
        }
        QStringList cols, marks;
        SqlParams params;
        for (const auto &v : old) {
            const QString p = QStringLiteral("v%1").arg(params.size());
            cols << c.quoteIdentifier(v.first);
            marks << QLatin1Char(':') + p;
            params.append({p, v.second});
        }
        const QString t = c.quoteIdentifier(e.table);
        // The old number goes back into a numbered key as it was.
        const bool explicitIdentity = !taken && numberedKey(key) && !c.sql().identityInsert(e.table, true).isEmpty();
        if (explicitIdentity)
            c.run(c.sql().identityInsert(e.table, true));
        QSqlQuery r = c.run(c.sql().returningAll(QStringLiteral("insert into %1 (%2) values (%3)")
                                                  .arg(t, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))),
                            params);
        if (explicitIdentity)
            c.run(c.sql().identityInsert(e.table, false));
        if (!r.next())
            throw DbError(QStringLiteral("记录没有写入"));
        const Values now = valuesOf(r);
        write(c, {Change{e.table, kInsert, std::nullopt, now}});
        if (taken) {
            Values newKey;
            if (const QVariant *v = find(now, key.first().first))
                newKey.append({key.first().first, *v});
            said = QStringLiteral("原来的键 %1 已被另一条记录占用，已用新的键 %2 恢复该记录").arg(keyText(key), keyText(newKey));
        } else {
            said = QStringLiteral("已恢复该记录（%1）").arg(key.isEmpty() ? QStringLiteral("无键") : keyText(key));
        }
    });
    return said;
}

QString undoUpdate(Connection &c, qint64 id)
{
    const Entry e = entry(c, id);
    if (e.action != kUpdate)
        throw DbError(QStringLiteral("只有修改可以撤销"));
    if (e.table == QLatin1String("admin"))
        throw DbError(QStringLiteral("密码的修改不记入日志，无法撤销，请在密码管理中重新设置"));
    if (e.oldValues.isEmpty() || e.newValues.isEmpty())
        throw DbError(QStringLiteral("这条修改没有记下原来的值，无法撤销"));
    const Values old = parseValues(e.oldValues);
    const Values changed = parseValues(e.newValues);
    const Values key = parseValues(e.rowKey);
    checkNames(c, e.table, old);
    checkNames(c, e.table, changed);
    checkNames(c, e.table, key);
    if (key.isEmpty())
        throw DbError(QStringLiteral("表 %1 的记录没有键，无法撤销修改").arg(e.table));
    QString said;
    c.runSerialised(e.table, [&] {
        SqlParams params;
        const QString t = c.quoteIdentifier(e.table);
        const QString where = keyWhere(c, key, params);
        QSqlQuery now = c.run(QStringLiteral("select * from %1 where %2").arg(t, where), params);
        if (!now.next())
            throw DbError(QStringLiteral("该记录已被删除，无法撤销修改"));
        const Values current = valuesOf(now);
        for (const auto &v : changed) {
            const QVariant *held = find(current, v.first);
            const bool same = held && held->isNull() == v.second.isNull()
                              && (v.second.isNull() || DataSet::textOf(*held) == v.second.toString());
            if (!same)
                throw DbError(QStringLiteral("该记录在这次修改之后又被修改过，无法撤销；请在相应窗口中核对后手工修改"));
        }
        QStringList sets;
        for (const auto &v : old) {
            const QVariant *was = find(changed, v.first);
            if (was && was->isNull() == v.second.isNull() && was->toString() == v.second.toString())
                continue; // unchanged by the update
            const QString p = QStringLiteral("v%1").arg(params.size());
            sets << c.quoteIdentifier(v.first) + QStringLiteral(" = :") + p;
            params.append({p, v.second});
        }
        if (sets.isEmpty()) {
            said = QStringLiteral("这次修改没有改变任何值");
            return;
        }
        QSqlQuery r = c.run(c.sql().returningAll(QStringLiteral("update %1 set %2 where %3").arg(t, sets.join(QStringLiteral(", ")), where)),
                            params);
        if (!r.next())
            throw DbError(QStringLiteral("该记录已被删除，无法撤销修改"));
        write(c, {Change{e.table, kUpdate, current, valuesOf(r)}});
        said = QStringLiteral("已撤销这次修改（%1）").arg(keyText(key));
    });
    return said;
}

} // namespace changelog
