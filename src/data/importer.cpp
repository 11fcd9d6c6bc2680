/*
 * Writes the rows of a grid read from a file into one of four registers: trainees, coaches,
 * vehicles or departments. fields() describes what a target can take, matchColumns() and
 * guessHeaderRow() tie the file's columns to those fields, and run() does the import in one
 * transaction: it reads the stored rows once, checks the cells on a few threads, then decides row
 * by row whether to insert, update, leave or refuse. Refusals are collected in the Report, from
 * which refusedRows() and writeRefused() build a file to correct, while faults of the whole file
 * are thrown. A Profile keeps a column match by header text, so that columnsOf() can apply it to a
 * later file. Field positions tie the parts together: a column vector has one entry per entry of
 * fields(), with -1 where the file has no such column.
 */
#include "importer.h"
#include "data/connection.h"
#include "changelog.h"
#include "columnwidths.h"
#include "connection.h"
#include "dataset.h"
#include "dberror.h"
#include "dialect.h"
#include "idnumber.h"
#include "permissions.h"
#include "safefile.h"
#include "schema.h"
#include "school.h"
#include "text.h"

#include <QDir>
#include <sqlite3.h>
#include <QHash>
#include <QJsonArray>
#include <QVarLengthArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QStringEncoder>
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace importer {

// The table name is also what import_profile stores as its target, so changing one here would
// leave the matches saved under the old name unfound.
QString tableOf(Target target)
{
    switch (target) {
    case Target::Trainees: return QStringLiteral("受训人员信息");
    case Target::Coaches: return QStringLiteral("教练");
    case Target::Vehicles: return QStringLiteral("车辆");
    case Target::Departments: return QStringLiteral("部门");
    }
    return QString();
}

// Takes the table's own name or the English word, letter case and outer blanks aside; any other
// text gives nullopt rather than a default target.
std::optional<Target> targetByName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    for (Target t : {Target::Trainees, Target::Coaches, Target::Vehicles, Target::Departments})
        if (n == tableOf(t))
            return t;
    if (n == QLatin1String("trainees"))
        return Target::Trainees;
    if (n == QLatin1String("coaches"))
        return Target::Coaches;
    if (n == QLatin1String("vehicles"))
        return Target::Vehicles;
    if (n == QLatin1String("departments"))
        return Target::Departments;
    return std::nullopt;
}

// The position of a field in its list is its number throughout the import: column vectors, checked
// values and the :p parameters of an update are indexed by it. The lists are static, so the
// references handed out stay valid. After the synonyms the flags read required, key, date, then
// the lookup table and its column, then phone and details.
const QVector<Field> &fields(Target target)
{
    // The literals are read as UTF-8, so this source has to be stored and compiled in that
    // encoding for a synonym to match a header.
    const auto list = [](std::initializer_list<const char *> l) {
        QStringList out;
        for (const char *s : l)
            out << QString::fromUtf8(s);
        return out;
    };
    // The trainee window keeps the vehicle's plate in yx and the licence grade in zy.
    static const QVector<Field> trainees{
        {QStringLiteral("xh"), QStringLiteral("学号"), list({"编号", "学员编号", "学员号", "xh"}), true, true, false, {}, {}},
        {QStringLiteral("xm"), QStringLiteral("姓名"), list({"学员姓名", "名字", "xm"}), false, false, false, {}, {}},
        {QStringLiteral("xb"), QStringLiteral("性别"), list({"xb"}), false, false, false, {}, {}},
        {QStringLiteral("jg"), QStringLiteral("籍贯"), list({"地址", "住址", "jg"}), false, false, false, {}, {}},
        {QStringLiteral("yx"), QStringLiteral("车牌号"), list({"车牌", "牌照", "车辆信息", "车辆", "yx"}), false, false, false,
         QStringLiteral("车辆"), QStringLiteral("nj")},
        {QStringLiteral("zy"), QStringLiteral("驾照等级"), list({"等级", "准驾车型", "zy"}), false, false, false,
         QStringLiteral("等级"), QStringLiteral("名称")},
        {QStringLiteral("电话"), QStringLiteral("电话"), list({"联系电话", "手机", "手机号", "手机号码", "电话号码"}), false, false, false, {}, {}, true},
        {QStringLiteral("出生年月"), QStringLiteral("出生年月"), list({"出生日期", "生日"}), false, false, true, {}, {}},
        {QStringLiteral("身份证号"), QStringLiteral("身份证号"), list({"身份证", "证件号码", "身份证号码"}), false, true, false,
         {}, {}, false, true},
        {QStringLiteral("报名日期"), QStringLiteral("报名日期"), list({"报名时间"}), false, false, true, {}, {}, false, true},
    };
    // The telephone does not carry the phone flag here, unlike the trainee's: it is checked for
    // control characters and width, not for the shape of a number.
    static const QVector<Field> coaches{
        {QStringLiteral("名称"), QStringLiteral("名称"), list({"姓名", "教练", "教练姓名", "教练员"}), true, true, false, {}, {}},
        {QStringLiteral("电话"), QStringLiteral("电话"), list({"联系电话", "手机", "手机号", "手机号码", "电话号码"}), false, false, false, {}, {}},
        {QStringLiteral("性别"), QStringLiteral("性别"), {}, false, false, false, {}, {}},
    };
    // The department and the coach are looked up in their own registers, so both must be in the
    // database before a vehicle that names them can be imported. The columns yx and zy hold other
    // things here than in the trainee's table.
    static const QVector<Field> vehicles{
        {QStringLiteral("nj"), QStringLiteral("牌照"), list({"车牌", "车牌号", "车牌号码", "号牌", "nj"}), true, true, false, {}, {}},
        {QStringLiteral("bj"), QStringLiteral("车型"), list({"车辆类型", "类型", "bj"}), false, false, false, {}, {}},
        {QStringLiteral("yx"), QStringLiteral("部门"), list({"所属部门", "部门名称", "yx"}), false, false, false,
         QStringLiteral("部门"), QStringLiteral("名称")},
        {QStringLiteral("zy"), QStringLiteral("教练"), list({"教练姓名", "教练员", "zy"}), false, false, false,
         QStringLiteral("教练"), QStringLiteral("名称")},
    };
    // Nothing is looked up for a department, so a file of departments can be imported into empty
    // registers, before the vehicles that refer to them.
    static const QVector<Field> departments{
        {QStringLiteral("名称"), QStringLiteral("名称"), list({"部门", "部门名称"}), true, true, false, {}, {}},
    };
    switch (target) {
    case Target::Trainees: return trainees;
    case Target::Coaches: return coaches;
    case Target::Vehicles: return vehicles;
    case Target::Departments: return departments;
    }
    return trainees;
}

namespace {

// A header as compared: blanks, a marking star and the parts in brackets ("学号（必填）") aside,
// letters in lower case.
QString headerKey(const QString &header)
{
    QString h = trimBlanks(header);
    for (const QString &open : {QStringLiteral("（"), QStringLiteral("(")}) {
        const qsizetype at = h.indexOf(open);
        // A bracket at the very start is left alone, since cutting there would leave an empty key
        // that matches nothing.
        if (at > 0)
            h.truncate(at);
    }
    // Stars and blanks are removed inside the text as well as around it: "*学 号（必填）" is first cut
    // to "*学 号" and then becomes "学号".
    h.remove(QLatin1Char('*'));
    h.remove(QLatin1Char(' '));
    h.remove(QChar(0x3000));
    return h.toLower();
}

} // namespace

// Gives, for each field, the index of its header cell or -1. A header cell goes to one field at
// most, and where two cells would suit a field the leftmost free one is taken.
QVector<int> matchColumns(Target target, const QStringList &header)
{
    const QVector<Field> &fs = fields(target);
    QVector<int> out(fs.size(), -1);
    QVector<bool> taken(header.size(), false);
    // The captions and the column names first, then the synonyms: "车牌号" is the trainee's plate
    // even when a file also has "车辆".
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f < fs.size(); ++f) {
            if (out[f] >= 0)
                continue;
            QStringList names;
            if (pass == 0)
                names << fs[f].caption << fs[f].column;
            else
                names = fs[f].synonyms;
            // The test of out[f] in the condition ends this loop after a match, because the break
            // below leaves only the loop over the names.
            for (int c = 0; c < header.size() && out[f] < 0; ++c) {
                if (taken[c])
                    continue;
                const QString h = headerKey(header[c]);
                for (const QString &n : names)
                    if (!h.isEmpty() && h == n.toLower()) {
                        out[f] = c;
                        taken[c] = true;
                        break;
                    }
            }
        }
    }
    return out;
}

// Scores each of the first ten rows by how many fields matchColumns() finds in it, so that titles
// above the header are passed over. With scores 0, 1, 6 and 6 the third row is chosen, as a later
// row must score higher to win. When nothing matches, the first row is returned.
int guessHeaderRow(Target target, const importfile::Grid &grid)
{
    int best = 0, bestCount = 0;
    for (int r = 0; r < grid.rows.size() && r < 10; ++r) {
        const QVector<int> m = matchColumns(target, grid.rows[r]);
        const int count = int(std::count_if(m.begin(), m.end(), [](int c) { return c >= 0; }));
        if (count > bestCount) {
            best = r;
            bestCount = count;
        }
    }
    return best;
}

// Reads the words modeName() writes into a saved profile. An unknown word gives nullopt and leaves
// the choice of a default to the caller.
std::optional<Mode> modeByName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("insert"))
        return Mode::Insert;
    if (n == QLatin1String("update"))
        return Mode::Update;
    if (n == QLatin1String("upsert"))
        return Mode::Upsert;
    return std::nullopt;
}

QString detailsTable() { return QString::fromUtf8(school::kDetailsTable); }

// The counts stand for what the run decided, also when it was rolled back; only the words at the
// end tell the two apart.
QString Report::summary() const
{
    QString s = QStringLiteral("新增 %1 行，更新 %2 行，未变 %3 行，拒绝 %4 行").arg(inserted).arg(updated).arg(unchanged).arg(refused);
    if (!written)
        s += QStringLiteral("（未写入数据库）");
    return s;
}

namespace {

// Returns the first column of each row, repeated values included: run() counts how often a
// register holds a name.
QStringList readColumn(Connection &c, const QString &sql, const SqlParams &params)
{
    QStringList out;
    QSqlQuery q = c.run(sql, params);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Every row of a table as texts (NULL as a null text), found by the text of its key column
// (several rows where the key is not unique): the rows an import compares with, read once rather
// than row by row, and kept compact, a text per cell, the column names once.
class StoredRows {
public:
    // Fills the object from one full read of the table, by a direct scan where the connection
    // offers it and by an ordinary query otherwise. Both ways keep NULL as a null text and an
    // empty text as a non-null one. After a scan of an empty table the names stay empty and
    // column() gives -1, while first() finds no row to ask about.
    void read(Connection &c, const QString &table, const QString &keyColumn)
    {
        const QString sql = QStringLiteral("select * from %1").arg(c.quoteIdentifier(table));
        int at = -1;
        // Links a row into the chain of its key, so its cells must have been appended before. If
        // rows 0, 3 and 5 share a key, first_ gives 0, next_ leads from 0 to 3 to 5, and last_[0]
        // is 5. Keeping the last row spares a walk along the chain for each new row.
        const auto add = [&](int row) {
            const QString &k = cells_.at(qsizetype(row) * names_.size() + at);
            next_.append(-1);
            last_.append(row);
            auto known = first_.find(k);
            if (known == first_.end()) {
                first_.insert(k, row);
                return;
            }
            // Appended to the chain of that key, through its last row (many rows may share a key).
            next_[last_.at(known.value())] = row;
            last_[known.value()] = row;
        };
        int rows = 0;
        // SQLite's own texts, as Qt's driver would give them: an integer's digits, a float's and a
        // text's characters (the connection reads numbers at high precision), a blob's bytes as UTF-8.
        const bool scanned = c.scanRows(sql, {}, [&](sqlite3_stmt *st) {
            // The names come from the statement itself, so they and the key's position are settled
            // when the first row arrives.
            if (names_.isEmpty()) {
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    names_ << QString::fromUtf8(sqlite3_column_name(st, i));
                at = column(keyColumn);
                if (at < 0)
                    throw DbError(QStringLiteral("表 %1 没有列 %2").arg(table, keyColumn));
            }
            for (int i = 0; i < names_.size(); ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL:
                    cells_.append(QString());
                    break;
                case SQLITE_INTEGER:
                    cells_.append(QString::number(sqlite3_column_int64(st, i)));
                    break;
                case SQLITE_BLOB: {
                    // The pointer is fetched before the length, the order SQLite asks for when a
                    // value may still have to be converted.
                    const char *bytes = static_cast<const char *>(sqlite3_column_blob(st, i));
                    cells_.append(QString::fromUtf8(bytes, sqlite3_column_bytes(st, i)));
                    break;
                }
                default: {
                    // Floats and texts come here. The UTF-16 text is requested first, so that the
                    // byte count below measures that form; divided by the size of a QChar it gives
                    // the length.
                    const auto *chars = static_cast<const QChar *>(sqlite3_column_text16(st, i));
                    const int length = sqlite3_column_bytes16(st, i) / int(sizeof(QChar));
                    // An empty text is made non-null on purpose: values() turns a null text into
                    // NULL, and the log would otherwise record a value the row did not have.
                    cells_.append(length > 0 ? QString(chars, length) : QStringLiteral(""));
                }
                }
            }
            add(rows++);
            return true;
        });
        if (scanned)
            return;
        // The way taken when scanRows() reports that it did not do the scan; it must fill the same
        // members with the same texts.
        QSqlQuery q = c.run(sql);
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            names_ << record.fieldName(i);
        at = column(keyColumn);
        while (q.next()) {
            for (int i = 0; i < names_.size(); ++i) {
                const QVariant v = q.value(i);
                if (v.isNull()) {
                    cells_.append(QString());
                } else {
                    const QString text = DataSet::textOf(v);
                    // Keeps an empty value apart from NULL, as the scan does.
                    cells_.append(text.isNull() ? QStringLiteral("") : text);
                }
            }
            if (at < 0)
                throw DbError(QStringLiteral("表 %1 没有列 %2").arg(table, keyColumn));
            add(rows++);
        }
    }
    // The first row holding `key`, or -1; next() the one after it.
    int first(const QString &key) const { return first_.value(key, -1); }
    int next(int row) const { return next_.at(row); }
    // Walks the chain of the key: 0 for an unknown key, and more than 1 where run() cannot tell
    // which row is meant.
    int count(const QString &key) const
    {
        int n = 0;
        for (int r = first(key); r >= 0; r = next(r))
            ++n;
        return n;
    }
    // Compares without regard to letter case, and one name after another; run() therefore asks
    // once per field before its loop over the rows.
    int column(const QString &name) const
    {
        for (int i = 0; i < names_.size(); ++i)
            if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The text of `column` (by column()) in `row`; empty for a column the table lacks.
    QString text(int row, int column) const { return column < 0 ? QString() : cells_.at(qsizetype(row) * names_.size() + column); }
    // The row as the change log keeps it.
    changelog::Values values(int row) const
    {
        // The values are handed over as texts, numbers included; only NULL is passed as an empty
        // variant.
        changelog::Values out;
        out.reserve(names_.size());
        for (int i = 0; i < names_.size(); ++i) {
            const QString &t = cells_.at(qsizetype(row) * names_.size() + i);
            out.append({names_.at(i), t.isNull() ? QVariant() : QVariant(t)});
        }
        return out;
    }

private:
    QStringList names_;
    // The cells of all rows one after another: with 6 columns, column 2 of row 4 is at 4 * 6 + 2 =
    // 26. The product is computed as qsizetype, so that a large table does not overflow an int.
    QVector<QString> cells_;
    // For each row, the next row with the same key, or -1 at the end of the chain.
    QVector<int> next_;
    QVector<int> last_; // of a key's first row: the last row of its chain
    // From a key's text to the first row holding it, where each chain starts.
    QHash<QString, int> first_;
};


// New rows of one table, written many to a statement (an import is mostly new rows, and a
// statement per row costs more than the checks): each row's values in `columns`' order, kept as
// the JSON array the statement reads them from, written out directly.
struct PendingRows {
    QString table;
    QStringList columns;
    // An array left open, such as [["1","张"],["2","李"] after two rows; flushRows() adds the
    // closing bracket just before the statement reads it.
    QString json;
    int rows = 0;
    // Appends a row of texts; an empty text is written as an empty text, never as NULL.
    void append(std::initializer_list<QStringView> values) { appendAll(values); }
    // The values must come in the order of `columns` and be as many, because the statement tells
    // them apart by position alone.
    template <class Values> void appendAll(const Values &values)
    {
        // An empty text marks the first row of a batch: it opens the outer array and reserves room
        // for 2000 rows of 96 characters, so that the text seldom has to grow.
        if (json.isEmpty()) {
            json.reserve(96 * 2000);
            json += QLatin1Char('[');
        } else {
            json += QLatin1Char(',');
        }
        json += QLatin1Char('[');
        bool first = true;
        for (const auto &v : values) {
            if (!first)
                json += QLatin1Char(',');
            first = false;
            appendJsonString(json, QStringView(v));
        }
        json += QLatin1Char(']');
        ++rows;
    }
};

// Writes the pending rows (one statement for up to a few thousand), their log entries into
// `changes` when `logging`, and empties them.
void flushRows(Connection &c, PendingRows &p, bool logging, QVector<changelog::Change> &changes)
{
    // Besides sparing a statement, this keeps an empty text, which is no JSON array, from being
    // sent.
    if (p.rows == 0)
        return;
    QStringList names;
    for (const QString &column : std::as_const(p.columns))
        names << c.quoteIdentifier(column);
    const QString sql = QStringLiteral("insert into %1 (%2) ").arg(c.quoteIdentifier(p.table), names.join(QLatin1Char(',')))
                        + c.sql().selectJsonRows(QStringLiteral(":r"), QString(), int(p.columns.size()));
    // Closes the outer array that appendAll() left open; from here on no row may be added until
    // the batch is emptied.
    p.json += QLatin1Char(']');
    const SqlParams params{{QStringLiteral("r"), p.json}};
    if (!logging) {
        c.run(sql, params);
    } else {
        // The rows as the database holds them, read as the statement gives them back.
        c.execute(c.sql().returningAll(sql), params, [&](QSqlQuery &r) {
            const QSqlRecord record = r.record();
            QStringList names;
            for (int i = 0; i < record.count(); ++i)
                names << record.fieldName(i);
            while (r.next()) {
                changelog::Values row;
                row.reserve(names.size());
                for (int i = 0; i < names.size(); ++i)
                    row.append({names.at(i), r.value(i)});
                // An inserted row has no earlier state, hence the nullopt where an update records
                // the stored row.
                changes.append({p.table, changelog::kInsert, std::nullopt, std::move(row)});
            }
        });
    }
    // The empty text makes the next appendAll() open a new array; the table and the columns stay
    // for the next batch.
    p.json.clear();
    p.rows = 0;
}

// Runs the insert or update `sql`; with the log kept, the row written comes back from the same
// statement (as the database holds it) for the log.
changelog::Values writeRow(Connection &c, const QString &sql, const SqlParams &params, bool logging)
{
    if (!logging) {
        c.run(sql, params);
        // Without the log there is nothing to hand back, so callers use the result only when
        // `logging` is set.
        return {};
    }
    QSqlQuery r = c.run(c.sql().returningAll(sql), params);
    // A statement that returns no row has written none. The exception reaches run(), which rolls
    // the whole import back, so the log never lists a change that did not happen.
    if (!r.next())
        throw DbError(QStringLiteral("记录没有写入：%1").arg(sql.left(60)));
    return changelog::valuesOf(r);
}

} // namespace

// Settles first what concerns the whole file (rights, key, columns, the details table) and throws
// when it does not fit, before a transaction is open. After that a bad row is only refused, with
// its reasons in the report. A dry run takes the same path to the end and is then rolled back, so
// its report comes from real statements.
Report run(Connection &c, const importfile::Grid &grid, const Options &options)
{
    const QVector<Field> &fs = fields(options.target);
    const QString table = tableOf(options.target);
    // The right to import, and to write what the import writes.
    permissions::require(c, permissions::Area::Import, permissions::Right::Add);
    // An upsert passes both tests and so needs the right to add and the right to edit; a pure
    // insert or update needs just its own.
    if (options.mode != Mode::Update)
        permissions::requireWrite(c, table, permissions::Right::Add);
    if (options.mode != Mode::Insert)
        permissions::requireWrite(c, table, permissions::Right::Edit);
    // A header row beyond the grid gives an empty header; matched by name, no field then has a
    // column, and the check of the key below refuses the file.
    const QStringList header = grid.rows.value(options.headerRow);
    const QVector<int> columns = options.columns.isEmpty() ? matchColumns(options.target, header) : options.columns;
    // Everything below indexes `columns` by field number, so a vector of another length cannot be
    // used.
    if (columns.size() != fs.size())
        throw DbError(QStringLiteral("列的对应关系不完整"));

    int keyField = -1;
    // With no key chosen, the first field flagged as a key is taken, which is 学号 for trainees. A
    // chosen key is compared with both the column name and the caption.
    for (int f = 0; f < fs.size(); ++f)
        if (options.key.isEmpty() ? fs[f].key : (fs[f].column == options.key || fs[f].caption == options.key)) {
            keyField = f;
            break;
        }
    if (keyField < 0)
        throw DbError(QStringLiteral("“%1”不能作为%2的关键字").arg(options.key, table));
    // An insert needs the key column too, since existing records are recognised by it.
    if (columns[keyField] < 0)
        throw DbError(QStringLiteral("文件中没有“%1”列：无法%2").arg(fs[keyField].caption,
                                                                   options.mode == Mode::Insert ? QStringLiteral("检查重复")
                                                                                                : QStringLiteral("找到要更新的记录")));
    // An update may leave out required columns: the record exists already and keeps the values the
    // file does not carry.
    for (int f = 0; f < fs.size(); ++f)
        if (fs[f].required && columns[f] < 0 && options.mode != Mode::Update)
            throw DbError(QStringLiteral("文件中没有必需的“%1”列").arg(fs[f].caption));

    const auto q = [&](const QString &name) { return c.quoteIdentifier(name); };
    // By 身份证号 a trainee is found through the details; the register's rows are still found and
    // written by their own key.
    const bool idKey = fs[keyField].details;
    const QString keyColumn = idKey ? QStringLiteral("xh") : fs[keyField].column;
    // Gives the field's number only when the file carries its column, so that a test such as
    // idField >= 0 means "the file has it".
    const auto fieldOf = [&](const char *column) -> int {
        for (int f = 0; f < fs.size(); ++f)
            if (fs[f].column == QString::fromUtf8(column))
                return columns[f] >= 0 ? f : -1;
        return -1;
    };

    // The trainee's details go with the trainee's row when the file carries any of them.
    bool withDetails = false;
    for (int f = 0; f < fs.size(); ++f)
        withDetails = withDetails || (fs[f].details && columns[f] >= 0);
    const QString details = detailsTable();
    if (withDetails && !schema::tableExists(c, details))
        throw DbError(QStringLiteral("数据库中还没有%1表，无法导入身份证号和报名日期：请先运行 jiaxiao-setup upgrade").arg(details));
    // Taken once, so that all rows are measured against the same day even when the import runs
    // past midnight.
    const QDate today = QDate::currentDate();

    // The registers' names, read once: name -> how many rows hold it.
    QHash<QString, QHash<QString, int>> registers;
    for (const Field &f : fs) {
        if (f.lookupTable.isEmpty() || registers.contains(f.lookupTable + QLatin1Char('.') + f.lookupColumn))
            continue;
        // Counts names as they read once trimmed: "A1" and "A1 " in the register make 2, and a
        // cell saying "A1" is then refused as ambiguous.
        QHash<QString, int> names;
        for (const QString &n : readColumn(c, QStringLiteral("select %1 from %2").arg(q(f.lookupColumn), q(f.lookupTable)), {}))
            ++names[trimBlanks(n)];
        registers.insert(f.lookupTable + QLatin1Char('.') + f.lookupColumn, names);
    }

    // Each field's register, found once rather than by name for every cell.
    QVector<const QHash<QString, int> *> registerOf(fs.size(), nullptr);
    // These pointers lead into `registers`, which must not be changed from here on: an insertion
    // could move its entries. The checking threads read through them as well.
    for (int f = 0; f < fs.size(); ++f)
        if (!fs[f].lookupTable.isEmpty())
            registerOf[f] = &*registers.constFind(fs[f].lookupTable + QLatin1Char('.') + fs[f].lookupColumn);

    // The trainees each identity number is recorded for, read once: two trainees never share one.
    const int idField = fieldOf("身份证号");
    const int numberField = options.target == Target::Trainees ? fieldOf("xh") : -1;
    const int enrolledField = fieldOf("报名日期"), phoneField = fieldOf("电话"), birthField = fieldOf("出生年月"),
              sexField = fieldOf("xb");
    QHash<QString, QStringList> idHolders;
    // The details table is known to exist here: a file with 身份证号 sets withDetails, and the missing
    // table was refused above.
    if (idField >= 0) {
        QSqlQuery held = c.run(QStringLiteral("select xh, %1 from %2").arg(q(QStringLiteral("身份证号")), q(details)));
        while (held.next()) {
            // Trimmed and in upper case like the cells of the file, so that a stored number ending
            // in x is still found.
            const QString id = trimBlanks(held.value(1).toString()).toUpper();
            if (!id.isEmpty())
                idHolders[id] << held.value(0).toString();
        }
    }

    // The columns' widths, from the schema once.
    QVector<int> widths(fs.size(), 0);
    for (int f = 0; f < fs.size(); ++f)
        if (columns[f] >= 0)
            widths[f] = schema::columnWidth(c.dialect(), fs[f].details ? details : table, fs[f].column);

    // The data rows: those after the header within the lines chosen.
    QVector<int> dataRows;
    for (int r = options.headerRow + 1; r < grid.rows.size(); ++r) {
        const int line = grid.lines.value(r);
        if ((options.firstLine <= 0 || line >= options.firstLine) && (options.lastLine <= 0 || line <= options.lastLine))
            dataRows << r;
    }

    Report report;
    // For each key the file carries (学号 and 身份证号 of a trainee): value -> the line that had it first.
    QHash<int, QHash<QString, int>> seenKeys;

    // The rows written go into the change log (when it is kept) in the same transaction.
    const bool logging = changelog::active(c);
    QVector<changelog::Change> changes;
    changelog::prepareBatches(c);

    // The new rows, written a few thousand at a time: a trainee's before his details.
    constexpr int kRowsPerStatement = 2000;
    PendingRows newRows{table, {}, {}, 0};
    // insertRow() below picks its values by the same condition and in the same order; changing one
    // without the other would put values into the wrong columns.
    for (int f = 0; f < fs.size(); ++f)
        if (columns[f] >= 0 && !fs[f].details)
            newRows.columns << fs[f].column;
    // writeDetails() appends its five values in exactly this order.
    PendingRows newDetails{details,
                           {QStringLiteral("xh"), QStringLiteral("身份证号"), QStringLiteral("报名日期"), QStringLiteral("电话"),
                            QStringLiteral("出生年月")},
                           {},
                           0};
    const auto flush = [&] {
        flushRows(c, newRows, logging, changes);
        flushRows(c, newDetails, logging, changes);
    };

    c.beginTransaction();
    try {
        // The rows compared with, read once in the transaction that writes.
        StoredRows storedRows, storedDetails;
        storedRows.read(c, table, keyColumn);
        if (withDetails)
            storedDetails.read(c, details, QStringLiteral("xh"));
        // Each field's column among the stored rows' columns, found once.
        QVector<int> storedColumn(fs.size(), -1);
        // Fields of the details keep -1 here, as they are compared through storedDetails instead.
        for (int f = 0; f < fs.size(); ++f)
            if (!fs[f].details)
                storedColumn[f] = storedRows.column(fs[f].column);
        const int storedSex = storedRows.column(QStringLiteral("xb"));
        const int detailId = storedDetails.column(QStringLiteral("身份证号")), detailEnrolled = storedDetails.column(QStringLiteral("报名日期")),
                  detailPhone = storedDetails.column(QStringLiteral("电话")), detailBirth = storedDetails.column(QStringLiteral("出生年月"));
        // Each cell's own checks (blanks, control characters, phone numbers, dates, widths, the
        // registers' names) need nothing but the file and what was read above: they run on a few
        // threads first, each over its share of the rows; the checks across rows and the writes
        // follow in the file's order.
        struct FieldCheck {
            QVector<QString> values; // by field, as they will be written
            QStringList reasons;
        };
        // Called from several threads at once: it may read what was prepared above and write to
        // its own `result`, but must not use the connection or change anything shared. A field
        // stops at its first fault, while the other fields are still checked, so one refusal names
        // the faults of several cells together.
        const auto checkFields = [&](int done, FieldCheck &result) {
            // A row may be shorter than the header; a cell it lacks is read as an empty one.
            const QStringList &cells = grid.rows[dataRows.at(done)];
            QVector<QString> &values = result.values;
            values.resize(fs.size());
            for (int f = 0; f < fs.size(); ++f) {
                if (columns[f] < 0)
                    continue;
                const Field &field = fs[f];
                // The cell itself when it has no blanks to trim (most have none): no copy.
                QString v = columns[f] < cells.size() ? cells.at(columns[f]) : QString();
                if (trimBlanksView(v).size() != v.size())
                    v = trimBlanks(v);
                if (f == idField)
                    v = v.toUpper(); // the check character X as the details keep it
                const auto refuse = [&](const QString &why) { result.reasons << field.caption + QStringLiteral("：") + why; };
                // Tested before the other checks, and the position is turned into the count a
                // person would make in the cell.
                const qsizetype bad = forbiddenCharacterAt(v);
                if (bad >= 0) {
                    refuse(QStringLiteral("第 %1 个字符是不能保存的控制字符").arg(characterNumber(v, bad)));
                    continue;
                }
                // Found by 身份证号, a trainee needs his number only when he is new (below).
                if (field.required && v.isEmpty() && !(idKey && f == numberField)) {
                    refuse(QStringLiteral("不能为空"));
                    continue;
                }
                if (field.phone && !v.isEmpty()) {
                    const QString why = idnumber::checkPhone(v);
                    if (!why.isEmpty()) {
                        result.reasons << field.caption + why; // the words begin with their own "："
                        continue;
                    }
                }
                if (field.date && !v.isEmpty()) {
                    const QDate d = importfile::parseDate(v);
                    if (!d.isValid()) {
                        refuse(QStringLiteral("“%1”不是有效的日期").arg(v));
                        continue;
                    }
                    // The date is brought to one form before it is compared with the stored text,
                    // so the same day written in another way does not count as a change.
                    v = importfile::isoDate(d);
                }
                const int width = widths.at(f);
                qsizetype length = v.size(); // in characters: a surrogate pair is one
                for (const QChar ch : std::as_const(v))
                    if (ch.isLowSurrogate())
                        --length;
                // Three UTF-16 units that hold one surrogate pair count as 2 characters and fit a
                // width of 2.
                if (width > 0 && length > width) {
                    refuse(QStringLiteral("有 %1 个字符，最多 %2 个").arg(length).arg(width));
                    continue;
                }
                // An empty cell is not looked up: a vehicle without a coach, for example, is
                // accepted.
                if (!field.lookupTable.isEmpty() && !v.isEmpty()) {
                    const int n = registerOf.at(f)->value(v);
                    if (n == 0)
                        refuse(QStringLiteral("“%1”不在%2中").arg(v, field.lookupTable));
                    else if (n > 1)
                        refuse(QStringLiteral("%1中有 %2 条“%3”，无法确定是哪一条").arg(field.lookupTable).arg(n).arg(v));
                    if (n != 1)
                        continue;
                }
                // Reached only when the cell passed its checks. A refused cell leaves its value
                // null, which is never written because the row's reasons stop it below.
                values[f] = v;
            }
        };
        // Sized before the threads start, one element per data row, so that each thread writes to
        // elements no other touches and no lock is needed.
        QVector<FieldCheck> fieldChecks(dataRows.size());
        {
            // Below 4000 rows this thread does it all. The clamp also covers a
            // hardware_concurrency() of 0, which the standard allows when the number is unknown.
            const int workers = dataRows.size() < 4000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
            // Rounded up so that no row is left over: 10001 rows on 4 workers give shares of 2501,
            // and the last worker stops after 2498.
            const int share = (int(dataRows.size()) + workers - 1) / workers;
            // The pointer is taken here once, because non-const access to the vector from the
            // threads could make it detach its data.
            FieldCheck *const checks = fieldChecks.data();
            std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
            const auto work = [&](int w) {
                // An exception that left a thread's function would end the program, so it is kept
                // and thrown again on this thread.
                try {
                    for (int done = w * share; done < std::min(int(dataRows.size()), (w + 1) * share); ++done)
                        checkFields(done, checks[done]);
                } catch (...) {
                    failures[size_t(w)] = std::current_exception();
                }
            };
            std::vector<std::thread> threads;
            for (int w = 1; w < workers; ++w)
                threads.emplace_back(work, w);
            // This thread takes the first share itself, which is why the others start at 1.
            work(0);
            // All threads are joined before a failure is thrown again: destroying a std::thread
            // that is still joinable terminates the program.
            for (std::thread &t : threads)
                t.join();
            for (const std::exception_ptr &failure : failures)
                if (failure)
                    std::rethrow_exception(failure);
        }
        // From here on the rows are taken one at a time in the file's order, as the check for
        // repeated keys and the statements depend on what came before.
        for (int done = 0; done < dataRows.size(); ++done) {
            const int r = dataRows.at(done);
            RowResult result;
            result.row = r;
            result.line = grid.lines.value(r);
            QVector<QString> values = std::move(fieldChecks[done].values);
            result.reasons = std::move(fieldChecks[done].reasons);
            // A key need not be a required field: 身份证号 is not, yet without it a row cannot be
            // looked up when it is the chosen key.
            if (result.reasons.isEmpty() && values[keyField].isEmpty())
                result.reasons << fs[keyField].caption + QStringLiteral("：不能为空");
            // The same key twice in the file: the second would overwrite the first.
            for (int f = 0; f < fs.size() && result.reasons.isEmpty(); ++f) {
                if (!fs[f].key || columns[f] < 0 || values[f].isEmpty())
                    continue;
                QHash<QString, int> &seen = seenKeys[f];
                const auto at = seen.constFind(values[f]);
                if (at != seen.cend())
                    result.reasons << fs[f].caption + QStringLiteral("：“%1”与第 %2 行重复").arg(values[f]).arg(at.value());
            }
            if (result.reasons.isEmpty())
                for (int f = 0; f < fs.size(); ++f)
                    if (fs[f].key && columns[f] >= 0 && !values[f].isEmpty())
                        seenKeys[f].insert(values[f], result.line);
            // The register's key of the row: the file's own, or by 身份证号 the trainee who has it.
            QString key = idKey ? (numberField >= 0 ? values[numberField] : QString()) : values[keyField];
            // The holders looked up by reference: most numbers have none, or the row's own trainee.
            static const QStringList noHolders;
            // Returns a reference in both cases, the static empty list standing in for an unknown
            // number, so no list is copied per row.
            const auto holdersOf = [&](const QString &id) -> const QStringList & {
                const auto at = idHolders.constFind(id);
                return at == idHolders.cend() ? noHolders : at.value();
            };
            if (result.reasons.isEmpty() && idKey) {
                // With one holder A12, a file without 学号 takes A12 as the key, and a file that
                // says A13 is refused. With several holders the row is refused. With none, the
                // file's own 学号 stays as the key, which may be empty.
                const QStringList &holders = holdersOf(values[keyField]);
                if (holders.size() > 1)
                    result.reasons << QStringLiteral("身份证号：数据库中有 %1 名学员（%2）的身份证号是“%3”，无法确定更新哪一名")
                                          .arg(holders.size()).arg(holders.join(QStringLiteral("、")), values[keyField]);
                else if (holders.size() == 1 && !key.isEmpty() && key != holders.first())
                    result.reasons << QStringLiteral("学号：身份证号“%1”在数据库中是学员 %2 的，与文件中的学号“%3”不符")
                                          .arg(values[keyField], holders.first(), key);
                else if (holders.size() == 1)
                    key = holders.first();
            }
            // Two trainees never share an identity number.
            if (result.reasons.isEmpty() && idField >= 0 && !values[idField].isEmpty()) {
                const QStringList &holders = holdersOf(values[idField]);
                // The row's own trainee is no conflict: for holders A1 and key A1 nothing is
                // copied or refused. For holders A1 and A2 with key A1, the refusal names A2.
                const bool another = std::any_of(holders.cbegin(), holders.cend(), [&](const QString &h) { return h != key; });
                QStringList others;
                if (another)
                    others = holders;
                others.removeAll(key);
                if (!others.isEmpty() && !(idKey && key.isEmpty()))
                    result.reasons << QStringLiteral("身份证号：“%1”已是学员 %2 的身份证号").arg(values[idField], others.join(QStringLiteral("、")));
            }
            if (result.reasons.isEmpty()) {
                // Looks at the rows as they stood when the transaction began; rows written by this
                // import are not among them.
                const int existing = key.isEmpty() ? -1 : storedRows.first(key);
                const int existingCount = existing < 0 ? 0 : storedRows.count(key);
                // A trainee found by his number and not by the identity number the file gives him
                // is another trainee, or one whose number is wrong: never overwritten by guess.
                if (idKey && existing >= 0 && !holdersOf(values[keyField]).contains(key))
                    result.reasons << QStringLiteral("学号：“%1”已是另一名学员，其身份证号不是“%2”").arg(key, values[keyField]);
                const auto insertRow = [&] {
                    // An empty text is written as an empty text, never as NULL, as the windows write it.
                    QVarLengthArray<QString, 16> row;
                    // The same selection as for newRows.columns, so that values and columns line
                    // up.
                    for (int f = 0; f < fs.size(); ++f)
                        if (columns[f] >= 0 && !fs[f].details)
                            row.append(values[f]);
                    // Only queued here: the statement runs when flush() is called, so a database
                    // error over this row can surface at a later one.
                    newRows.appendAll(row);
                    result.outcome = Outcome::Inserted;
                };
                const auto updateRow = [&](int stored) {
                    // Compares only the fields the file carries. A stored NULL and an empty cell
                    // are equal to QString, so that difference alone does not cause an update.
                    bool same = true;
                    for (int f = 0; f < fs.size() && same; ++f)
                        if (columns[f] >= 0 && !fs[f].details && storedRows.text(stored, storedColumn[f]) != values[f])
                            same = false;
                    if (same) {
                        result.outcome = Outcome::Unchanged;
                        return;
                    }
                    // The statement only for a row that changed: most rows of a file read again are as stored.
                    QStringList sets;
                    SqlParams params{{QStringLiteral("k"), key}};
                    // The key column is left out because the where clause looks for it. Parameters
                    // are named by field number, so skipped fields leave gaps (p1, p4) without
                    // shifting the others.
                    for (int f = 0; f < fs.size(); ++f) {
                        if (columns[f] < 0 || fs[f].details || fs[f].column == keyColumn)
                            continue;
                        sets << QStringLiteral("%1 = :p%2").arg(q(fs[f].column)).arg(f);
                        params.append({QStringLiteral("p%1").arg(f), values[f]});
                    }
                    const changelog::Values now = writeRow(
                        c, QStringLiteral("update %1 set %2 where %3 = :k").arg(q(table), sets.join(QLatin1Char(',')), q(keyColumn)), params,
                        logging);
                    result.outcome = Outcome::Updated;
                    // The earlier state comes from the rows read at the start, the new one from
                    // the statement itself.
                    if (logging)
                        changes.append({table, changelog::kUpdate, storedRows.values(stored), now});
                };
                // The details are texts, never NULL, as the trainee window stores them.
                const auto writeDetails = [&](const QString &number, int before, const school::Details &now) {
                    const auto text = [](const QString &v) { return v.isNull() ? QStringLiteral("") : v; };
                    const SqlParams params{{QStringLiteral("xh"), number},
                                           {QStringLiteral("id"), text(now.idNumber)},
                                           {QStringLiteral("en"), text(now.enrolled)},
                                           {QStringLiteral("ph"), text(now.phone)},
                                           {QStringLiteral("bi"), text(now.birth)}};
                    const QString columnsSql = QStringLiteral("%1, %2, %3, %4")
                                                   .arg(q(QStringLiteral("身份证号")), q(QStringLiteral("报名日期")),
                                                        q(QStringLiteral("电话")), q(QStringLiteral("出生年月")));
                    // `before` is the row number in storedDetails, or -1 when the trainee has no
                    // details yet.
                    if (before >= 0) {
                        const changelog::Values written =
                            writeRow(c,
                                     QStringLiteral("update %1 set %2 = :id, %3 = :en, %4 = :ph, %5 = :bi where xh = :xh")
                                         .arg(q(details), q(QStringLiteral("身份证号")), q(QStringLiteral("报名日期")),
                                              q(QStringLiteral("电话")), q(QStringLiteral("出生年月"))),
                                     params, logging);
                        if (logging)
                            changes.append({details, changelog::kUpdate, storedDetails.values(before), written});
                    } else {
                        // Queued with the new trainees, whose rows flush() writes first; the order
                        // is that of newDetails.columns.
                        newDetails.append({number, now.idNumber, now.enrolled, now.phone, now.birth});
                    }
                };
                const QString keyText = fs[keyField].caption + QStringLiteral("：");
                const QString keyValue = values[keyField];
                // The order of the cases matters: an ambiguous key is refused whatever the mode,
                // then each mode rules out what it does not do. What reaches the last branch has
                // exactly one stored row, or none and a key to insert under.
                if (!result.reasons.isEmpty()) {
                    // refused above
                } else if (existingCount > 1) {
                    result.reasons << keyText + QStringLiteral("数据库中有 %1 条“%2”，无法确定更新哪一条").arg(existingCount).arg(keyValue);
                } else if (existing < 0 && options.mode == Mode::Update) {
                    result.reasons << keyText + QStringLiteral("数据库中没有“%1”，只更新时不新增").arg(keyValue);
                } else if (existing >= 0 && options.mode == Mode::Insert) {
                    result.reasons << keyText + QStringLiteral("“%1”已存在").arg(keyValue);
                } else if (existing < 0 && key.isEmpty()) {
                    // Possible only with 身份证号 as the key: nobody holds that number and the file
                    // gives no 学号.
                    result.reasons << QStringLiteral("学号：不能为空（新增的学员要有学号）");
                } else {
                    // asRead is what the database holds, typed that with the file's values laid
                    // over it, and stored what checkDetails() gives back for writing.
                    school::Details asRead, stored;
                    // Stays -1 for a new trainee and also for a registered one whose details were
                    // never filled in.
                    const int detailsBefore = withDetails ? storedDetails.first(key) : -1;
                    const bool detailsStored = detailsBefore >= 0;
                    if (withDetails) {
                        // What the file does not carry stays as stored; the checks are the trainee
                        // window's, over the details as they will be.
                        if (detailsStored)
                            asRead = {storedDetails.text(detailsBefore, detailId), storedDetails.text(detailsBefore, detailEnrolled),
                                      storedDetails.text(detailsBefore, detailPhone), storedDetails.text(detailsBefore, detailBirth)};
                        school::Details typed = asRead;
                        // Tells by its result whether the file has the column. A column that is
                        // present wins even with an empty cell, which clears the stored value; a
                        // missing column leaves it as it was.
                        const auto take = [&](int f, QString &into) {
                            if (f >= 0)
                                into = values[f];
                            return f >= 0;
                        };
                        const bool idGiven = take(idField, typed.idNumber);
                        take(enrolledField, typed.enrolled);
                        take(phoneField, typed.phone);
                        // A new number brings its own birth date unless the file gives one.
                        if (!take(birthField, typed.birth) && idGiven && !typed.idNumber.isEmpty())
                            typed.birth.clear();
                        QString sex;
                        // The file's own column comes first, then the register. A new trainee
                        // without the column has no recorded sex yet.
                        if (sexField >= 0) {
                            sex = values[sexField];
                        } else if (existing >= 0) {
                            sex = storedRows.text(existing, storedSex);
                        }
                        if (sex.isEmpty() && !typed.idNumber.isEmpty()) {
                            // No sex recorded: the number's own stands, nothing to compare it with.
                            idnumber::Holder holder;
                            if (idnumber::check(typed.idNumber, today, &holder).isEmpty())
                                sex = holder.male ? QStringLiteral("男") : QStringLiteral("女");
                        }
                        // Checks the details as a whole, so a row can be refused because a value
                        // from the file does not agree with one already stored.
                        const school::Refusal refusal = school::checkDetails(typed, sex, today, &stored);
                        if (refusal)
                            result.reasons << refusal.field + refusal.text;
                    }
                    // Nothing has been written or queued for this row until here, so a refused row
                    // leaves no trace in either table.
                    if (result.reasons.isEmpty()) {
                        if (existing < 0)
                            insertRow();
                        else
                            updateRow(existing);
                        // Writes the details only when they differ from the stored ones or, where
                        // there are none, when something is filled in; a trainee without such data
                        // gets no empty row.
                        if (withDetails && !(detailsStored ? stored == asRead : stored.isEmpty())) {
                            writeDetails(key, detailsBefore, stored);
                            // The register's row was the same but the details changed, so the
                            // trainee counts as updated, once.
                            if (result.outcome == Outcome::Unchanged)
                                result.outcome = Outcome::Updated;
                        }
                    }
                }
            }
            if (!result.reasons.isEmpty())
                result.outcome = Outcome::Refused;
            switch (result.outcome) {
            case Outcome::Inserted: ++report.inserted; break;
            case Outcome::Updated: ++report.updated; break;
            case Outcome::Unchanged: ++report.unchanged; break;
            case Outcome::Refused: ++report.refused; break;
            }
            // Refused rows are kept as well; refusedRows() finds their cells again through the row
            // number.
            report.rows.append(result);
            // Both queues count together: 1200 trainees with 800 details reach the limit, and both
            // are written.
            if (newRows.rows + newDetails.rows >= kRowsPerStatement)
                flush();
            // Called after each data row. Stopping is an exception like any other, so the batches
            // already written are rolled back too.
            if (options.progress && !options.progress(done + 1, int(dataRows.size())))
                throw ReadCancelled();
        }
        // Writes what stayed below the limit. It has to run before the batch is recorded, since it
        // adds the last inserted rows to `changes`.
        flush();
        // The log and the batch are written by a dry run too, through the same statements, and
        // rolled back with the rest.
        if (logging) {
            changelog::Batch batch;
            batch.kind = changelog::kImportBatch;
            batch.table = table;
            batch.fileName = grid.fileName;
            batch.sha256 = grid.sha256;
            batch.inserted = report.inserted;
            batch.updated = report.updated;
            batch.unchanged = report.unchanged;
            batch.refused = report.refused;
            report.batch = changelog::writeBatch(c, batch, changes);
            // The import's own entry, which names the batch.
            const QString modes[] = {QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("upsert")};
            // The mode is used as an index into `modes`, so the words there must follow the order
            // of the enumerators.
            changelog::recordImport(c, {table, grid.fileName, grid.sha256, modes[int(options.mode)], fs[keyField].column, int(dataRows.size()),
                                        report.inserted, report.updated, report.refused, report.batch});
        }
        // A single refused row undoes the whole import unless skipRefused is set: with 500 good
        // rows and 1 refused, nothing is kept by default.
        if (options.dryRun || (report.refused > 0 && !options.skipRefused)) {
            c.rollback();
            // The batch was rolled back with the rest, so its number would lead nowhere. The
            // counts stay, as the report of what would have happened.
            report.batch = 0;
        } else {
            c.commit();
            report.written = true;
        }
    } catch (...) {
        // Reached for a failed statement, a cancelled run or a failed commit; the exception then
        // goes on to the caller, who gets no report.
        c.rollback();
        throw;
    }
    return report;
}

// Gives a table ready to be corrected and imported again: the header, then the refused rows with
// their cells as read, each with its reasons in one added column.
QVector<QStringList> refusedRows(const importfile::Grid &grid, const Options &options, const Report &report)
{
    QVector<QStringList> out;
    QStringList header = grid.rows.value(options.headerRow);
    // The widest of the header and the refused rows decides where the reasons go. With 5 header
    // cells and a refused row of 7, the header gets 2 empty cells and 原因 is the eighth column.
    int width = int(header.size());
    for (const RowResult &r : report.rows)
        if (r.outcome == Outcome::Refused)
            width = std::max(width, int(grid.rows.value(r.row).size()));
    while (header.size() < width)
        header << QString();
    out << (header << QStringLiteral("原因"));
    for (const RowResult &r : report.rows) {
        if (r.outcome != Outcome::Refused)
            continue;
        QStringList cells = grid.rows.value(r.row);
        while (cells.size() < width)
            cells << QString();
        out << (cells << r.reasons.join(QStringLiteral("；")));
    }
    return out;
}

// Writes CSV as UTF-8 with a byte order mark, by which spreadsheet programs recognise the
// encoding, and with CRLF line ends.
void writeRefused(const QString &path, const importfile::Grid &grid, const Options &options, const Report &report)
{
    QStringList lines;
    // Each row is taken by value because its cells are replaced by their quoted form.
    for (QStringList cells : refusedRows(grid, options, report)) {
        for (QString &cell : cells)
            cell = importfile::csvField(cell);
        lines << cells.join(QLatin1Char(','));
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves an existing file as it was.
    QSaveFile f(path);
    QString error;
    if (!f.open(QIODevice::WriteOnly)
        || !safefile::writeAll(f, QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), &error)
        || !f.commit()) {
        f.cancelWriting();
        // The text from writeAll() is preferred; it is empty when opening or committing failed,
        // and the file's own error is shown then.
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path),
                                                             error.isEmpty() ? f.errorString() : error));
    }
}

// ---- Saved matches ----------------------------------------------------------------------------

namespace {
const QString kProfileTable = QStringLiteral("import_profile");

// Writes the words modeByName() understands; the two must be changed together or saved profiles
// lose their mode.
QString modeName(Mode m)
{
    switch (m) {
    case Mode::Insert: return QStringLiteral("insert");
    case Mode::Update: return QStringLiteral("update");
    case Mode::Upsert: return QStringLiteral("upsert");
    }
    return QStringLiteral("insert");
}

// The profile named kLastProfile belongs to the user who saved it, so each has one of his own. Any
// other name is stored without an owner and is shared.
QString ownerOf(Connection &c, const QString &name) { return name == kLastProfile ? c.changeAuthor() : QString(); }
} // namespace

// Keeps the header texts instead of column numbers, so the match still holds for a file whose
// columns stand in another order. Name, encoding and delimiter are not in the options and are left
// for the caller to fill.
Profile profileOf(const Options &options, const QStringList &header)
{
    Profile p;
    p.mode = options.mode;
    p.key = options.key;
    p.headerRow = options.headerRow;
    p.skipRefused = options.skipRefused;
    const QVector<Field> &fs = fields(options.target);
    const QVector<int> columns = options.columns.isEmpty() ? matchColumns(options.target, header) : options.columns;
    for (int f = 0; f < fs.size() && f < columns.size(); ++f)
        if (columns[f] >= 0 && columns[f] < header.size())
            p.headers.insert(fs[f].column, header.at(columns[f]));
    return p;
}

// The reverse of profileOf(): finds the saved headers in a new file. A field the profile does not
// mention stays at -1 and is not guessed by its synonyms, since it may have been left out on
// purpose.
QVector<int> columnsOf(Target target, const Profile &profile, const QStringList &header, QStringList *missing)
{
    const QVector<Field> &fs = fields(target);
    QVector<int> out(fs.size(), -1);
    for (int f = 0; f < fs.size(); ++f) {
        const auto saved = profile.headers.constFind(fs[f].column);
        if (saved == profile.headers.cend())
            continue;
        // The header as saved, else as compared by name (blanks, brackets and letter case aside).
        for (int pass = 0; pass < 2 && out[f] < 0; ++pass)
            for (int c = 0; c < header.size() && out[f] < 0; ++c)
                if (pass == 0 ? trimBlanks(header[c]) == trimBlanks(saved.value())
                              : !headerKey(header[c]).isEmpty() && headerKey(header[c]) == headerKey(saved.value()))
                    out[f] = c;
        // The field stays unmatched, and the caller is told which header was expected if it passed
        // a list.
        if (out[f] < 0 && missing)
            *missing << QStringLiteral("%1（“%2”）").arg(fs[f].caption, saved.value());
    }
    return out;
}

QStringList profileNames(Connection &c, Target target)
{
    // The table is created by the first saveProfile(), so its absence just means that nothing has
    // been saved.
    if (!schema::tableExists(c, kProfileTable))
        return {};
    QStringList names;
    bool last = false;
    QSqlQuery q = c.run(QStringLiteral("select name, owner from import_profile where target = :t order by name"),
                        {{QStringLiteral("t"), tableOf(target)}});
    while (q.next()) {
        const QString name = q.value(0).toString();
        // There may be a kLastProfile row for each user: those of others are passed over, and the
        // user's own is noted and listed after the named ones.
        if (name != kLastProfile)
            names << name;
        else if (q.value(1).toString() == c.changeAuthor())
            last = true;
    }
    if (last)
        names << kLastProfile;
    return names;
}

// Gives nullopt when no such profile is stored. Settings that are missing or cannot be parsed fall
// back to defaults instead of failing, because JSON that does not parse yields an empty object.
std::optional<Profile> loadProfile(Connection &c, Target target, const QString &name)
{
    if (!schema::tableExists(c, kProfileTable))
        return std::nullopt;
    QSqlQuery q = c.run(QStringLiteral("select settings from import_profile where target = :t and name = :n and owner = :o"),
                        {{QStringLiteral("t"), tableOf(target)}, {QStringLiteral("n"), name}, {QStringLiteral("o"), ownerOf(c, name)}});
    if (!q.next())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    Profile p;
    p.name = name;
    // An unknown mode becomes an insert, which does not overwrite existing records.
    p.mode = modeByName(o.value(QLatin1String("mode")).toString()).value_or(Mode::Insert);
    p.key = o.value(QLatin1String("key")).toString();
    // Keeps a negative row number in the stored text from being used as an index; the delimiter
    // below is likewise cut to one character.
    p.headerRow = std::max(0, o.value(QLatin1String("headerRow")).toInt());
    p.encoding = o.value(QLatin1String("encoding")).toString();
    p.delimiter = o.value(QLatin1String("delimiter")).toString().left(1);
    p.skipRefused = o.value(QLatin1String("skipRefused")).toBool();
    const QJsonObject headers = o.value(QLatin1String("columns")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.value().isString())
            p.headers.insert(it.key(), it.value().toString());
    return p;
}

// Saves under the trimmed name and replaces a profile of the same name, target and owner. The name
// is checked before the database is touched.
void saveProfile(Connection &c, Target target, const Profile &profile)
{
    const QString name = trimBlanks(profile.name);
    if (name.isEmpty())
        throw DbError(QStringLiteral("请给要保存的匹配方案起个名字"));
    // Counted in code points, so a character outside the basic plane is 1 and not 2.
    if (name.toUcs4().size() > 50)
        throw DbError(QStringLiteral("方案的名字最多 50 个字符"));
    if (forbiddenCharacterAt(name) >= 0)
        throw DbError(QStringLiteral("方案的名字中有不能保存的控制字符"));
    QJsonObject headers;
    for (auto it = profile.headers.cbegin(); it != profile.headers.cend(); ++it)
        headers.insert(it.key(), it.value());
    const QJsonObject o{{QStringLiteral("mode"), modeName(profile.mode)},
                        {QStringLiteral("key"), profile.key},
                        {QStringLiteral("headerRow"), profile.headerRow},
                        {QStringLiteral("encoding"), profile.encoding},
                        {QStringLiteral("delimiter"), profile.delimiter},
                        {QStringLiteral("skipRefused"), profile.skipRefused},
                        {QStringLiteral("columns"), headers}};
    if (!schema::tableExists(c, kProfileTable))
        schema::addTable(c, kProfileTable);
    // The same three values select the old row and go into the new one, which is what makes a
    // second save replace the first.
    const SqlParams key{{QStringLiteral("t"), tableOf(target)}, {QStringLiteral("n"), name}, {QStringLiteral("o"), ownerOf(c, name)}};
    SqlParams all = key;
    all.append({QStringLiteral("s"), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))});
    all.append({QStringLiteral("b"), c.changeAuthor()});
    // Deleting and inserting stand or fall together: if the insert fails, the earlier profile is
    // still there.
    changelog::atomically(c, [&] {
        c.run(QStringLiteral("delete from import_profile where target = :t and name = :n and owner = :o"), key);
        c.run(QStringLiteral("insert into import_profile (target, name, owner, settings, saved_by) values (:t, :n, :o, :s, :b)"), all);
    });
}

// Removing a name that is not stored changes nothing and is no error. For kLastProfile only the
// current user's own row is deleted.
void removeProfile(Connection &c, Target target, const QString &name)
{
    if (!schema::tableExists(c, kProfileTable))
        return;
    c.run(QStringLiteral("delete from import_profile where target = :t and name = :n and owner = :o"),
          {{QStringLiteral("t"), tableOf(target)}, {QStringLiteral("n"), name}, {QStringLiteral("o"), ownerOf(c, name)}});
}

} // namespace importer
