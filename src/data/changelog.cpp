// The change log: writing its rows beside each change, reading them, and undoing a change.
#include "data/changelog.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/fees.h"
#include "data/dataset.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/edition.h"
#include "data/permissions.h"
#include "data/query.h"
#include "data/text.h"
#include "data/schema.h"
#include "data/school.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QTimeZone>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>

namespace changelog {

namespace {
// Columns whose values the log never keeps: a password hash is a secret too.
bool masked(const QString &table, const QString &column)
{
    // json, appendJsonText and serverJson all ask this function, so a further secret column has to
    // be added only here to stay out of the row texts they build. The table name must match
    // exactly; the column matches in any letter case.
    return table == QLatin1String("admin") && column.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0;
}

// The JSON object of a row's values by column name, each value as its text (NULL stays null), in
// the columns' order.
QString json(const QString &table, const Values &values)
{
    QString out;
    out.reserve(16 * values.size() + 2);
    out += QLatin1Char('{');
    bool first = true;
    for (const auto &v : values) {
        if (masked(table, v.first))
            continue;
        // The comma hangs on a flag and not on the position, because a masked column may come
        // first: were pass the first column, the object must still not start with a comma.
        if (!first)
            out += QLatin1Char(',');
        first = false;
        appendJsonString(out, v.first);
        out += QLatin1Char(':');
        if (v.second.isNull())
            out += QLatin1String("null");
        else
            appendJsonString(out, DataSet::textOf(v.second));
    }
    out += QLatin1Char('}');
    return out;
}


// json(table, values) of the columns `at` of `values` (all of them when null), appended as a
// JSON string: the text the log keeps, escaped once more, without building it first.
void appendJsonText(QString &out, const QString &table, const Values &values, const QVector<int> *at)
{
    // The result is a JSON string whose content is a JSON object, so the inner quotes carry a
    // backslash. A row with 名称 = A gives "{\"名称\":\"A\"}", and once the database has read the
    // outer string it holds the same text that json() builds.
    out += QLatin1String("\"{");
    bool first = true;
    const int n = at ? int(at->size()) : int(values.size());
    for (int k = 0; k < n; ++k) {
        // With `at` given, k counts through the chosen positions: for {2, 0} the third value is
        // written first, then the first. An empty `at` writes an empty object, which is how a row
        // without key columns gets its row_key.
        const auto &v = values.at(at ? at->at(k) : k);
        if (masked(table, v.first))
            continue;
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += QLatin1String("\\\"");
        appendJsonEscaped(out, v.first, true);
        out += QLatin1String("\\\":");
        if (v.second.isNull()) {
            out += QLatin1String("null");
        } else {
            out += QLatin1String("\\\"");
            // A value that already is a string is read in place, which saves a copy per value in
            // large batches. Other types go through textOf, as in json(), so both writers give the
            // same text.
            if (v.second.typeId() == QMetaType::QString)
                appendJsonEscaped(out, *static_cast<const QString *>(v.second.constData()), true);
            else
                appendJsonEscaped(out, DataSet::textOf(v.second), true);
            out += QLatin1String("\\\"");
        }
    }
    out += QLatin1String("}\"");
}

// The pointer leads into `values` and lasts only while that list is neither changed nor destroyed.
// A null pointer means the column is absent; a column holding NULL gives a valid pointer to a null
// QVariant, so callers test the two separately.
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
    // The hidden key counts only when the row at hand carries it, so what a statement returned
    // decides, not the table's definition.
    if (find(row, kHiddenKeyColumn))
        return {kHiddenKeyColumn};
    return conn::primaryKey(c, table);
}

// Reads the first word of the statement, ending it at white space or an opening bracket: "insert
// into t ..." gives insert. It has to be given the plain statement, since text that starts with
// another word, such as the "with" that withLog puts in front, is refused with an exception.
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

// Reads a logged object through Qt's JSON document. Text that is not an object gives an empty
// list, and the columns come in the object's sorted order instead of the table's, so callers look
// values up by name and not by position. A JSON null becomes a null QVariant, distinct from an
// empty text.
Values parseValues(const QString &text)
{
    Values values;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        values.append({it.key(), it.value().isNull() ? QVariant() : QVariant(it.value().toString())});
    return values;
}

// parseValues for the objects this log writes itself ({"column":"text" or null, ...}), read
// without a JSON document: a batch's undo reads one per row. False for anything else.
bool parseFlat(QStringView text, Values &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Reads one quoted string starting at position i and leaves i just behind its closing quote.
    // `plain` marks the start of the stretch not copied yet, so text without escapes is copied in
    // a single piece. It returns false on a missing quote, an unknown escape or an early end.
    const auto string = [&](QString &into) {
        if (i >= n || text.at(i) != QLatin1Char('"'))
            return false;
        qsizetype plain = ++i;
        for (; i < n; ++i) {
            const QChar ch = text.at(i);
            if (ch == QLatin1Char('"')) {
                into += text.mid(plain, i - plain);
                ++i;
                return true;
            }
            if (ch != QLatin1Char('\\'))
                continue;
            into += text.mid(plain, i - plain);
            if (++i >= n)
                return false;
            switch (text.at(i).unicode()) {
            case '"': into += QLatin1Char('"'); break;
            case '\\': into += QLatin1Char('\\'); break;
            case '/': into += QLatin1Char('/'); break;
            case 'n': into += QLatin1Char('\n'); break;
            case 'r': into += QLatin1Char('\r'); break;
            case 't': into += QLatin1Char('\t'); break;
            case 'b': into += QLatin1Char('\b'); break;
            case 'f': into += QLatin1Char('\f'); break;
            case 'u': {
                bool ok = false;
                // Four hexadecimal digits must follow the u, with at least one more character
                // after them for the closing quote. A character beyond the 16-bit range arrives as
                // two such escapes, and appending both halves in turn restores it.
                const ushort code = i + 4 < n ? text.mid(i + 1, 4).toUShort(&ok, 16) : 0;
                if (!ok)
                    return false;
                into += QChar(code);
                i += 4;
                break;
            }
            default: return false;
            }
            plain = i + 1;
        }
        return false;
    };
    if (n < 2 || text.at(0) != QLatin1Char('{'))
        return false;
    i = 1;
    // Position 1 exists because the length was checked to be at least 2. For "{}" the bracket is
    // also the last character, so the empty object is accepted, and anything trailing it is not.
    if (text.at(i) == QLatin1Char('}'))
        return i + 1 == n;
    for (;;) {
        QString name, value;
        if (!string(name) || i >= n || text.at(i) != QLatin1Char(':'))
            return false;
        ++i;
        // No white space is allowed for anywhere. PostgreSQL prints jsonb with a blank after the
        // colon, so an entry written through serverJson fails here and is read by parseValues
        // instead.
        if (text.mid(i).startsWith(QLatin1String("null"))) {
            out.append({name, QVariant()});
            i += 4;
        } else {
            if (!string(value))
                return false;
            out.append({name, QVariant(value)});
        }
        if (i >= n)
            return false;
        // The closing bracket must be the final character. When false is returned, `out` may
        // already hold some pairs, which is why parseLogged discards its list in that case.
        if (text.at(i) == QLatin1Char('}'))
            return i + 1 == n;
        if (text.at(i) != QLatin1Char(','))
            return false;
        ++i;
    }
}

Values parseLogged(const QString &text)
{
    Values values;
    if (parseFlat(text, values)) {
        // A name twice is read as the JSON document reads it: once, by its last value.
        bool twice = false;
        // Compares each pair of names, which is cheap for the width of a row. One repeated name is
        // enough to hand the text to parseValues.
        for (int a = 0; a < values.size() && !twice; ++a)
            for (int b = a + 1; b < values.size() && !twice; ++b)
                twice = values.at(a).first == values.at(b).first;
        if (!twice)
            return values;
    }
    return parseValues(text);
}

// The table of an entry, which must be one of the system's own, and the columns of its values,
// which must be the table's own: names read from the log go into statements only as names the
// database itself reported.
void checkNames(Connection &c, const QString &table, const Values &values)
{
    if (!schema::systemTables().contains(table) || table == kTable || table == kUndoneTable || table == kBatchTable
        || table == kBatchRangeTable)
        throw DbError(QStringLiteral("表 %1 不是本系统可恢复的表").arg(table));
    // Posted money is corrected by new lines (a void, a discount, a refund), never by undo.
    if (fees::holdsMoney(table))
        throw DbError(QStringLiteral("表 %1 记的是收付款，不能恢复或撤销修改：请用作废、减免或退款更正").arg(table));
    // The columns are read from the database as it is now, so an entry older than a column's
    // removal is refused with the column's name instead of failing later inside a statement.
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
    // Appends to the parameters it is given and numbers the names by the list's size, so several
    // calls can share one list: two rows with a single key column each give :k0 and :k1. An empty
    // key gives an empty condition, so callers must rule that out before using it after "where".
    QStringList terms;
    for (const auto &k : key) {
        if (k.second.isNull()) {
            // A comparison with NULL by "=" matches no row in SQL, hence "is null", which needs no
            // parameter.
            terms << SqlDialect::of(&c).quoteIdentifier(k.first) + QStringLiteral(" is null");
            continue;
        }
        const QString p = QStringLiteral("k%1").arg(params.size());
        terms << SqlDialect::of(&c).quoteIdentifier(k.first) + QStringLiteral(" = :") + p;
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
    // restoreDeleted relies on this to decide whether a taken key may be replaced by a fresh
    // number. A key of several columns does not qualify, even if one of them is id.
    return key.size() == 1
           && (key.first().first == kHiddenKeyColumn || key.first().first.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0);
}
} // namespace

namespace {
// Quotes are doubled so the text stays one literal: a'b becomes 'a''b'. serverJson uses it for
// column names that stand as values, where quoteIdentifier would not fit.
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
    // Each column adds two arguments, its name and its value, so one call holds 50 columns. A
    // table of 120 unmasked columns gives three objects of 50, 50 and 20, joined with || into one.
    QStringList parts, pairs;
    const auto flush = [&] {
        parts << QStringLiteral("jsonb_build_object(%1)").arg(pairs.join(QStringLiteral(", ")));
        pairs.clear();
    };
    for (const QString &col : columns) {
        if (masked(table, col))
            continue;
        pairs << stringLiteral(col) << QStringLiteral("%1.%2::text").arg(alias, SqlDialect::of(&c).quoteIdentifier(col));
        if (pairs.size() == 100) // a function takes at most 100 arguments
            flush();
    }
    // The second condition covers an empty column list, as for the key of a table without one: the
    // result is then an empty object and not broken SQL.
    if (!pairs.isEmpty() || parts.isEmpty())
        flush();
    return QStringLiteral("(%1)::text").arg(parts.join(QStringLiteral(" || ")));
}
} // namespace

// Joins a transaction that is already open, so the caller's commit or rollback decides over the
// work; otherwise the work gets a transaction of its own. Nesting calls is therefore possible.
void atomically(Connection &c, const std::function<void()> &work)
{
    if (conn::inTransaction(c))
        work();
    else
        conn::runInTransaction(c, work);
}

bool inOneStatement(const Connection &c) { return SqlDialect::of(&c).logsInOneStatement(); }

// Wraps a write so that PostgreSQL changes the rows and logs them in one statement. `returning`
// must hand back the changed rows; they become jx_w, the insert into change_log reads them there,
// and the outer select delivers the rows or their count. The caller has to run the text with the
// `params` extended here. Either both the change and its log rows take effect or neither does.
QString withLog(Connection &c, const QString &table, const QString &action, const QString &returning, SqlParams &params,
                const std::optional<Values> &readRow, bool countOnly)
{
    const QStringList columns = conn::tableColumns(c, table);
    if (columns.isEmpty())
        throw DbError(QStringLiteral("表 %1 不存在").arg(table));
    QStringList key;
    for (const QString &col : columns)
        if (col.compare(kHiddenKeyColumn, Qt::CaseInsensitive) == 0)
            key << col;
    // The same choice as in keyColumns, made from the table's columns because no row has been read
    // yet.
    if (key.isEmpty())
        key = conn::primaryKey(c, table);
    const QString alias = QStringLiteral("jx_w");
    const QString row = serverJson(c, table, columns, alias);
    QString oldValues = QStringLiteral("null");
    QString newValues = QStringLiteral("null");
    // A delete returns the row as it was, an insert or update the row as it has become. The former
    // values of an update are known only when the caller passes `readRow`; without it old_values
    // stays null, and undoUpdate later refuses that entry.
    if (action == kDelete) {
        oldValues = row;
    } else {
        newValues = row;
        if (readRow) {
            oldValues = QStringLiteral(":jxlo");
            params.append({QStringLiteral("jxlo"), json(table, *readRow)});
        }
    }
    // These names share a prefix so that they do not collide with the names of the caller's own
    // parameters, which travel in the same list.
    params.append({QStringLiteral("jxlu"), conn::changeAuthor(c)});
    params.append({QStringLiteral("jxlw"), conn::changeWorkstation(c)});
    params.append({QStringLiteral("jxlt"), table});
    params.append({QStringLiteral("jxla"), action});
    // The six texts are filled in by one arg call, in a single pass, so a percent sign within the
    // caller's statement is not replaced by a later argument. Nothing selects from jx_l, yet
    // PostgreSQL runs a writing "with" part to its end regardless.
    return QStringLiteral("with %1 as (%2), jx_l as (insert into change_log (user_name, workstation, table_name, "
                          "row_key, action, old_values, new_values) select :jxlu, :jxlw, :jxlt, %3, :jxla, %4, %5 from %1) "
                          "select %6 from %1")
        .arg(alias, returning, serverJson(c, table, key, alias), oldValues, newValues,
             countOnly ? QStringLiteral("count(*)") : QStringLiteral("*"));
}

bool start(Connection &c, const QString &user, const QString &workstation)
{
    // Logging is off while the tables are looked up and created, because an empty author is what
    // active() reads as off. If creation fails it simply stays off: the failure is reported as a
    // warning and a false result, not as an exception. Only the last step names the author.
    conn::setChangeAuthor(c, QString(), QString());
    for (const QString &table : {kTable, kUndoneTable}) {
        if (schema::tableExists(c, table))
            continue;
        try {
            schema::addTable(c, table);
        } catch (const DbError &e) {
            qWarning("the change log is not kept: %s", qPrintable(e.message()));
            return false;
        }
    }
    conn::setChangeAuthor(c, user, workstation);
    return true;
}

// The two questions start() would ask, handed out so that a caller can run them itself and pass
// the answers to the other start(). The answers must come back in one result per statement.
QVector<SqlStatement> tablesAsked(const Connection &c)
{
    return {SqlDialect::of(&c).tableExists(kTable), SqlDialect::of(&c).tableExists(kUndoneTable)};
}

bool start(Connection &c, const QString &user, const QString &workstation, const QVector<QVector<QStringList>> &asked)
{
    bool both = asked.size() == 2;
    // A table exists when the first value of its first row is above zero. Missing rows or values
    // read as 0 through value(), so an incomplete answer leads to the slower start(), which asks
    // again and creates what is lacking.
    for (const QVector<QStringList> &rows : asked)
        both = both && rows.value(0).value(0).toInt() > 0;
    if (!both)
        return start(c, user, workstation);
    conn::setChangeAuthor(c, user, workstation);
    return true;
}

// Unlike start(), this lets a failure to create a table reach the caller and leaves the author as
// it is. The result tells whether anything was created, so a second call in a row returns false.
bool addMissingTables(Connection &c)
{
    bool added = false;
    for (const QString &table : {kTable, kUndoneTable})
        if (!schema::tableExists(c, table)) {
            schema::addTable(c, table);
            added = true;
        }
    return added;
}

void stop(Connection &c) { conn::setChangeAuthor(c, QString(), QString()); }

// The author's name is the only switch for logging. A session started with an empty user name
// therefore counts as not logging.
bool active(const Connection &c) { return !conn::changeAuthor(c).isEmpty(); }

// The query must stand on a row. Column names are taken from the result, so a hidden row key is
// included when the statement returned it.
Values valuesOf(const QSqlQuery &q)
{
    const QSqlRecord r = q.record();
    Values values;
    values.reserve(r.count());
    for (int i = 0; i < r.count(); ++i)
        values.append({r.fieldName(i), q.value(i)});
    return values;
}

// Does nothing while logging is off, in which case `ids` stays as it was. Each change must carry
// old or new values, since the row used for its key is the new one if present and otherwise the
// old one. No transaction is opened here; the callers' transactions bind the log rows to the
// change they describe.
void write(Connection &c, const QVector<Change> &changes, QVector<qint64> *ids)
{
    if (!active(c) || changes.isEmpty())
        return;
    // The rows go as one JSON value, read back into rows by the database: a statement's values do
    // not grow with its rows (drivers bind many values slowly, SQL Server takes at most 2,100).
    // Batches keep the text of one statement within a few megabytes.
    constexpr int kRows = 2000;
    // The database's clock read once for the statement's rows, as a default would read it for each.
    const QString sql = QStringLiteral("insert into change_log (changed_utc, user_name, workstation, table_name, row_key, "
                                       "action, old_values, new_values) ")
                        + SqlDialect::of(&c).selectJsonRows(QStringLiteral(":r"),
                                                 QStringLiteral("(%1), :u, :w, :t").arg(SqlDialect::of(&c).selectUtcNow()), 4);
    // The key's columns are found once for the rows of a statement, which have the same columns.
    QVector<int> keyAt;
    const Values *shapeOf = nullptr;
    // Remembers the positions of the key columns as long as the following rows have the same
    // column names in the same order, so the primary key is not asked for per row. shapeOf points
    // into `changes`, which is constant during the call.
    const auto keyOf = [&](const Change &change) -> const QVector<int> * {
        const Values &row = change.newValues ? *change.newValues : *change.oldValues;
        bool same = shapeOf && shapeOf->size() == row.size();
        for (int i = 0; same && i < row.size(); ++i)
            same = row.at(i).first == shapeOf->at(i).first;
        if (!same) {
            shapeOf = &row;
            keyAt.clear();
            for (const QString &k : keyColumns(c, change.table, row))
                for (int i = 0; i < row.size(); ++i)
                    if (row.at(i).first.compare(k, Qt::CaseInsensitive) == 0)
                        keyAt << i;
        }
        return &keyAt;
    };
    // A statement's rows are of one table (it names the table once).
    for (int from = 0, to = 0; from < changes.size(); from = to) {
        // Extends the statement while the table stays the same and fewer than 2000 rows are taken:
        // 4500 changes of one table go as 2000, 2000 and 500. Changes that alternate between
        // tables give one statement per stretch, which keeps their order.
        to = from + 1;
        while (to < changes.size() && to - from < kRows && changes.at(to).table == changes.at(from).table)
            ++to;
        // Builds an array with one inner array of four items per change: key text, action, old
        // values, new values. That order must match the last four columns of the insert above,
        // which selectJsonRows fills by position.
        QString rows;
        rows.reserve(320 * (to - from));
        rows += QLatin1Char('[');
        for (int i = from; i < to; ++i) {
            const Change &change = changes.at(i);
            rows += i == from ? QLatin1String("[") : QLatin1String(",[");
            const Values &row = change.newValues ? *change.newValues : *change.oldValues;
            const QVector<int> *key = keyOf(change);
            // Every column the key's: the row's own text.
            appendJsonText(rows, change.table, row, key->size() == row.size() ? nullptr : key);
            rows += QLatin1String(",\"");
            appendJsonEscaped(rows, change.action, false);
            rows += QLatin1Char('"');
            // A side that does not apply is a bare JSON null and not the text "null", so the
            // database stores NULL. The undo functions test for an empty value to see that nothing
            // was recorded.
            for (const std::optional<Values> *values : {&change.oldValues, &change.newValues}) {
                rows += QLatin1Char(',');
                if (!*values)
                    rows += QLatin1String("null");
                else
                    appendJsonText(rows, change.table, **values, nullptr);
            }
            rows += QLatin1Char(']');
        }
        rows += QLatin1Char(']');
        const SqlParams params{{QStringLiteral("u"), conn::changeAuthor(c)},
                               {QStringLiteral("w"), conn::changeWorkstation(c)},
                               {QStringLiteral("t"), changes.at(from).table},
                               {QStringLiteral("r"), rows}};
        // Only a caller that wants the ids pays for having them returned. Their order is not
        // relied on: writeBatch sorts them before forming ranges.
        if (!ids) {
            conn::run(c, sql, params);
            continue;
        }
        QSqlQuery written = conn::run(c, SqlDialect::of(&c).returningColumn(sql, QStringLiteral("id")), params);
        while (written.next())
            ids->append(written.value(0).toLongLong());
    }
}

// A write refused unless the logged-in user may add, edit or delete (as `sql` does) in `table`.
static void requireWriteOf(Connection &c, const QString &table, const QString &sql)
{
    // Without a permission session nothing is checked, and the statement is not even examined, so
    // its verb matters only when rights or the log are active.
    if (!permissions::active(c))
        return;
    const QString verb = actionOf(sql);
    permissions::requireWrite(c, table,
                              verb == kInsert   ? permissions::Right::Add
                              : verb == kUpdate ? permissions::Right::Edit
                                                : permissions::Right::Delete);
}

// Lets a write wait for the commit when nothing needs its result now. Since a postponed statement
// reports no row count, callers that need one use rerun().
void rerunAtCommit(Query &q, const QString &table, const QString &sql, const SqlParams &params)
{
    Connection &c = *q.connection();
    // Two cases run at once: there is no open transaction to wait for, or the log needs the
    // changed rows read back, which a postponed statement cannot deliver. rerun() checks the
    // rights itself, so the check below serves the postponed paths only.
    if (!conn::inTransaction(c) || (active(c) && !inOneStatement(c))) {
        rerun(q, table, sql, params);
        return;
    }
    // Checked now and not at the commit, so a missing right is refused where the write was asked
    // for.
    requireWriteOf(c, table, sql);
    q.close();
    if (!active(c)) {
        conn::runAtCommit(c, {sql, params});
        return;
    }
    // A copy, because withLog adds the log's parameters and the caller's list is constant. The
    // counting form is asked for since nobody reads the rows.
    SqlParams all = params;
    const QString logged = withLog(c, table, actionOf(sql), SqlDialect::of(&c).returningAll(sql), all, std::nullopt, true);
    conn::runAtCommit(c, {logged, all});
}

// Runs the write, logs the rows it touched and returns their number. By this path an update is
// logged with its new values only, as the rows before the write are not read here; undoUpdate
// refuses such entries.
int rerun(Query &q, const QString &table, const QString &sql, const SqlParams &params)
{
    Connection &c = *q.connection();
    requireWriteOf(c, table, sql);
    if (!active(c))
        return q.rerun(sql, params);
    const QString action = actionOf(sql);
    // The caller's query is closed before the write, as the branches below run their own queries
    // and leave q without a result.
    q.close();
    int written = 0;
    if (inOneStatement(c)) {
        SqlParams all = params;
        // The outer select counts jx_w, so the number returned is that of the changed rows and not
        // of the log rows.
        QSqlQuery r = conn::run(c, withLog(c, table, action, SqlDialect::of(&c).returningAll(sql), all, std::nullopt, true), all);
        return r.next() ? r.value(0).toInt() : 0;
    }
    // The write and its log rows share a transaction, so if logging fails the change is taken back
    // with it.
    atomically(c, [&] {
        QVector<Change> changes;
        conn::execute(c, SqlDialect::of(&c).returningAll(sql), params, [&](QSqlQuery &r) {
            const QSqlRecord record = r.record();
            while (r.next()) {
                Values row;
                row.reserve(record.count());
                for (int i = 0; i < record.count(); ++i)
                    row.append({record.fieldName(i), r.value(i)});
                // Exactly one side is filled: a delete returns the row that went, the other two
                // the row that stands now.
                Change change{table, action, std::nullopt, std::nullopt};
                if (action == kDelete)
                    change.oldValues = std::move(row);
                else
                    change.newValues = std::move(row);
                changes << change;
            }
        });
        written = int(changes.size());
        write(c, changes);
    });
    return written;
}

// ---- What the log keeps besides changed rows -------------------------------------------------

bool audited(const QString &iniPath) { return edition::changeLog(iniPath); }

// Events about an account use the column name admin as their key, so the row_key text has the same
// form as that of a logged row of that table.
Values accountKey(const QString &name) { return {{QStringLiteral("admin"), name}}; }

namespace {
// The insert of `events`' log rows, their values added to `params` under names of their own.
QString eventsInsert(const QVector<Event> &events, SqlParams &params)
{
    QStringList rows;
    for (const Event &e : events) {
        // The number of rows so far becomes the suffix of this event's parameters: the first event
        // gets :jxeu0, :jxew0 and so on, the second :jxeu1. Several events thus fit into one
        // insert.
        const QString n = QString::number(rows.size());
        const auto add = [&](const char *name, const QVariant &value) {
            const QString p = QStringLiteral("jxe%1%2").arg(QLatin1String(name), n);
            params.append({p, value});
            return QLatin1Char(':') + p;
        };
        // An event without a workstation is given this computer's name. User and workstation are
        // cut to 50 and 255 characters below, so a longer text shortens the entry instead of
        // growing past those lengths.
        const QString workstation = e.workstation.isEmpty() ? QSysInfo::machineHostName() : e.workstation;
        rows << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7)")
                    .arg(add("u", e.user.left(50)), add("w", workstation.left(255)), add("t", e.table),
                         add("k", json(e.table, e.key)), add("a", e.action),
                         add("o", e.oldValues ? QVariant(json(e.table, *e.oldValues)) : QVariant()),
                         add("n", e.newValues ? QVariant(json(e.table, *e.newValues)) : QVariant()));
    }
    return QStringLiteral("insert into change_log (user_name, workstation, table_name, row_key, action, old_values, "
                          "new_values) values ")
           + rows.join(QStringLiteral(", "));
}
} // namespace

// Does not ask active(): the user stands in the event itself, so an event can be written while no
// author is set. Callers that should stay silent without logging test that first, as
// recordPermissionChange and recordImport do.
void writeEvents(Connection &c, const QVector<Event> &events)
{
    if (events.isEmpty())
        return;
    SqlParams params;
    const QString sql = eventsInsert(events, params);
    conn::run(c, sql, params);
}

void runWithEvents(Connection &c, const QString &statement, const SqlParams &params, const QVector<Event> &events)
{
    if (events.isEmpty()) {
        conn::run(c, statement, params);
        return;
    }
    // The statement becomes a "with" part in front of the insert, so both take effect together or
    // not at all. Its parameters share one list with the events', whose names start with jxe.
    if (inOneStatement(c)) {
        SqlParams all = params;
        const QString log = eventsInsert(events, all);
        conn::run(c, QStringLiteral("with jx_w as (%1) %2").arg(statement, log), all);
        return;
    }
    // The statement goes first: if it is refused, the exception leaves before any event is
    // written.
    conn::run(c, statement, params);
    writeEvents(c, events);
}

// The acting user is passed in and not taken from the session's author, and the entry is written
// whether or not logging is active. It has no old values; the number of cleared attempts is kept
// as its new values.
void recordUnlock(Connection &c, const QString &by, const QString &user, int cleared)
{
    writeEvents(c, {Event{by, conn::changeWorkstation(c), QStringLiteral("admin"), accountKey(user), kUnlock, std::nullopt,
                          Values{{QStringLiteral("清除次数"), QString::number(cleared)}}}});
}

void recordPermissionChange(Connection &c, const PermissionChange &change)
{
    if (!active(c))
        return;
    Event e{conn::changeAuthor(c), conn::changeWorkstation(c), change.table, change.key, kPermission, std::nullopt, std::nullopt};
    // An empty side is left out and logged as NULL: no `before` means there was no such setting,
    // no `after` that none remains.
    if (!change.before.isEmpty())
        e.oldValues = change.before;
    if (!change.after.isEmpty())
        e.newValues = change.after;
    writeEvents(c, {e});
}

// One entry sums up an import; the rows themselves are logged elsewhere. Its key is empty, as it
// stands for no single row, and the counts are stored as texts like the other logged values.
void recordImport(Connection &c, const ImportRecord &import)
{
    if (!active(c))
        return;
    Values details{{QStringLiteral("文件"), import.fileName},   {QStringLiteral("SHA-256"), import.sha256},
                   {QStringLiteral("方式"), import.mode},       {QStringLiteral("键"), import.key},
                   {QStringLiteral("行数"), QString::number(import.rows)},
                   {QStringLiteral("新增"), QString::number(import.inserted)},
                   {QStringLiteral("更新"), QString::number(import.updated)},
                   {QStringLiteral("拒绝"), QString::number(import.refused)}};
    // batchOf reads this name back to find the batch of an import entry, so the two places must
    // keep the same spelling. Without a batch the item is left out, and batchOf then gives 0.
    if (import.batch > 0)
        details.append({QStringLiteral("批次"), QString::number(import.batch)});
    writeEvents(c, {Event{conn::changeAuthor(c), conn::changeWorkstation(c), import.table, {}, kImport, std::nullopt, details}});
}

// The file is fed to the hash as a stream, not loaded whole. An empty result means that it could
// not be opened or read; a successful one has 64 hexadecimal digits, also for an empty file.
QString fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// ---- Reading the log, and undoing -----------------------------------------------------------

namespace {
// entryOf reads these columns by position, 0 to 8. listStatement appends local_time as 9 and
// undone as 10, so a column inserted here shifts the indexes in entryOf and entries.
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

// The log keeps its times in UTC, so the day's start on this computer is converted first: with a
// clock eight hours ahead, 2024-05-01 becomes 2024-04-30 16:00:00. The fixed width of the format
// lets such texts be compared in time order.
QString utcText(const QDate &localDay)
{
    return localDay.startOfDay().toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The column name goes into the statement as it is, so it must come from the code; the callers
// here pass fixed names.
QStringList distinct(Connection &c, const QString &column)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select distinct %1 from change_log order by %1").arg(column));
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}
} // namespace

// An empty result means no restriction. Otherwise it is the session's user, to whom listStatement
// and users() limit what they show. Only the right to edit in the backup and log area lifts the
// limit.
QString ownEntriesOnly(const Connection &c)
{
    if (!permissions::active(c) || permissions::allows(c, permissions::Area::BackupLog, permissions::Right::Edit))
        return {};
    return permissions::sessionUser(c);
}

QString listStatement(const Connection &c, const Filter &filter, SqlParams &params)
{
    // Each filter that is set adds one condition, joined by "and", so filters narrow one another.
    // The restriction to the user's own entries comes on top of filter.user: asking for somebody
    // else then finds nothing.
    QStringList where;
    if (const QString own = ownEntriesOnly(c); !own.isEmpty()) {
        where << QStringLiteral("user_name = :own");
        params.append({QStringLiteral("own"), own});
    }
    if (filter.from.isValid()) {
        where << QStringLiteral("changed_utc >= :f");
        params.append({QStringLiteral("f"), utcText(filter.from)});
    }
    // The end is the start of the following day, exclusive, so the last day counts in full. From
    // and to on the same date cover that one local day.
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
    if (!filter.kinds.isEmpty()) {
        // Each kind gets its own parameter: two kinds give "action in (:a0, :a1)".
        QStringList marks;
        for (const QString &kind : filter.kinds) {
            const QString p = QStringLiteral("a%1").arg(marks.size());
            marks << QLatin1Char(':') + p;
            params.append({p, kind});
        }
        where << QStringLiteral("action in (%1)").arg(marks.join(QStringLiteral(", ")));
    }
    if (!filter.text.isEmpty()) {
        const QString e = SqlDialect::likeEscapeClause();
        where << QStringLiteral("(row_key like :x%1 or old_values like :x%1 or new_values like :x%1)").arg(e);
        // likePattern escapes the wildcards in the typed text, so a percent sign is searched for
        // as itself; the percent signs added here make it a search within the text. One parameter
        // serves all three columns, with the same escape clause after each.
        params.append({QStringLiteral("x"), QStringLiteral("%") + SqlDialect::of(&c).likePattern(filter.text) + QStringLiteral("%")});
    }
    // This computer's offset from UTC, a whole number written into the statement (never a value
    // from outside): the times as the clerk reads a clock.
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    const QString local = SqlDialect::of(&c).localTime(QStringLiteral("changed_utc"), offset);
    const QString columns = kColumns + QStringLiteral(", ") + local
                            + QStringLiteral(" as local_time, (select u.note from change_log_undo u where u.entry_id = "
                                             "change_log.id) as undone");
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    // A limit of zero or less is raised to 1, so the statement stays valid. Ordering by id from
    // the highest gives the newest entries, and the limit cuts off the old ones.
    const int limit = std::max(1, filter.limit);
    return SqlDialect::of(&c).firstRows(limit, columns, QStringLiteral("from change_log") + condition + QStringLiteral(" order by id desc"));
}

QList<Entry> entries(Connection &c, const Filter &filter)
{
    SqlParams params;
    const QString sql = listStatement(c, filter, params);
    QList<Entry> found;
    conn::execute(c, sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            found << entryOf(q);
            found.last().undone = q.value(10).toString();
        }
    });
    return found;
}

Entry entry(Connection &c, qint64 id)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select %1 from change_log where id = :id").arg(kColumns),
                        {{QStringLiteral("id"), QString::number(id)}});
    if (!q.next())
        throw DbError(QStringLiteral("操作日志中没有第 %1 条").arg(id));
    return entryOf(q);
}

QStringList users(Connection &c)
{
    const QString own = ownEntriesOnly(c);
    const QStringList all = distinct(c, QStringLiteral("user_name"));
    // A restricted user is offered only his own name, and only if the log has an entry by him;
    // otherwise the list is empty.
    return own.isEmpty() ? all : (all.contains(own) ? QStringList{own} : QStringList());
}
QStringList tables(Connection &c) { return distinct(c, QStringLiteral("table_name")); }

namespace {
// What the clerk is told of an entry undone before (by whom, and when by this computer's clock),
// or nothing while it has not been.
std::optional<QString> undoneBefore(Connection &c, const Entry &e)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select undone_utc, user_name from change_log_undo where entry_id = :e"),
                        {{QStringLiteral("e"), e.id}});
    if (!q.next())
        return std::nullopt;
    // The stored text carries no zone, so the parsed time is declared to be UTC before it is
    // converted to local time; without that it would be shown shifted by the offset. A text that
    // does not parse is shown as it stands.
    QDateTime at = QDateTime::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    at.setTimeZone(QTimeZone::utc());
    const QString when = at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : q.value(0).toString();
    const QString by = q.value(1).toString().isEmpty() ? when : QStringLiteral("%1，%2").arg(when, q.value(1).toString());
    if (e.action == kDelete)
        return QStringLiteral("这条删除已恢复过（%1），不能再恢复一次；该记录若又被删除，请恢复后来的那条删除").arg(by);
    return QStringLiteral("这次修改已撤销过（%1），不能再撤销一次").arg(by);
}

// Runs `work` (the undoing of entry `e`) in a transaction holding the entry's table, after marking
// the entry undone in the same transaction: the entry's key in change_log_undo lets one mark in,
// so that of two clients undoing it at once, one does and the other is told so. A refusal rolls
// the mark back with the rest.
template <class Work> void undoOnce(Connection &c, const Entry &e, const QString &note, Work &&work)
{
    // The order inside is: look for an earlier undo, set the mark, do the work. The look comes
    // first to give a clear message in the ordinary case; the mark's key then catches a client
    // that slipped in between. The mark precedes the work, so nobody can start the same undo after
    // it.
    try {
        conn::runSerialised(c, e.table, [&] {
            if (const auto said = undoneBefore(c, e))
                throw DbError(*said);
            conn::run(c, QStringLiteral("insert into change_log_undo (entry_id, user_name, workstation, note) "
                                 "values (:e, :u, :w, :n)"),
                  {{QStringLiteral("e"), e.id},
                   {QStringLiteral("u"), conn::changeAuthor(c)},
                   {QStringLiteral("w"), conn::changeWorkstation(c)},
                   {QStringLiteral("n"), conn::changeAuthor(c).isEmpty() ? note : QStringLiteral("%1（%2）").arg(note, conn::changeAuthor(c))}});
            work();
        });
    } catch (const DbError &) {
        // Another client's mark that came in first (a key refused) is said as such.
        std::optional<QString> said;
        // Runs after the rollback, so it sees only what another client committed, not our own
        // mark. A failure of this lookup is swallowed, so that the final rethrow passes on the
        // error that began it all.
        try {
            said = undoneBefore(c, e);
        } catch (const DbError &) {
        }
        if (said)
            throw DbError(*said);
        throw;
    }
}

// The checks of the window that owns `table` (the school's records), on `row` as it would be
// written: `editing` is the key of the row it replaces (0 for a row put back). A refusal names
// the rule's field.
school::Refusal windowRules(Connection &c, const QString &table, const Values &row, qint64 editing)
{
    // A missing column and NULL both become an empty text, the form in which the checks below
    // receive a field left blank.
    const auto text = [&](const char *column) {
        const QVariant *v = find(row, QString::fromUtf8(column));
        return v && !v->isNull() ? DataSet::textOf(*v) : QString();
    };
    if (table == QStringLiteral("学时记录")) {
        const school::SessionRow session{text("学号"), text("教练"), text("车牌"), text("日期"),
                                         text("开始"),  text("结束"), text("阶段"), editing};
        // checkSession hands back the computed minutes through this pointer; here only its verdict
        // is wanted.
        int minutes = 0;
        return school::checkSession(c, session, school::readSettings(c), QDate::currentDate(), &minutes);
    }
    if (table == QStringLiteral("考试记录")) {
        const school::ExamRow exam{text("学号"), text("科目"), text("考试日期"), text("结果"), editing};
        return school::checkExam(c, exam, school::readSettings(c), QDate::currentDate());
    }
    if (table == QStringLiteral("车辆年检保险"))
        return school::checkVehicleDue(c, text("车牌"), text("年检到期"), text("保险到期"));
    // The other tables have no such rules. The empty refusal tests as false, which callers take as
    // consent.
    return {};
}

// A write the database refused because school records name the coach or vehicle it renames, told
// as the coach and vehicle windows tell it (after the refusal's rollback).
[[noreturn]] void explainInUse(Connection &c, const QString &table, const Values &current, const DbError &e)
{
    // `why` stays empty for other errors, other tables or a row without the name column, and the
    // original message is then thrown. The function thus ends with an exception in each case.
    QString why;
    if (school::refusedInUse(e)) {
        const QVariant *name = find(current, QStringLiteral("名称"));
        const QVariant *plate = find(current, QStringLiteral("nj"));
        if (table == QStringLiteral("教练") && name)
            why = school::coachInUse(c, DataSet::textOf(*name), true);
        else if (table == QStringLiteral("车辆") && plate)
            why = school::vehicleInUse(c, DataSet::textOf(*plate), true);
    }
    throw DbError(why.isEmpty() ? e.message() : why);
}
} // namespace

// Puts a deleted row back from its log entry and returns what the clerk is told. Everything that
// can be checked from the entry alone is refused before undoOnce opens a transaction. The insert
// is logged like any other, so the history shows both the deletion and the return.
QString restoreDeleted(Connection &c, qint64 id)
{
    permissions::require(c, permissions::Area::BackupLog, permissions::Right::Edit);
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
    undoOnce(c, e, QStringLiteral("已恢复"), [&] {
        // The 0 says that the row replaces no existing one, so the checks treat it as new. They
        // run inside the transaction, after the mark; a refusal removes the mark again.
        if (const school::Refusal refusal = windowRules(c, e.table, old, 0))
            throw DbError(QStringLiteral("不能恢复这条记录：%1").arg(refusal.message()));
        bool taken = false;
        // A row without a key cannot collide by key, so the test is skipped and the row is simply
        // inserted.
        if (!key.isEmpty()) {
            SqlParams params;
            const QString where = keyWhere(c, key, params);
            QSqlQuery q = conn::run(c, QStringLiteral("select count(*) from %1 where %2").arg(SqlDialect::of(&c).quoteIdentifier(e.table), where),
                                params);
            taken = q.next() && q.value(0).toLongLong() > 0;
        }
        if (taken) {
            // A key with meaning must not be changed silently, so the undo is refused. A mere
            // number may be: if id 5 now belongs to another row, the id is dropped from the
            // values, the database assigns the next one, and the message names both.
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
            cols << SqlDialect::of(&c).quoteIdentifier(v.first);
            marks << QLatin1Char(':') + p;
            params.append({p, v.second});
        }
        const QString t = SqlDialect::of(&c).quoteIdentifier(e.table);
        // The old number goes back into a numbered key as it was.
        const bool explicitIdentity = !taken && numberedKey(key) && !SqlDialect::of(&c).identityInsert(e.table, true).isEmpty();
        // Some databases accept a given value in a numbered column only after being told so;
        // identityInsert gives an empty text where no such statement is needed. It is switched off
        // again straight after the insert.
        if (explicitIdentity)
            conn::run(c, SqlDialect::of(&c).identityInsert(e.table, true));
        QSqlQuery r = conn::run(c, SqlDialect::of(&c).returningAll(QStringLiteral("insert into %1 (%2) values (%3)")
                                                  .arg(t, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))),
                            params);
        if (explicitIdentity)
            conn::run(c, SqlDialect::of(&c).identityInsert(e.table, false));
        if (!r.next())
            throw DbError(QStringLiteral("记录没有写入"));
        const Values now = valuesOf(r);
        write(c, {Change{e.table, kInsert, std::nullopt, now}});
        // The new number is known only from the returned row, hence the look into `now`, so the
        // clerk can find the record under it.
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

namespace {
// Writes the old values of update `e` back, within undoUpdate's transaction: `current` is the row as
// it was found.
QString writeBack(Connection &c, const Entry &e, const Values &old, const Values &changed, const Values &key, Values &current)
{
    // The key's parameters go into the list first and serve both the select and the later update;
    // the new values are appended behind them. For a key of one column the select uses :k0, and
    // the first value set becomes :v1.
    SqlParams params;
    const QString t = SqlDialect::of(&c).quoteIdentifier(e.table);
    const QString where = keyWhere(c, key, params);
    QSqlQuery now = conn::run(c, QStringLiteral("select * from %1 where %2").arg(t, where), params);
    if (!now.next())
        throw DbError(QStringLiteral("该记录已被删除，无法撤销修改"));
    // Handed out by reference before any check, because undoUpdate needs the row's names to
    // explain a refusal after this function has thrown.
    current = valuesOf(now);
    // The row must still hold what the update left, or undoing it would wipe out a later change.
    // NULL and an empty text count as different, and other values are compared by their text,
    // which is how the log keeps them.
    for (const auto &v : changed) {
        const QVariant *held = find(current, v.first);
        const bool same = held && held->isNull() == v.second.isNull()
                          && (v.second.isNull() || DataSet::textOf(*held) == v.second.toString());
        if (!same)
            throw DbError(QStringLiteral("该记录在这次修改之后又被修改过，无法撤销；请在相应窗口中核对后手工修改"));
    }
    // Only columns the update really changed are set back. With old 名称=A, 电话=1 and new 名称=B, 电话=1,
    // the statement sets 名称 alone.
    QStringList sets;
    for (const auto &v : old) {
        const QVariant *was = find(changed, v.first);
        if (was && was->isNull() == v.second.isNull() && was->toString() == v.second.toString())
            continue; // unchanged by the update
        const QString p = QStringLiteral("v%1").arg(params.size());
        sets << SqlDialect::of(&c).quoteIdentifier(v.first) + QStringLiteral(" = :") + p;
        params.append({p, v.second});
    }
    // A normal return, not an error: the transaction commits and the entry stays marked as undone,
    // though no row was written.
    if (sets.isEmpty())
        return QStringLiteral("这次修改没有改变任何值");
    // The row as the undo leaves it goes through the owning window's checks.
    Values after = current;
    for (auto &v : after)
        if (const QVariant *was = find(old, v.first))
            v.second = *was;
    // The hidden key tells the checks which row is being edited, so that it is not held against
    // itself. Without such a key 0 is passed, as for a new row.
    const QVariant *rowKey = find(current, kHiddenKeyColumn);
    if (const school::Refusal refusal = windowRules(c, e.table, after, rowKey ? rowKey->toLongLong() : 0))
        throw DbError(QStringLiteral("不能撤销这次修改：%1").arg(refusal.message()));
    QSqlQuery r = conn::run(c, SqlDialect::of(&c).returningAll(QStringLiteral("update %1 set %2 where %3").arg(t, sets.join(QStringLiteral(", ")), where)),
                        params);
    if (!r.next())
        throw DbError(QStringLiteral("该记录已被删除，无法撤销修改"));
    // Logged as an update with both sides filled, so this undo can itself be undone by its own
    // entry.
    write(c, {Change{e.table, kUpdate, current, valuesOf(r)}});
    return QStringLiteral("已撤销这次修改（%1）").arg(keyText(key));
}
} // namespace

// Takes back one update. The entry must hold both old and new values: the new ones prove that the
// row is untouched since, the old ones are what returns. The column names of all three logged
// objects are checked before they reach a statement.
QString undoUpdate(Connection &c, qint64 id)
{
    permissions::require(c, permissions::Area::BackupLog, permissions::Right::Edit);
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
    Values current;
    try {
        undoOnce(c, e, QStringLiteral("已撤销"), [&] { said = writeBack(c, e, old, changed, key, current); });
    } catch (const DbError &error) {
        // `current` is filled only once the row has been read, so an earlier refusal passes
        // through unchanged. undoOnce has already rolled back at this point, so the lookups for
        // the explanation run outside the failed transaction.
        if (!current.isEmpty() && school::refusedInUse(error))
            explainInUse(c, e.table, current, error);
        throw;
    }
    return said;
}

// ---- Batches ---------------------------------------------------------------------------------

namespace {
// The names use the alias b, so each statement must select "from change_batch b". batchOfRow reads
// them by position, 0 to 14. The last is the number of entries: ranges 10 to 14 and 20 to 20 give
// 5 + 1 = 6, and a batch without ranges gives NULL, read as 0.
const QString kBatchColumns = QStringLiteral(
    "b.id, b.started_utc, b.user_name, b.workstation, b.kind, b.table_name, b.file_name, b.file_sha256, b.inserted, "
    "b.updated, b.unchanged, b.refused, b.undone_utc, b.undone_by, "
    "(select sum(r.last_entry - r.first_entry + 1) from change_batch_range r where r.batch_id = b.id)");

Batch batchOfRow(const QSqlQuery &q)
{
    Batch b;
    b.id = q.value(0).toLongLong();
    b.startedUtc = q.value(1).toString();
    b.user = q.value(2).toString();
    b.workstation = q.value(3).toString();
    b.kind = q.value(4).toString();
    b.table = q.value(5).toString();
    b.fileName = q.value(6).toString();
    b.sha256 = q.value(7).toString();
    b.inserted = q.value(8).toInt();
    b.updated = q.value(9).toInt();
    b.unchanged = q.value(10).toInt();
    b.refused = q.value(11).toInt();
    b.undoneUtc = q.value(12).toString();
    b.undoneBy = q.value(13).toString();
    b.entries = q.value(14).toInt();
    return b;
}

// The ranges of entry ids of batch `id`, in order.
QVector<std::pair<qint64, qint64>> rangesOf(Connection &c, qint64 id)
{
    QVector<std::pair<qint64, qint64>> ranges;
    QSqlQuery q = conn::run(c, QStringLiteral("select first_entry, last_entry from change_batch_range where batch_id = :b order by first_entry"),
                        {{QStringLiteral("b"), id}});
    while (q.next())
        ranges.append({q.value(0).toLongLong(), q.value(1).toLongLong()});
    return ranges;
}

// Whether the row `current` still holds the values `expected` (an entry's new values); the first
// column that differs goes into *column, *was and *now.
bool holds(const Values &current, const Values &expected, QString *column, QString *was, QString *now)
{
    // Only the expected columns are compared, so a column added to the table later does not count
    // as a change. The three output texts are set only when false is returned.
    for (const auto &v : expected) {
        const QVariant *held = find(current, v.first);
        const bool same = held && held->isNull() == v.second.isNull()
                          && (v.second.isNull() || DataSet::textOf(*held) == v.second.toString());
        if (!same) {
            *column = v.first;
            *was = v.second.isNull() ? QStringLiteral("（空）") : v.second.toString();
            *now = !held ? QStringLiteral("（无此列）") : held->isNull() ? QStringLiteral("（空）") : DataSet::textOf(*held);
            return false;
        }
    }
    return true;
}

// The text of the key columns of `key` (an entry's key) as they stand in `row`: the same text
// for an entry's key and the row it names, as the log writes each value by its text.
QString rowKeyText(const Values &key, const Values &row)
{
    // Control characters mark a missing column, a NULL and the end of each value. NULL therefore
    // differs from an empty text, and the pairs (a, bc) and (ab, c) do not run together. Columns
    // follow the order of `key`, so two texts are comparable only when made with the same key
    // columns.
    QString out;
    for (const auto &k : key) {
        const QVariant *v = find(row, k.first);
        out += !v ? QStringLiteral("\x02") : v->isNull() ? QStringLiteral("\x01") : DataSet::textOf(*v);
        out += QLatin1Char('\x1f');
    }
    return out;
}
} // namespace

void prepareBatches(Connection &c)
{
    // writeBatch uses these tables without creating them, so this has to run before the first
    // batch is written.
    if (!active(c))
        return;
    for (const QString &table : {kBatchTable, kBatchRangeTable})
        if (!schema::tableExists(c, table))
            schema::addTable(c, table);
}

// Writes the rows' entries first, then the batch's own record, then the ranges that tie the two
// together. It returns the batch's id, or 0 when logging is off. These are separate statements and
// no transaction is opened here, so the caller's transaction is what keeps them together.
qint64 writeBatch(Connection &c, const Batch &batch, const QVector<Change> &changes)
{
    if (!active(c))
        return 0;
    QVector<qint64> ids;
    write(c, changes, &ids);
    QSqlQuery r = conn::run(c, SqlDialect::of(&c).returningAll(QStringLiteral(
                            "insert into change_batch (user_name, workstation, kind, table_name, file_name, file_sha256, "
                            "inserted, updated, unchanged, refused) values (:u, :w, :k, :t, :f, :h, :ni, :nu, :nn, :nr)")),
                        {{QStringLiteral("u"), conn::changeAuthor(c)},
                         {QStringLiteral("w"), conn::changeWorkstation(c)},
                         {QStringLiteral("k"), batch.kind},
                         {QStringLiteral("t"), batch.table},
                         {QStringLiteral("f"), batch.fileName},
                         {QStringLiteral("h"), batch.sha256},
                         {QStringLiteral("ni"), batch.inserted},
                         {QStringLiteral("nu"), batch.updated},
                         {QStringLiteral("nn"), batch.unchanged},
                         {QStringLiteral("nr"), batch.refused}});
    if (!r.next())
        throw DbError(QStringLiteral("操作日志的批次没有写入"));
    // Looked up by name, because the returned row holds the columns in the table's order. The
    // query is then emptied to release its result before the next statements run.
    const qint64 id = r.value(r.record().indexOf(QStringLiteral("id"))).toLongLong();
    r = QSqlQuery();
    // The entries as runs of consecutive ids: one run as a rule, more where another client's
    // entries came in between.
    std::sort(ids.begin(), ids.end());
    // Ids 7, 8, 9 and 12 give two rows, 7 to 9 and 12 to 12. undoBatch reads entries by these
    // bounds, so a range must not span an id that belongs to someone else.
    for (int i = 0; i < ids.size();) {
        int j = i + 1;
        while (j < ids.size() && ids.at(j) == ids.at(j - 1) + 1)
            ++j;
        conn::run(c, QStringLiteral("insert into change_batch_range (batch_id, first_entry, last_entry) values (:b, :f, :l)"),
              {{QStringLiteral("b"), id}, {QStringLiteral("f"), ids.at(i)}, {QStringLiteral("l"), ids.at(j - 1)}});
        i = j;
    }
    return id;
}

QList<Batch> batches(Connection &c, int limit)
{
    QList<Batch> found;
    // The batch tables are made on demand, so their absence means only that no batch has been
    // written yet.
    if (!schema::tableExists(c, kBatchTable))
        return found;
    conn::execute(c, SqlDialect::of(&c).firstRows(std::max(1, limit), kBatchColumns, QStringLiteral("from change_batch b order by b.id desc")), {},
              [&](QSqlQuery &q) {
                  while (q.next())
                      found << batchOfRow(q);
              });
    return found;
}

Batch batch(Connection &c, qint64 id)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select %1 from change_batch b where b.id = :b").arg(kBatchColumns), {{QStringLiteral("b"), id}});
    if (!q.next())
        throw DbError(QStringLiteral("操作日志中没有第 %1 批").arg(id));
    return batchOfRow(q);
}

qint64 batchOf(Connection &c, qint64 entryId)
{
    if (!schema::tableExists(c, kBatchRangeTable))
        return 0;
    // Ranges hold just this batch's entries, so an id lying between the bounds belongs to it.
    QSqlQuery q = conn::run(c, QStringLiteral("select batch_id from change_batch_range where first_entry <= :e and last_entry >= :e"),
                        {{QStringLiteral("e"), entryId}});
    if (q.next())
        return q.value(0).toLongLong();
    q = QSqlQuery();
    // The summing-up entry of an import is not part of a range; its batch number stands among its
    // details. The number was logged as text, and a missing one reads as 0.
    const Entry e = entry(c, entryId);
    if (e.action != kImport)
        return 0;
    return QJsonDocument::fromJson(e.newValues.toUtf8()).object().value(QStringLiteral("批次")).toString().toLongLong();
}

// Takes back an imported batch as a whole: inserted rows are deleted, updated rows get their
// former values. It works in one transaction, and any row that was changed, deleted or undone
// separately since stops it, so a batch is never half undone.
QString undoBatch(Connection &c, qint64 id)
{
    const Batch b = batch(c, id);
    const QString what = b.fileName.isEmpty() ? QStringLiteral("第 %1 批").arg(id) : QStringLiteral("第 %1 批（%2）").arg(id).arg(b.fileName);
    // An early answer from a read outside the transaction. The decision that holds against another
    // client is the conditional update below.
    if (!b.undoneUtc.isEmpty())
        throw DbError(QStringLiteral("%1已撤销过（%2），不能再撤销一次").arg(what, b.undoneBy.isEmpty() ? b.undoneUtc : b.undoneBy));
    int deleted = 0, restored = 0;
    const QString note = QStringLiteral("已随第 %1 批撤销").arg(id);
    conn::runSerialised(c, b.table.isEmpty() ? kBatchTable : b.table, [&] {
        // Marked first, in the same transaction: of two clients undoing it at once, one does.
        QSqlQuery mark = conn::run(c, QStringLiteral("update change_batch set undone_utc = (%1), undone_by = :u where id = :b and undone_utc is null")
                                   .arg(SqlDialect::of(&c).selectUtcNow()),
                               {{QStringLiteral("u"), conn::changeAuthor(c)}, {QStringLiteral("b"), id}});
        // The update matches only while undone_utc is NULL, so 1 means this client has claimed the
        // batch and 0 that another was faster.
        if (mark.numRowsAffected() != 1)
            throw DbError(QStringLiteral("%1已撤销过，不能再撤销一次").arg(what));
        mark = QSqlQuery();
        const auto ranges = rangesOf(c, id);
        // The rows collected below keep pointers to these entries, so the list must not be changed
        // once it has been filled.
        QList<Entry> all;
        for (const auto &[from, to] : ranges) {
            const SqlParams range{{QStringLiteral("f"), from}, {QStringLiteral("l"), to}};
            // One entry undone on its own is enough to refuse the batch, and the lowest such id
            // supplies the record named in the message.
            QSqlQuery undone = conn::run(c, QStringLiteral("select min(entry_id) from change_log_undo where entry_id >= :f and entry_id <= :l"), range);
            if (undone.next() && !undone.value(0).isNull()) {
                const Entry e = entry(c, undone.value(0).toLongLong());
                throw DbError(QStringLiteral("%1中表 %2 的记录 %3 已单独撤销过，这批导入不能再整批撤销")
                                  .arg(what, e.table, keyText(parseValues(e.rowKey))));
            }
            undone = QSqlQuery();
            conn::execute(c, QStringLiteral("select %1 from change_log where id >= :f and id <= :l order by id").arg(kColumns), range,
                      [&](QSqlQuery &q) {
                          while (q.next())
                              all << entryOf(q);
                      });
        }
        QVector<Change> undoing;
        // The names are checked once per table and set of columns: a batch's rows are alike.
        QSet<QString> checked;
        const auto checkOnce = [&](const QString &table, const Values &values) {
            QString shape = table;
            for (const auto &v : values)
                shape += QLatin1Char('\x1f') + v.first;
            if (!checked.contains(shape)) {
                checkNames(c, table, values);
                checked.insert(shape);
            }
        };
        // Each row the batch wrote, once: its newest entry (whose values the row must still hold)
        // and its oldest (an insert: the row goes; an update: its values before come back).
        struct Row {
            Values key;
            const Entry *newest = nullptr;
            const Entry *oldest = nullptr;
        };
        struct TableRows {
            QString table;
            QVector<Row> rows;        // newest first
            QHash<QString, int> byKey;
        };
        // The tables in the order of their newest entry: the details written after a trainee go
        // before him, as one by one newest first they would.
        QVector<TableRows> tables;
        QHash<QString, int> tableAt;
        // Walking from the newest entry back, the first one met for a row is its newest, and each
        // further one replaces `oldest`. If entry 10 inserted a row and entry 14 updated it,
        // newest is 14 and oldest is 10: the row must still match 14 and is then deleted, since it
        // began as an insert.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const Entry &e = *it;
            Values key = parseLogged(e.rowKey);
            checkOnce(e.table, key);
            if (key.isEmpty())
                throw DbError(QStringLiteral("表 %1 的记录没有键，无法撤销").arg(e.table));
            if (e.action != kInsert && e.action != kUpdate)
                throw DbError(QStringLiteral("%1中有删除（%2），整批撤销只撤销新增和修改")
                                  .arg(what, QStringLiteral("表 %1 的记录 %2").arg(e.table, keyText(key))));
            auto t = tableAt.constFind(e.table);
            if (t == tableAt.cend()) {
                t = tableAt.insert(e.table, int(tables.size()));
                tables.append({e.table, {}, {}});
            }
            TableRows &rows = tables[t.value()];
            const QString k = rowKeyText(key, key);
            const auto known = rows.byKey.constFind(k);
            if (known != rows.byKey.cend()) {
                rows.rows[known.value()].oldest = &e; // an older entry of the same row
                continue;
            }
            rows.byKey.insert(k, int(rows.rows.size()));
            rows.rows.append({std::move(key), &e, &e});
        }
        // Each table's rows a few hundred to a statement: the inserted ones deleted together, the
        // rows they held coming back from the same statement, the updated ones read together; each
        // checked against the values its newest entry left (a refusal rolls all of it back), then
        // an updated one given its values before back.
        for (const TableRows &rows : std::as_const(tables)) {
            const QString t = SqlDialect::of(&c).quoteIdentifier(rows.table);
            const Values &shape = rows.rows.first().key;
            // One column that no row leaves NULL: "k in (…)"; otherwise each row's own condition.
            bool plain = shape.size() == 1;
            // A single NULL key or a different key column rules out the short form for the whole
            // table, because "in" does not match NULL.
            for (int i = 0; plain && i < rows.rows.size(); ++i) {
                const Values &key = rows.rows.at(i).key;
                plain = key.size() == 1 && !key.first().second.isNull() && key.first().first == shape.first().first;
            }
            // Keeps a statement to about 500 key values: 500 rows with a single key column, 250
            // rows with two.
            const int chunk = plain ? 500 : std::max(1, 500 / int(shape.size()));
            for (int from = 0; from < rows.rows.size(); from += chunk) {
                const int to = std::min(int(rows.rows.size()), from + chunk);
                // Picks the rows of this chunk whose oldest entry has the given action, since that
                // decides whether a row goes or is set back. An empty text means none, and the
                // caller must then run no statement at all.
                const auto whereOf = [&](const QString &action, SqlParams &params) {
                    QStringList terms;
                    for (int i = from; i < to; ++i) {
                        const Row &row = rows.rows.at(i);
                        if (row.oldest->action != action)
                            continue;
                        if (plain) {
                            const QString p = QStringLiteral("k%1").arg(params.size());
                            terms << QLatin1Char(':') + p;
                            params.append({p, row.key.first().second});
                        } else {
                            terms << QLatin1Char('(') + keyWhere(c, row.key, params) + QLatin1Char(')');
                        }
                    }
                    if (terms.isEmpty())
                        return QString();
                    return plain ? QStringLiteral("%1 in (%2)").arg(SqlDialect::of(&c).quoteIdentifier(shape.first().first),
                                                                  terms.join(QLatin1Char(',')))
                                 : terms.join(QStringLiteral(" or "));
                };
                QHash<QString, Values> current;
                // Stores each returned row under its key text, built with the same key columns as
                // in the lookup further down, so the order in which the database returns rows does
                // not matter.
                const auto take = [&](QSqlQuery &q) {
                    const QSqlRecord record = q.record();
                    QStringList names;
                    for (int i = 0; i < record.count(); ++i)
                        names << record.fieldName(i);
                    while (q.next()) {
                        Values now;
                        now.reserve(names.size());
                        for (int i = 0; i < names.size(); ++i)
                            now.append({names.at(i), q.value(i)});
                        const QString k = rowKeyText(shape, now);
                        current.insert(k, std::move(now));
                    }
                };
                SqlParams keys;
                // The inserted rows are deleted before they are compared; the delete returns what
                // they held, and the comparison below uses that. A mismatch throws, and the
                // rollback brings them back.
                QString condition = whereOf(kInsert, keys);
                if (!condition.isEmpty()) {
                    try {
                        conn::execute(c, SqlDialect::of(&c).returningAll(QStringLiteral("delete from %1 where %2").arg(t, condition)), keys,
                                      take);
                    } catch (const DbError &error) {
                        throw DbError(QStringLiteral("表 %1 中这批导入新增的记录已被其他记录使用，无法删除，这批导入无法撤销：%2")
                                          .arg(rows.table, error.message()));
                    }
                }
                keys.clear();
                condition = whereOf(kUpdate, keys);
                if (!condition.isEmpty())
                    conn::execute(c, QStringLiteral("select * from %1 where %2").arg(t, condition), keys, take);
                for (int i = from; i < to; ++i) {
                    const Row &row = rows.rows.at(i);
                    // The row as the clerk is told of it (only when something is wrong).
                    const auto where = [&] { return QStringLiteral("表 %1 的记录 %2").arg(rows.table, keyText(row.key)); };
                    const auto found = current.constFind(rowKeyText(row.key, row.key));
                    // Neither returned by the delete nor found by the select, so the row was gone
                    // before this undo began.
                    if (found == current.cend())
                        throw DbError(QStringLiteral("%1在导入之后已被删除，无法撤销这批导入").arg(where()));
                    const Values &now = found.value();
                    // The row's text as the log writes it, the same as its newest entry's while
                    // nothing changed; else compared value by value, which names what did.
                    if (json(rows.table, now) != row.newest->newValues) {
                        // Differing text need not mean differing data, as a column added since
                        // also changes it. Only the comparison by value decides.
                        const Values changed = parseLogged(row.newest->newValues);
                        checkOnce(rows.table, changed);
                        QString column, was, is;
                        if (!holds(now, changed, &column, &was, &is))
                            throw DbError(QStringLiteral("%1在导入之后又被修改过（%2：导入后为“%3”，现在为“%4”），无法撤销这批导入；"
                                                         "请在相应窗口中核对后手工修改")
                                              .arg(where(), column, was, is));
                    }
                    // The row is already gone by the delete above; what remains is to log it, with
                    // the values it held at the end.
                    if (row.oldest->action == kInsert) {
                        undoing.append({rows.table, kDelete, now, std::nullopt});
                        ++deleted;
                        continue;
                    }
                    // The values from before the batch's first update of the row. If entry 10
                    // changed A to B and entry 14 changed B to C, the row must now hold C and gets
                    // A back, skipping B.
                    const Values old = parseLogged(row.oldest->oldValues);
                    checkOnce(rows.table, old);
                    // The key's parameters come first in the list, so the names of the values,
                    // numbered by its size, continue behind them.
                    SqlParams set;
                    const QString keyCondition = keyWhere(c, row.key, set);
                    QStringList sets;
                    for (const auto &v : old) {
                        const QVariant *after = find(now, v.first);
                        if (after && after->isNull() == v.second.isNull()
                            && (v.second.isNull() || DataSet::textOf(*after) == v.second.toString()))
                            continue; // as it was before
                        const QString p = QStringLiteral("v%1").arg(set.size());
                        sets << SqlDialect::of(&c).quoteIdentifier(v.first) + QStringLiteral(" = :") + p;
                        set.append({p, v.second});
                    }
                    // A row that already holds its former values needs no statement and gets no
                    // log entry, but still counts as restored in the closing message.
                    if (!sets.isEmpty()) {
                        QSqlQuery r = conn::run(c, SqlDialect::of(&c).returningAll(QStringLiteral("update %1 set %2 where %3")
                                                                                       .arg(t, sets.join(QStringLiteral(", ")), keyCondition)),
                                                set);
                        if (!r.next())
                            throw DbError(QStringLiteral("%1在导入之后已被删除，无法撤销这批导入").arg(where()));
                        undoing.append({rows.table, kUpdate, now, valuesOf(r)});
                    }
                    ++restored;
                }
            }
        }
        // The changes made by the undo are logged together, in the order in which they were done.
        write(c, undoing);
        // Marks each entry in the ranges, so undoOnce later refuses to undo one of them alone. The
        // marks are inserted from change_log itself, one statement per range.
        for (const auto &[from, to] : ranges)
            conn::run(c, QStringLiteral("insert into change_log_undo (entry_id, user_name, workstation, note) "
                                 "select id, :u, :w, :n from change_log where id >= :f and id <= :l"),
                  {{QStringLiteral("u"), conn::changeAuthor(c)},
                   {QStringLiteral("w"), conn::changeWorkstation(c)},
                   {QStringLiteral("n"), conn::changeAuthor(c).isEmpty() ? note : QStringLiteral("%1（%2）").arg(note, conn::changeAuthor(c))},
                   {QStringLiteral("f"), from},
                   {QStringLiteral("l"), to}});
    });
    return QStringLiteral("已撤销%1：删除了新增的 %2 行，恢复了修改前的 %3 行").arg(what).arg(deleted).arg(restored);
}

} // namespace changelog
