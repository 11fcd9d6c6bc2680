#include "importer.h"
#include "data/connection.h"
#include "changelog.h"
#include "columnwidths.h"
#include "connection.h"
#include "dberror.h"
#include "idnumber.h"
#include "permissions.h"
#include "safefile.h"
#include "schema.h"
#include "school.h"
#include "text.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringEncoder>

namespace importer {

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

const QVector<Field> &fields(Target target)
{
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
        {QStringLiteral("身份证号"), QStringLiteral("身份证号"), list({"身份证", "证件号码", "身份证号码"}), false, false, false,
         {}, {}, false, true},
        {QStringLiteral("报名日期"), QStringLiteral("报名日期"), list({"报名时间"}), false, false, true, {}, {}, false, true},
    };
    static const QVector<Field> coaches{
        {QStringLiteral("名称"), QStringLiteral("名称"), list({"姓名", "教练", "教练姓名", "教练员"}), true, true, false, {}, {}},
        {QStringLiteral("电话"), QStringLiteral("电话"), list({"联系电话", "手机", "手机号", "手机号码", "电话号码"}), false, false, false, {}, {}},
        {QStringLiteral("性别"), QStringLiteral("性别"), {}, false, false, false, {}, {}},
    };
    static const QVector<Field> vehicles{
        {QStringLiteral("nj"), QStringLiteral("牌照"), list({"车牌", "车牌号", "车牌号码", "号牌", "nj"}), true, true, false, {}, {}},
        {QStringLiteral("bj"), QStringLiteral("车型"), list({"车辆类型", "类型", "bj"}), false, false, false, {}, {}},
        {QStringLiteral("yx"), QStringLiteral("部门"), list({"所属部门", "部门名称", "yx"}), false, false, false,
         QStringLiteral("部门"), QStringLiteral("名称")},
        {QStringLiteral("zy"), QStringLiteral("教练"), list({"教练姓名", "教练员", "zy"}), false, false, false,
         QStringLiteral("教练"), QStringLiteral("名称")},
    };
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
        if (at > 0)
            h.truncate(at);
    }
    h.remove(QLatin1Char('*'));
    h.remove(QLatin1Char(' '));
    h.remove(QChar(0x3000));
    return h.toLower();
}

} // namespace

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

QString Report::summary() const
{
    QString s = QStringLiteral("新增 %1 行，更新 %2 行，未变 %3 行，拒绝 %4 行").arg(inserted).arg(updated).arg(unchanged).arg(refused);
    if (!written)
        s += QStringLiteral("（未写入数据库）");
    return s;
}

namespace {

QStringList readColumn(Connection &c, const QString &sql, const SqlParams &params)
{
    QStringList out;
    QSqlQuery q = c.run(sql, params);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The whole row that holds `key`, as the change log keeps rows.
changelog::Values rowValues(Connection &c, const QString &table, const QString &keyColumn, const QString &key)
{
    QSqlQuery q = c.run(QStringLiteral("select * from %1 where %2 = :k").arg(c.quoteIdentifier(table), c.quoteIdentifier(keyColumn)),
                        {{QStringLiteral("k"), key}});
    return q.next() ? changelog::valuesOf(q) : changelog::Values();
}

} // namespace

Report run(Connection &c, const importfile::Grid &grid, const Options &options)
{
    const QVector<Field> &fs = fields(options.target);
    const QString table = tableOf(options.target);
    // The right to import, and to write what the import writes.
    permissions::require(c, permissions::Area::Import, permissions::Right::Add);
    if (options.mode != Mode::Update)
        permissions::requireWrite(c, table, permissions::Right::Add);
    if (options.mode != Mode::Insert)
        permissions::requireWrite(c, table, permissions::Right::Edit);
    const QStringList header = grid.rows.value(options.headerRow);
    const QVector<int> columns = options.columns.isEmpty() ? matchColumns(options.target, header) : options.columns;
    if (columns.size() != fs.size())
        throw DbError(QStringLiteral("列的对应关系不完整"));

    int keyField = -1;
    for (int f = 0; f < fs.size(); ++f)
        if (options.key.isEmpty() ? fs[f].key : (fs[f].column == options.key || fs[f].caption == options.key)) {
            keyField = f;
            break;
        }
    if (keyField < 0)
        throw DbError(QStringLiteral("“%1”不能作为%2的关键字").arg(options.key, table));
    if (columns[keyField] < 0)
        throw DbError(QStringLiteral("文件中没有“%1”列：无法%2").arg(fs[keyField].caption,
                                                                   options.mode == Mode::Insert ? QStringLiteral("检查重复")
                                                                                                : QStringLiteral("找到要更新的记录")));
    for (int f = 0; f < fs.size(); ++f)
        if (fs[f].required && columns[f] < 0 && options.mode != Mode::Update)
            throw DbError(QStringLiteral("文件中没有必需的“%1”列").arg(fs[f].caption));

    const auto q = [&](const QString &name) { return c.quoteIdentifier(name); };
    const QString keyColumn = fs[keyField].column;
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
    const QDate today = QDate::currentDate();

    // The registers' names, read once: name -> how many rows hold it.
    QHash<QString, QHash<QString, int>> registers;
    for (const Field &f : fs) {
        if (f.lookupTable.isEmpty() || registers.contains(f.lookupTable + QLatin1Char('.') + f.lookupColumn))
            continue;
        QHash<QString, int> names;
        for (const QString &n : readColumn(c, QStringLiteral("select %1 from %2").arg(q(f.lookupColumn), q(f.lookupTable)), {}))
            ++names[trimBlanks(n)];
        registers.insert(f.lookupTable + QLatin1Char('.') + f.lookupColumn, names);
    }

    Report report;
    QHash<QString, int> seenKeys; // key -> the line that had it first
    QStringList selectColumns;
    for (int f = 0; f < fs.size(); ++f)
        if (columns[f] >= 0 && !fs[f].details)
            selectColumns << q(fs[f].column);

    // The rows written go into the change log (when it is kept) in the same transaction.
    const bool logging = changelog::active(c);
    QVector<changelog::Change> changes;

    c.beginTransaction();
    try {
        for (int r = options.headerRow + 1; r < grid.rows.size(); ++r) {
            const QStringList &cells = grid.rows[r];
            RowResult result;
            result.row = r;
            result.line = grid.lines.value(r);
            QVector<QString> values(fs.size());
            for (int f = 0; f < fs.size(); ++f) {
                if (columns[f] < 0)
                    continue;
                const Field &field = fs[f];
                QString v = trimBlanks(cells.value(columns[f]));
                const auto refuse = [&](const QString &why) { result.reasons << field.caption + QStringLiteral("：") + why; };
                const qsizetype bad = forbiddenCharacterAt(v);
                if (bad >= 0) {
                    refuse(QStringLiteral("第 %1 个字符是不能保存的控制字符").arg(characterNumber(v, bad)));
                    continue;
                }
                if (field.required && v.isEmpty()) {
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
                    v = d.toString(Qt::ISODate);
                }
                const int width = schema::columnWidth(c.dialect(), field.details ? details : table, field.column);
                const qsizetype length = v.toUcs4().size();
                if (width > 0 && length > width) {
                    refuse(QStringLiteral("有 %1 个字符，最多 %2 个").arg(length).arg(width));
                    continue;
                }
                if (!field.lookupTable.isEmpty() && !v.isEmpty()) {
                    const int n = registers.value(field.lookupTable + QLatin1Char('.') + field.lookupColumn).value(v);
                    if (n == 0)
                        refuse(QStringLiteral("“%1”不在%2中").arg(v, field.lookupTable));
                    else if (n > 1)
                        refuse(QStringLiteral("%1中有 %2 条“%3”，无法确定是哪一条").arg(field.lookupTable).arg(n).arg(v));
                    if (n != 1)
                        continue;
                }
                values[f] = v;
            }
            const QString key = values[keyField];
            if (result.reasons.isEmpty() && !key.isEmpty()) {
                const auto seen = seenKeys.constFind(key);
                if (seen != seenKeys.cend())
                    result.reasons << fs[keyField].caption + QStringLiteral("：“%1”与第 %2 行重复").arg(key).arg(seen.value());
                else
                    seenKeys.insert(key, result.line);
            }
            if (result.reasons.isEmpty()) {
                QList<QStringList> existing;
                {
                    QSqlQuery found = c.run(QStringLiteral("select %1 from %2 where %3 = :k")
                                                .arg(selectColumns.join(QLatin1Char(',')), q(table), q(keyColumn)),
                                            {{QStringLiteral("k"), key}});
                    while (found.next()) {
                        QStringList row;
                        for (int i = 0; i < selectColumns.size(); ++i)
                            row << found.value(i).toString();
                        existing << row;
                    }
                }
                const auto insertRow = [&] {
                    QStringList names, marks;
                    SqlParams params;
                    for (int f = 0; f < fs.size(); ++f) {
                        if (columns[f] < 0 || fs[f].details)
                            continue;
                        names << q(fs[f].column);
                        marks << QStringLiteral(":p%1").arg(f);
                        params.append({QStringLiteral("p%1").arg(f), values[f]});
                    }
                    c.run(QStringLiteral("insert into %1(%2) values(%3)")
                              .arg(q(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                          params);
                    result.outcome = Outcome::Inserted;
                    if (logging)
                        changes.append({table, changelog::kInsert, std::nullopt, rowValues(c, table, keyColumn, key)});
                };
                const auto updateRow = [&](const QStringList &stored) {
                    QStringList sets;
                    SqlParams params{{QStringLiteral("k"), key}};
                    bool same = true;
                    int i = 0;
                    for (int f = 0; f < fs.size(); ++f) {
                        if (columns[f] < 0 || fs[f].details)
                            continue;
                        if (stored.at(i++) != values[f])
                            same = false;
                        if (f == keyField)
                            continue;
                        sets << QStringLiteral("%1 = :p%2").arg(q(fs[f].column)).arg(f);
                        params.append({QStringLiteral("p%1").arg(f), values[f]});
                    }
                    if (same) {
                        result.outcome = Outcome::Unchanged;
                        return;
                    }
                    const changelog::Values before = logging ? rowValues(c, table, keyColumn, key) : changelog::Values();
                    c.run(QStringLiteral("update %1 set %2 where %3 = :k").arg(q(table), sets.join(QLatin1Char(',')), q(keyColumn)),
                          params);
                    result.outcome = Outcome::Updated;
                    if (logging)
                        changes.append({table, changelog::kUpdate, before, rowValues(c, table, keyColumn, key)});
                };
                // The details are texts, never NULL, as the trainee window stores them.
                const auto writeDetails = [&](const QString &number, bool update, const school::Details &now) {
                    const auto text = [](const QString &v) { return v.isNull() ? QStringLiteral("") : v; };
                    const SqlParams params{{QStringLiteral("xh"), number},
                                           {QStringLiteral("id"), text(now.idNumber)},
                                           {QStringLiteral("en"), text(now.enrolled)},
                                           {QStringLiteral("ph"), text(now.phone)},
                                           {QStringLiteral("bi"), text(now.birth)}};
                    const QString columnsSql = QStringLiteral("%1, %2, %3, %4")
                                                   .arg(q(QStringLiteral("身份证号")), q(QStringLiteral("报名日期")),
                                                        q(QStringLiteral("电话")), q(QStringLiteral("出生年月")));
                    if (update) {
                        const changelog::Values before = logging ? rowValues(c, details, QStringLiteral("xh"), number) : changelog::Values();
                        c.run(QStringLiteral("update %1 set %2 = :id, %3 = :en, %4 = :ph, %5 = :bi where xh = :xh")
                                  .arg(q(details), q(QStringLiteral("身份证号")), q(QStringLiteral("报名日期")),
                                       q(QStringLiteral("电话")), q(QStringLiteral("出生年月"))),
                              params);
                        if (logging)
                            changes.append({details, changelog::kUpdate, before, rowValues(c, details, QStringLiteral("xh"), number)});
                    } else {
                        c.run(QStringLiteral("insert into %1(xh, %2) values(:xh, :id, :en, :ph, :bi)").arg(q(details), columnsSql), params);
                        if (logging)
                            changes.append({details, changelog::kInsert, std::nullopt, rowValues(c, details, QStringLiteral("xh"), number)});
                    }
                };
                const QString keyText = fs[keyField].caption + QStringLiteral("：");
                if (existing.size() > 1) {
                    result.reasons << keyText + QStringLiteral("数据库中有 %1 条“%2”，无法确定更新哪一条").arg(existing.size()).arg(key);
                } else if (existing.isEmpty() && options.mode == Mode::Update) {
                    result.reasons << keyText + QStringLiteral("数据库中没有“%1”，只更新时不新增").arg(key);
                } else if (!existing.isEmpty() && options.mode == Mode::Insert) {
                    result.reasons << keyText + QStringLiteral("“%1”已存在").arg(key);
                } else {
                    school::Details asRead, stored;
                    bool detailsStored = false;
                    if (withDetails) {
                        // What the file does not carry stays as stored; the checks are the trainee
                        // window's, over the details as they will be.
                        QSqlQuery d = c.run(QStringLiteral("select %1, %2, %3, %4 from %5 where xh = :k")
                                                .arg(q(QStringLiteral("身份证号")), q(QStringLiteral("报名日期")),
                                                     q(QStringLiteral("电话")), q(QStringLiteral("出生年月")), q(details)),
                                            {{QStringLiteral("k"), key}});
                        if (d.next()) {
                            detailsStored = true;
                            asRead = {d.value(0).toString(), d.value(1).toString(), d.value(2).toString(), d.value(3).toString()};
                        }
                        d.finish();
                        school::Details typed = asRead;
                        const auto take = [&](const char *column, QString &into) {
                            const int f = fieldOf(column);
                            if (f >= 0)
                                into = values[f];
                            return f >= 0;
                        };
                        const bool idGiven = take("身份证号", typed.idNumber);
                        take("报名日期", typed.enrolled);
                        take("电话", typed.phone);
                        // A new number brings its own birth date unless the file gives one.
                        if (!take("出生年月", typed.birth) && idGiven && !typed.idNumber.isEmpty())
                            typed.birth.clear();
                        QString sex;
                        if (const int f = fieldOf("xb"); f >= 0) {
                            sex = values[f];
                        } else if (!existing.isEmpty()) {
                            QSqlQuery x = c.run(QStringLiteral("select xb from %1 where xh = :k").arg(q(table)), {{QStringLiteral("k"), key}});
                            if (x.next())
                                sex = x.value(0).toString();
                            x.finish();
                        }
                        if (sex.isEmpty() && !typed.idNumber.isEmpty()) {
                            // No sex recorded: the number's own stands, nothing to compare it with.
                            idnumber::Holder holder;
                            if (idnumber::check(typed.idNumber, today, &holder).isEmpty())
                                sex = holder.male ? QStringLiteral("男") : QStringLiteral("女");
                        }
                        const school::Refusal refusal = school::checkDetails(typed, sex, today, &stored);
                        if (refusal)
                            result.reasons << refusal.field + refusal.text;
                    }
                    if (result.reasons.isEmpty()) {
                        if (existing.isEmpty())
                            insertRow();
                        else
                            updateRow(existing.first());
                        if (withDetails && !(detailsStored ? stored == asRead : stored.isEmpty())) {
                            writeDetails(key, detailsStored, stored);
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
            report.rows.append(result);
            if (options.progress && !options.progress(r - options.headerRow, int(grid.rows.size()) - options.headerRow - 1))
                throw ReadCancelled();
        }
        if (!changes.isEmpty())
            changelog::write(c, changes);
        if (options.dryRun || (report.refused > 0 && !options.skipRefused)) {
            c.rollback();
        } else {
            c.commit();
            report.written = true;
        }
    } catch (...) {
        c.rollback();
        throw;
    }
    return report;
}

void writeRefused(const QString &path, const importfile::Grid &grid, const Options &options, const Report &report)
{
    QStringList lines;
    const auto line = [](QStringList cells) {
        for (QString &cell : cells)
            cell = importfile::csvField(cell);
        return cells.join(QLatin1Char(','));
    };
    QStringList header = grid.rows.value(options.headerRow);
    int width = int(header.size());
    for (const RowResult &r : report.rows)
        if (r.outcome == Outcome::Refused)
            width = std::max(width, int(grid.rows.value(r.row).size()));
    while (header.size() < width)
        header << QString();
    lines << line(header << QStringLiteral("原因"));
    for (const RowResult &r : report.rows) {
        if (r.outcome != Outcome::Refused)
            continue;
        QStringList cells = grid.rows.value(r.row);
        while (cells.size() < width)
            cells << QString();
        lines << line(cells << r.reasons.join(QStringLiteral("；")));
    }
    QSaveFile f(path);
    QString error;
    if (!f.open(QIODevice::WriteOnly)
        || !safefile::writeAll(f, QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), &error)
        || !f.commit()) {
        f.cancelWriting();
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path),
                                                             error.isEmpty() ? f.errorString() : error));
    }
}

} // namespace importer
