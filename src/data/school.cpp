// The school's records in the database: tables, settings, reads, the checks before a write, the
// reminder board and the charts' figures.
#include "data/school.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/dayclose.h"
#include "data/feerules.h"
#include "data/fees.h"
#include "data/instalments.h"
#include "data/like.h"
#include "data/permissions.h"
#include "data/schema.h"
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace school {

namespace {
// Turns a UTF-8 literal into a QString; the names kept as const char * in kSettings, in namedBy
// and in the date list of checkVehicleDue pass through it.
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// How far ahead an exam may be booked: a date further off is a typing error.
constexpr int kExamYearsAhead = 2;

// The first `n` characters of a text column, in the dialect's words.
QString leftOf(const Connection &c, const QString &column, int n)
{
    return SqlDialect::of(&c).leftOf(column, n);
}

// "select ... " limited to its first n rows.
QString firstRows(const Connection &c, int n, const QString &columns, const QString &rest)
{
    return SqlDialect::of(&c).firstRows(n, columns, rest);
}

// Reads the first column of the first row as an int, and gives 0 when the query returns no row.
// The checks below use it both as a number and as a plain "is there one" test.
int count(Connection &c, const QString &sql, const SqlParams &params)
{
    QSqlQuery q = conn::run(c, sql, params);
    return q.next() ? q.value(0).toInt() : 0;
}

// Ties the name of a row in 教学设置 to the field of Settings it fills, through a pointer to member,
// so that readSettings is one loop over this table. A new setting needs its line here to be read
// and its line in settingRanges() to be accepted by checkSetting.
const struct {
    const char *name;
    int Settings::*member;
} kSettings[] = {
    {"最多预约次数", &Settings::maxBookings},  {"补考间隔天数", &Settings::retakeWaitDays},
    {"学习证明有效年数", &Settings::permitYears}, {"每日最多学时", &Settings::maxHoursPerDay},
    {"提醒天数", &Settings::reminderDays},
};
} // namespace

// The order counts: upgrade() walks this list from front to back and adds what is lacking, so the
// fees tables come before the standing tables, whose contents are worked out from the ledger as
// soon as they are added.
QStringList tableNames()
{
    return QStringList{text("教学设置"), text("学时要求"), text("考试记录"), text("学时记录"), text("车辆年检保险"),
                       text(kDetailsTable)}
           + fees::tableNames() + feerules::tableNames() + dayclose::tableNames() + fees::standingTables()
           + permissions::tableNames();
}

// Asks the catalogue for one table after another and throws at the first that is missing, so the
// message names one table even when several are lacking.
void requireTables(Connection &c)
{
    for (const QString &table : tableNames())
        if (!schema::tableExists(c, table))
            throw DbError(QStringLiteral("数据库中还没有教学管理的表（%1），请先运行 jiaxiao-setup upgrade").arg(table));
}

// Adds what the database lacks in a fixed order: for each table the table itself or its missing
// indexes, then the triggers once all tables are there. The steps returned list every table and
// every trigger of the script, with a flag telling whether this run added it; an index is listed
// only when it was added.
QVector<UpgradeStep> upgrade(Connection &c)
{
    // Checked before anything is changed: xh must be unique in the trainees' table, either as its
    // primary key on its own or through the index uq_trainee_number. A primary key of two columns
    // that includes xh does not count, since xh could then repeat.
    const QString trainees = text("受训人员信息");
    const QStringList pk = conn::primaryKey(c, trainees);
    const bool keyed = (pk.size() == 1 && pk.first().compare(QLatin1String("xh"), Qt::CaseInsensitive) == 0)
                       || schema::indexExists(c, trainees, QStringLiteral("uq_trainee_number"));
    if (!keyed)
        throw DbError(QStringLiteral("受训人员信息.xh is no unique key of this database yet: run \"jiaxiao-setup keys\" "
                                     "first, then \"jiaxiao-setup upgrade\" again"));
    QVector<UpgradeStep> steps;
    const QString tablesScript = schema::scriptText(SqlDialect::of(&c));
    // Captures the index name from a "CREATE INDEX name ON" or "CREATE UNIQUE INDEX name ON"
    // statement. Without the multiline option ^ matches only at the start of the statement, so the
    // CREATE TABLE statement that tableStatements() also returns does not match and is passed
    // over.
    static const QRegularExpression indexName(QStringLiteral(R"(^CREATE\s+(?:UNIQUE\s+)?INDEX\s+(\S+)\s+ON\s)"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString &table : tableNames()) {
        // Looked up before the table is added and kept, because the steps further down depend on
        // whether the table was there when this run came to it. Rebuilding the standing and
        // adopting the users belong to the run that creates their table: adopting again later
        // would give full rights to users who came after the roles.
        const bool present = schema::tableExists(c, table);
        if (!present) {
            schema::addTable(c, table);
        } else {
            // An index the script added to a table made before it (the ledger's by time).
            for (const QString &statement : schema::tableStatements(tablesScript, table)) {
                const auto m = indexName.match(statement);
                if (m.hasMatch() && !schema::indexExists(c, table, m.captured(1))) {
                    conn::run(c, statement);
                    steps.append({QStringLiteral("index ") + m.captured(1), true});
                }
            }
        }
        steps.append({table, !present});
        // A ledger written before the trainees' standing was kept: the standing from all its lines.
        if (!present && fees::standingTables().contains(table))
            fees::restateAll(c);
        // The roles came after the users: whoever could log in before may do everything until
        // an administrator assigns roles.
        if (!present && table == permissions::kUserRoles)
            steps.last().administrators = permissions::adoptExistingUsers(c);
    }
    // The triggers that keep the coaches and plates the records name in their registers.
    QFile script(schema::scriptPath(dialectOf(conn::settings(c))));
    if (!script.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取数据库脚本 %1：%2").arg(script.fileName(), script.errorString()));
    // The names come from the script, not from what was added, so that triggers already in place
    // are reported too, with their flag false.
    const QStringList triggers = schema::triggerNames(QString::fromUtf8(script.readAll()));
    const QStringList added = schema::addTriggers(c);
    for (const QString &trigger : triggers)
        steps.append({QStringLiteral("trigger ") + trigger, added.contains(trigger)});
    return steps;
}

// Starts from the defaults of Settings and replaces a field only when its row holds a whole number
// of 0 or more. A missing row, an empty value, "abc" or "-1" leaves the default standing. The
// ranges of settingRanges() are not applied here but when a value is checked by checkSetting.
Settings readSettings(Connection &c)
{
    Settings s;
    QSqlQuery q = conn::run(c, QStringLiteral("select 名称, 值 from 教学设置"));
    QHash<QString, QString> values;
    // Gathered by name first, so the order of the rows does not matter and rows with names unknown
    // to kSettings are ignored. If a name came twice, the row read last would count.
    while (q.next())
        values.insert(q.value(0).toString(), q.value(1).toString().trimmed());
    for (const auto &setting : kSettings) {
        bool ok = false;
        const int v = values.value(text(setting.name)).toInt(&ok);
        if (ok && v >= 0)
            s.*setting.member = v;
    }
    return s;
}

// An exact look-up by number; no match gives nullopt, which checkExam and checkSession turn into a
// refusal on 学号. The order of the columns must stay that of the fields of Trainee, as the result
// is built by position.
std::optional<Trainee> findTrainee(Connection &c, const QString &number)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select xh, xm, zy from 受训人员信息 where xh = :x"), {{QStringLiteral("x"), number}});
    if (!q.next())
        return std::nullopt;
    return Trainee{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

QVector<Trainee> searchTrainees(Connection &c, const QString &typed, int limit)
{
    QVector<Trainee> found;
    // Nothing typed finds nobody: the pattern would otherwise become "%%" and match every trainee.
    if (typed.isEmpty())
        return found;
    // The typed text may stand anywhere in the number or the name. It goes through likePattern for
    // the dialect in use, and the matching escape clause has to follow both "like" terms below;
    // .arg() fills both places of %1 with it.
    const QString pattern = QLatin1Char('%') + likePattern(typed, dialectOf(conn::settings(c))) + QLatin1Char('%');
    const QString sql = firstRows(c, limit, QStringLiteral("xh, xm, zy"),
                                  QStringLiteral("from 受训人员信息 where xh like :p%1 or xm like :p%1 order by xh")
                                      .arg(likeEscapeClause()));
    QSqlQuery q = conn::run(c, sql, {{QStringLiteral("p"), pattern}});
    while (q.next())
        found.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return found;
}

// Reads all attempts of one trainee in no particular order. A row whose date or result cannot be
// parsed is left out; a row with an unknown subject is kept, with the subject parseSubject gives
// it, which is 0.
QVector<Attempt> readAttempts(Connection &c, const QString &number)
{
    QVector<Attempt> attempts;
    QSqlQuery q = conn::run(c, QStringLiteral("select jx_rowid, 科目, 考试日期, 结果 from 考试记录 where 学号 = :x"),
                        {{QStringLiteral("x"), number}});
    while (q.next()) {
        const auto date = parseDate(q.value(2).toString());
        const auto result = parseResult(q.value(3).toString());
        if (date && result)
            attempts.append({q.value(0).toLongLong(), parseSubject(q.value(1).toString()), *date, *result});
    }
    return attempts;
}

// As readAttempts, for training sessions: a row is kept only when its date, start and end can all
// be read. An unknown stage does not drop the row. The end is parsed with the extra argument true,
// as checkSession does, so that both read an end time by the same rule.
QVector<Session> readSessions(Connection &c, const QString &number)
{
    QVector<Session> sessions;
    QSqlQuery q = conn::run(c, QStringLiteral("select jx_rowid, 日期, 开始, 结束, 阶段 from 学时记录 where 学号 = :x"),
                        {{QStringLiteral("x"), number}});
    while (q.next()) {
        const auto date = parseDate(q.value(1).toString());
        const auto start = parseTime(q.value(2).toString());
        const auto end = parseTime(q.value(3).toString(), true);
        if (date && start && end)
            sessions.append({q.value(0).toLongLong(), *date, *start, *end, parseStage(q.value(4).toString())});
    }
    return sessions;
}

// Indexed by stage number, 1 to 4; place 0 stays unused. A stage for which the grade has no row
// keeps -1, which sets "no requirement recorded" apart from a recorded requirement of 0 hours.
// Rows with an unknown stage are skipped, since they would land in place 0.
std::array<int, 5> requiredHours(Connection &c, const QString &grade)
{
    std::array<int, 5> hours{-1, -1, -1, -1, -1};
    QSqlQuery q = conn::run(c, QStringLiteral("select 阶段, 学时 from 学时要求 where 等级 = :g"), {{QStringLiteral("g"), grade}});
    while (q.next()) {
        const int stage = parseStage(q.value(0).toString());
        if (stage)
            hours[size_t(stage)] = q.value(1).toInt();
    }
    return hours;
}

// Checks the fields one by one and returns at the first that fails, then builds the trainee's
// attempts before and after the write and leaves the verdict on the rules to checkChange. An empty
// Refusal means the row may be written. Each later step relies on the earlier ones: the date and
// result are dereferenced only after their own check.
Refusal checkExam(Connection &c, const ExamRow &row, const Settings &settings, const QDate &today)
{
    const std::optional<Trainee> trainee = findTrainee(c, row.number);
    if (!trainee)
        return {QStringLiteral("学号"), row.number.isEmpty() ? QStringLiteral("不能为空")
                                                               : QStringLiteral("：没有学号为 %1 的学员").arg(row.number)};
    const int subject = parseSubject(row.subject);
    if (!subject)
        return {QStringLiteral("科目"), QStringLiteral("应为科目一、科目二、科目三或科目四")};
    if (row.date.isEmpty())
        return {QStringLiteral("考试日期"), QStringLiteral("不能为空")};
    const std::optional<QDate> date = parseDate(row.date);
    if (!date)
        return {QStringLiteral("考试日期"),
                QStringLiteral("：%1 不是存在的日期，请按 yyyy-MM-dd 填写（如 2024-05-08）").arg(row.date)};
    const std::optional<Result> result = parseResult(row.result);
    if (!result)
        return {QStringLiteral("结果"), QStringLiteral("应为待考、合格、不合格或缺考")};
    // An exam dated today may have any result; from tomorrow on only a booking is possible.
    if (*result != Result::Booked && *date > today)
        return {QStringLiteral("结果"), QStringLiteral("：%1 的考试还没有举行，结果只能是待考").arg(row.date)};
    // The limit itself is still allowed: with today 2024-05-10, an exam on 2026-05-10 passes and
    // one on 2026-05-11 is refused.
    const QDate latest = today.addYears(kExamYearsAhead);
    if (*date > latest)
        return {QStringLiteral("考试日期"), QStringLiteral("：%1 太远了，考试日期最晚可以填 %2（%3 年之内）")
                                              .arg(row.date, dateText(latest))
                                              .arg(kExamYearsAhead)};

    // The trainee's attempts as they are and as they would be with the row written: a correction
    // of an earlier attempt is judged with the attempts after it, not as a new booking.
    const QVector<Attempt> before = readAttempts(c, row.number);
    QVector<Attempt> after = before;
    // The written attempt needs an id that tells it from the others. A correction keeps its own; a
    // new row takes one above the highest read, so attempts 4 and 9 give 10, and a trainee without
    // attempts gives 1. This id serves only the comparison in memory and is not stored from here.
    qint64 key = row.editing;
    if (!key)
        for (const Attempt &a : before)
            key = std::max(key, a.id + 1);
    const Attempt written{key ? key : 1, subject, *date, *result};
    // A correction takes the place of the old version. When no attempt read has that id, as for a
    // new row or a row that readAttempts left out as unreadable, the written one is appended.
    const auto at = std::find_if(after.begin(), after.end(), [&](const Attempt &a) { return a.id == written.id; });
    if (at != after.end())
        *at = written;
    else
        after.append(written);
    // Hours done: sessions up to today (a session dated later was not done yet).
    QVector<Session> sessions = readSessions(c, row.number);
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [&](const Session &s) { return s.date > today; }),
                   sessions.end());
    return checkChange(before, after, written.id, sessions, requiredHours(c, trainee->grade), settings);
}

// Checks the fields in order and then looks for sessions that overlap, returning at the first
// refusal. An empty Refusal means the session may be written. The length in minutes goes to the
// caller only in that case: after a refusal *minutes is untouched, and the pointer may be null.
Refusal checkSession(Connection &c, const SessionRow &row, const Settings &settings, const QDate &today, int *minutes)
{
    if (!findTrainee(c, row.number))
        return {QStringLiteral("学号"), row.number.isEmpty() ? QStringLiteral("不能为空")
                                                               : QStringLiteral("：没有学号为 %1 的学员").arg(row.number)};
    if (row.coach.isEmpty())
        return {QStringLiteral("教练"), QStringLiteral("不能为空")};
    if (!count(c, QStringLiteral("select count(*) from 教练 where 名称 = :c"), {{QStringLiteral("c"), row.coach}}))
        return {QStringLiteral("教练"), QStringLiteral("：教练信息中没有“%1”").arg(row.coach)};
    // The plate is optional, so it is looked up only when one is given; the overlap query and its
    // messages below make the same distinction.
    if (!row.plate.isEmpty()
        && !count(c, QStringLiteral("select count(*) from 车辆 where nj = :p"), {{QStringLiteral("p"), row.plate}}))
        return {QStringLiteral("车牌"), QStringLiteral("：车辆信息中没有牌照“%1”").arg(row.plate)};
    if (row.date.isEmpty())
        return {QStringLiteral("日期"), QStringLiteral("不能为空")};
    const std::optional<QDate> date = parseDate(row.date);
    if (!date)
        return {QStringLiteral("日期"), QStringLiteral("：%1 不是存在的日期，请按 yyyy-MM-dd 填写（如 2024-05-08）").arg(row.date)};
    if (*date > today)
        return {QStringLiteral("日期"),
                QStringLiteral("：%1 还没有到，学时只能登记今天（%2）或以前上过的培训").arg(row.date, dateText(today))};
    const std::optional<int> start = parseTime(row.start);
    if (!start)
        return {QStringLiteral("开始"), QStringLiteral("：%1 不是存在的时间，请按 hh:mm 填写（如 08:30）").arg(row.start)};
    const std::optional<int> end = parseTime(row.end, true);
    if (!end)
        return {QStringLiteral("结束"), QStringLiteral("：%1 不是存在的时间，请按 hh:mm 填写（如 10:30）").arg(row.end)};
    if (*end <= *start)
        return {QStringLiteral("结束"), QStringLiteral("：%1 不在开始时间 %2 之后").arg(row.end, row.start)};
    // Hours to minutes, with a negative setting taken as 0. With 8 hours the cap is 480 minutes:
    // 08:00–16:00 passes, 08:00–16:30 is 510 minutes and is refused. The cap applies to this one
    // session; other sessions of the same day are not added up here.
    const int cap = std::max(0, settings.maxHoursPerDay) * 60;
    if (*end - *start > cap)
        return {QStringLiteral("结束"), QStringLiteral("：%1–%2 共 %3 分钟，一次培训最长为每日最多学时 %4 学时（%5 分钟）")
                                          .arg(row.start, row.end)
                                          .arg(*end - *start)
                                          .arg(settings.maxHoursPerDay)
                                          .arg(cap)};
    if (!parseStage(row.stage))
        return {QStringLiteral("阶段"), QStringLiteral("应为第一阶段、第二阶段、第三阶段或第四阶段")};

    // The times are texts hh:mm, which compare as the times do.
    SqlParams params{{QStringLiteral("d"), row.date},      {QStringLiteral("s"), timeText(*start)},
                     {QStringLiteral("e"), timeText(*end)}, {QStringLiteral("x"), row.number},
                     {QStringLiteral("c"), row.coach},      {QStringLiteral("id"), row.editing}};
    // A session clashes when it shares the trainee, the coach or the plate. The plate's condition
    // and its parameter are added together, because without a plate the statement has no :p to
    // bind.
    QString who = QStringLiteral("学号 = :x or 教练 = :c");
    if (!row.plate.isEmpty()) {
        who += QStringLiteral(" or 车牌 = :p");
        params.append({QStringLiteral("p"), row.plate});
    }
    // Two spans overlap when each starts before the other ends. Both comparisons are strict, so
    // sessions may follow on directly: 10:00–12:00 after 08:00–10:00 is allowed, while 09:30–11:00
    // clashes with it. The condition on jx_rowid leaves out the row being edited, which would
    // otherwise clash with itself.
    QSqlQuery q = conn::run(c, QStringLiteral("select 学号, 教练, 车牌, 开始, 结束 from 学时记录 where 日期 = :d and 开始 < :e "
                                       "and 结束 > :s and (%1) and jx_rowid <> :id order by 开始")
                            .arg(who),
                        params);
    while (q.next()) {
        // The message names the trainee first, then the coach, then the plate, when one row shares
        // more than one of them; rows come by start time, so the earliest clash is reported.
        const QString span = QStringLiteral("%1 %2–%3").arg(row.date, q.value(3).toString(), q.value(4).toString());
        if (q.value(0).toString() == row.number)
            return {QStringLiteral("学号"), QStringLiteral("：学员 %1 在 %2 已有学时记录，时间重叠").arg(row.number, span)};
        if (q.value(1).toString() == row.coach)
            return {QStringLiteral("教练"), QStringLiteral("：教练 %1 在 %2 已有学时记录，时间重叠").arg(row.coach, span)};
        if (!row.plate.isEmpty() && q.value(2).toString() == row.plate)
            return {QStringLiteral("车牌"), QStringLiteral("：车辆 %1 在 %2 已有学时记录，时间重叠").arg(row.plate, span)};
    }
    if (minutes)
        *minutes = *end - *start;
    return {};
}

// The plate must be in the vehicle register. Either date may be left empty, but one that is filled
// in must exist in the calendar; the first bad one is reported under its own field name.
Refusal checkVehicleDue(Connection &c, const QString &plate, const QString &inspection, const QString &insurance)
{
    if (plate.isEmpty())
        return {QStringLiteral("车牌"), QStringLiteral("不能为空")};
    if (!count(c, QStringLiteral("select count(*) from 车辆 where nj = :p"), {{QStringLiteral("p"), plate}}))
        return {QStringLiteral("车牌"), QStringLiteral("：车辆信息中没有牌照“%1”").arg(plate)};
    const std::pair<const char *, QString> dates[] = {{"年检到期", inspection}, {"保险到期", insurance}};
    for (const auto &[field, value] : dates)
        if (!value.isEmpty() && !parseDate(value))
            return {text(field), QStringLiteral("：%1 不是存在的日期，请按 yyyy-MM-dd 填写（如 2024-05-08）").arg(value)};
    return {};
}

namespace {
// "3 条学时记录、1 条年检保险记录": the records that name a coach or plate, those there are.
QString namedBy(const std::initializer_list<std::pair<int, const char *>> &records)
{
    // Kinds with a count of 0 are left out, and when all are 0 the result is empty, which
    // coachInUse and vehicleInUse take as "not in use".
    QStringList parts;
    for (const auto &[n, what] : records)
        if (n > 0)
            parts << QStringLiteral("%1 条%2").arg(n).arg(text(what));
    return parts.join(QStringLiteral("、"));
}
} // namespace

bool refusedInUse(const DbError &error)
{
    // The triggers' words, as the connection gives them (without the servers' wrapping).
    static const QRegularExpression refusal(QStringLiteral("^该(?:教练|车辆).*不能(?:删除|改名|改牌照)$"));
    // Matches whole messages such as "该教练“…”有 3 条学时记录，不能删除". coachInUse and vehicleInUse word
    // their refusals in the same shape, so a change of wording in one place has to be made in the
    // others as well. The pattern is anchored at both ends: text added before or after makes it
    // fail.
    return refusal.match(error.message()).hasMatch();
}

// Returns the reason why the coach cannot be deleted or renamed, or an empty string when nothing
// stands against it. The rename flag changes only the wording, not the check.
QString coachInUse(Connection &c, const QString &name, bool rename)
{
    if (!schema::tableExists(c, text("学时记录")))
        return {};
    const SqlParams n{{QStringLiteral("n"), name}};
    // With the name twice in the register, the records still find a coach of that name after one
    // of the two is deleted or renamed, so there is nothing to refuse.
    if (count(c, QStringLiteral("select count(*) from 教练 where 名称 = :n"), n) > 1)
        return {};
    const QString records = namedBy({{count(c, QStringLiteral("select count(*) from 学时记录 where 教练 = :n"), n), "学时记录"}});
    if (records.isEmpty())
        return {};
    return QStringLiteral("该教练“%1”有 %2，不能%3").arg(name, records, rename ? QStringLiteral("改名") : QStringLiteral("删除"));
}

// The same check as coachInUse, over two kinds of records: sessions and the inspection and
// insurance dates. An empty plate is named by no record that matters, and without both tables
// there is nothing to ask.
QString vehicleInUse(Connection &c, const QString &plate, bool rename)
{
    if (plate.isEmpty() || !schema::tableExists(c, text("学时记录")) || !schema::tableExists(c, text("车辆年检保险")))
        return {};
    const SqlParams p{{QStringLiteral("p"), plate}};
    if (count(c, QStringLiteral("select count(*) from 车辆 where nj = :p"), p) > 1)
        return {};
    const QString records = namedBy({{count(c, QStringLiteral("select count(*) from 学时记录 where 车牌 = :p"), p), "学时记录"},
                                     {count(c, QStringLiteral("select count(*) from 车辆年检保险 where 车牌 = :p"), p),
                                      "年检保险记录"}});
    if (records.isEmpty())
        return {};
    return QStringLiteral("该车辆“%1”有 %2，不能%3").arg(plate, records, rename ? QStringLiteral("改牌照") : QStringLiteral("删除"));
}

QString groupTitle(DueGroup group)
{
    // There is no default branch, so that a compiler can warn when a new group is added without a
    // title; the empty string after the switch serves only a value outside the enumeration.
    switch (group) {
    case DueGroup::PermitExpiring:
        return QStringLiteral("学习驾驶证明即将到期");
    case DueGroup::LastBooking:
        return QStringLiteral("仅剩一次预约机会");
    case DueGroup::RetakeAllowed:
        return QStringLiteral("已可补考");
    case DueGroup::Inspection:
        return QStringLiteral("车辆年检到期");
    case DueGroup::Insurance:
        return QStringLiteral("车辆保险到期");
    case DueGroup::Instalment:
        return QStringLiteral("分期应缴");
    }
    return {};
}

// Builds the statement and its parameters without running it; dueItems runs it and judges the
// rows. The selection may let too many trainees through but must not miss one, since a trainee it
// leaves out is never judged. A change to the rules in evaluate() or in dueItems may therefore
// need wider conditions here.
std::pair<QString, SqlParams> dueCandidates(const Settings &s, const QDate &today)
{
    const QDate until = today.addDays(s.reminderDays);
    // Candidates, found through the indexes, then judged by the rules over all of each candidate's
    // attempts: a 科目一 passed so long ago that its permit expires within the days ahead, unless
    // 科目二, 科目三 and 科目四 were all passed since; enough failures at 科目二 or 科目三 to leave
    // one booking, unless that subject was passed or booked after the last of them; a failure whose
    // wait ended within the days behind, unless the subject was taken again since. Each condition
    // keeps every trainee the rules could list. A failure of a round still open comes after its
    // 科目一, within the permit's years before today: older ones need not be counted. The passes and
    // bookings after a trainee's last failure are counted per trainee through the trainee's index
    // (put as "not exists", PostgreSQL hashed the whole table for it).
    const QDate passedFrom = today.addYears(-s.permitYears).addDays(-2);
    // Two days of slack on either side, because adding and subtracting years do not undo each
    // other around 29 February. With today 2024-05-10, 30 reminder days and a permit of 3 years,
    // the end of the window is 2024-06-09, and passes from 2021-05-08 to 2021-06-11 are
    // candidates.
    const QDate passedTo = until.addYears(-s.permitYears).addDays(2);
    // The failures whose wait ended within the reminder days behind. With a wait of 10 days, 30
    // reminder days and today 2024-05-10, they run from 2024-03-31 to 2024-04-30.
    const QDate failedFrom = today.addDays(-s.retakeWaitDays - s.reminderDays);
    const QDate failedTo = today.addDays(-s.retakeWaitDays);
    // The look-ups per candidate go through the trainee's index: their subject and result are
    // compared through coalesce(), which no index serves, so that no planner takes the index on
    // subject and result for them and scans every pass of a subject for each candidate (SQLite
    // did, some 3 s).
    const QString passedSince = QStringLiteral("exists (select 1 from 考试记录 b where b.学号 = f.学号 "
                                               "and b.考试日期 >= f.考试日期 and coalesce(b.科目, '') = %1 "
                                               "and coalesce(b.结果, '') = :pass)");
    // One group per subject: PostgreSQL then hashes it rather than sorting every failure.
    const QString lastBookingLeft = QStringLiteral(
        "select g.学号 from (select 学号, max(考试日期) as lastfail from 考试记录 "
        "where 科目 = %1 and 结果 in (:fail, :absent) and 考试日期 >= :pf group by 学号 having count(*) >= :n) g "
        "where (select count(*) from 考试记录 b where b.学号 = g.学号 and b.考试日期 > g.lastfail "
        "and coalesce(b.科目, '') = %1 and coalesce(b.结果, '') in (:pass, :booked)) = 0");
    // The inner select gathers the numbers of the candidates, and union removes those found in
    // more than one way. The outer one then returns all attempts of each candidate, not just those
    // that matched, because the rules need the whole history. The order by 学号 is required:
    // dueItems recognises the next trainee by the change of number. The join drops attempts whose
    // trainee is not in the register.
    const QString sql = QStringLiteral(
        "select a.学号, t.xm, a.jx_rowid, a.科目, a.考试日期, a.结果 from 考试记录 a join 受训人员信息 t on t.xh = a.学号 "
        "where a.学号 in ("
        "select f.学号 from 考试记录 f where f.科目 = :s1 and f.结果 = :pass and f.考试日期 >= :pf and f.考试日期 <= :pt "
        "and not (%1 and %2 and %3) "
        "union %4 union %5 "
        "union select f.学号 from 考试记录 f where f.科目 in (:s2, :s3) and f.结果 in (:fail, :absent) "
        "and f.考试日期 >= :ff and f.考试日期 <= :ft "
        "and not exists (select 1 from 考试记录 b where b.学号 = f.学号 and b.考试日期 > f.考试日期 "
        "and coalesce(b.科目, '') = f.科目)) "
        "order by a.学号")
                            .arg(passedSince.arg(QStringLiteral(":s2")), passedSince.arg(QStringLiteral(":s3")),
                                 passedSince.arg(QStringLiteral(":s4")), lastBookingLeft.arg(QStringLiteral(":s2")),
                                 lastBookingLeft.arg(QStringLiteral(":s3")));
    // Each named parameter is listed once although several occur more than once in the statement.
    // :n is the number of failures that leaves one booking: 5 bookings allowed give 4. It is at
    // least 1, so a limit of 1 does not turn it into 0.
    const SqlParams params{
        {QStringLiteral("s1"), subjectText(1)},           {QStringLiteral("s2"), subjectText(2)},
        {QStringLiteral("s3"), subjectText(3)},           {QStringLiteral("s4"), subjectText(4)},
        {QStringLiteral("pass"), resultText(Result::Passed)}, {QStringLiteral("booked"), resultText(Result::Booked)},
        {QStringLiteral("fail"), resultText(Result::Failed)}, {QStringLiteral("absent"), resultText(Result::Absent)},
        {QStringLiteral("pf"), dateText(passedFrom)},     {QStringLiteral("pt"), dateText(passedTo)},
        {QStringLiteral("n"), std::max(1, s.maxBookings - 1)}, {QStringLiteral("ff"), dateText(failedFrom)},
        {QStringLiteral("ft"), dateText(failedTo)}};
    return {sql, params};
}

// Collects the reminders from three sources: the trainees' exams, the vehicles' dates and the
// instalments due. All three look ahead to the same last day, today plus the reminder days. The
// items are sorted together at the end, so the order in which they are appended does not matter.
QVector<DueItem> dueItems(Connection &c, const Settings &s, const QDate &today)
{
    QVector<DueItem> items;
    const QDate until = today.addDays(s.reminderDays);
    const auto [sql, params] = dueCandidates(s, today);
    QString number, name;
    QVector<Attempt> attempts;
    // Judges the trainee gathered so far in number, name and attempts, which it shares by
    // reference with the reading loop below. The empty number at the start means that nobody has
    // been gathered yet.
    const auto judge = [&] {
        if (number.isEmpty())
            return;
        const Progress p = evaluate(attempts, s, today);
        if (p.completed())
            return;
        if (p.permitUntil.isValid() && p.permitUntil <= until)
            items.append({DueGroup::PermitExpiring, number, name, p.permitUntil,
                          QStringLiteral("科目一 %1 合格，学习驾驶证明 %2 到期")
                              .arg(dateText(p.subject(1).passedOn), dateText(p.permitUntil))});
        for (int subject : {2, 3}) {
            const SubjectState &sub = p.subject(subject);
            // A subject already passed, or with an exam still pending, needs no reminder.
            if (sub.passed || sub.pending.isValid())
                continue;
            // One trainee can get both this item and the next for the same subject: the last
            // booking is left, and its wait has just ended.
            if (sub.left == 1)
                items.append({DueGroup::LastBooking, number, name, sub.lastFailure,
                              QStringLiteral("%1已预约 %2 次，仅剩最后一次").arg(subjectText(subject)).arg(sub.bookings)});
            // Listed from the day the retake is allowed and for the reminder days counted from it,
            // not for good. With today 2024-05-10 and 30 days, retakeFrom may lie from 2024-04-11
            // to 2024-05-10.
            if (sub.lastFailure.isValid() && sub.left > 0 && sub.retakeFrom <= today
                && sub.retakeFrom > today.addDays(-s.reminderDays))
                items.append({DueGroup::RetakeAllowed, number, name, sub.retakeFrom,
                              QStringLiteral("%1 %2 未通过，%3 起可补考")
                                  .arg(subjectText(subject), dateText(sub.lastFailure), dateText(sub.retakeFrom))});
        }
    };
    conn::execute(c, sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            const QString xh = q.value(0).toString();
            // A new number closes the previous trainee: judge first, then take over the new name
            // and empty the attempts. The other way round, the attempts would be judged under the
            // wrong person.
            if (xh != number) {
                judge();
                number = xh;
                name = q.value(1).toString();
                attempts.clear();
            }
            const auto date = parseDate(q.value(4).toString());
            const auto result = parseResult(q.value(5).toString());
            if (date && result)
                attempts.append({q.value(2).toLongLong(), parseSubject(q.value(3).toString()), *date, *result});
        }
    });
    // The last trainee is followed by no change of number and has to be judged here. With no rows
    // at all, number is still empty and nothing happens.
    judge();

    // The dates are texts compared as texts; the lower bound keeps out empty values, which sort
    // before it. There is otherwise no limit backwards, so a date long past stays on the board
    // until it is renewed.
    QSqlQuery v = conn::run(c, QStringLiteral("select 车牌, 年检到期, 保险到期 from 车辆年检保险 "
                                       "where (年检到期 >= :lo and 年检到期 <= :d) or (保险到期 >= :lo and 保险到期 <= :d)"),
                        {{QStringLiteral("lo"), QStringLiteral("1900-01-01")}, {QStringLiteral("d"), dateText(until)}});
    while (v.next()) {
        const QString plate = v.value(0).toString();
        const std::pair<DueGroup, int> dates[] = {{DueGroup::Inspection, 1}, {DueGroup::Insurance, 2}};
        for (const auto &[group, column] : dates) {
            const auto date = parseDate(v.value(column).toString());
            // Checked again for each column, because one date within the window brings in the
            // whole row: a vehicle with its inspection due next week and its insurance next year
            // gets one item, not two.
            if (date && *date <= until)
                items.append({group, plate, QString(), *date,
                              QStringLiteral("%1%2 %3").arg(group == DueGroup::Inspection ? QStringLiteral("年检")
                                                                                          : QStringLiteral("保险"),
                                                            *date < today ? QStringLiteral("已于") : QStringLiteral("将于"),
                                                            dateText(*date))
                                  + QStringLiteral(" 到期")});
        }
    }
    for (const fees::Instalment &i : fees::dueInstalments(c, until))
        items.append({DueGroup::Instalment, i.number, i.name, i.due,
                      QStringLiteral("%1 %2 %3 到期，未缴 %4 元")
                          .arg(i.item, i.due < today ? QStringLiteral("已于") : QStringLiteral("将于"), dateText(i.due),
                               money::format(i.left, true))});
    // By group in the order of the enumeration, then the earliest due date, then the trainee's
    // number or the plate.
    std::stable_sort(items.begin(), items.end(), [](const DueItem &a, const DueItem &b) {
        if (a.group != b.group)
            return int(a.group) < int(b.group);
        return a.due != b.due ? a.due < b.due : a.key < b.key;
    });
    return items;
}

// Counts exams by subject and month from the given day on. The month is the first 7 characters of
// the date, "2024-05" of "2024-05-08". Bookings still open are left out of both figures, while an
// absence counts as an exam not passed. The rows come by month, then subject.
QVector<PassRate> passRates(Connection &c, const QDate &from)
{
    const QString month = leftOf(c, QStringLiteral("考试日期"), 7);
    QSqlQuery q = conn::run(c, QStringLiteral("select 科目, %1, sum(case when 结果 = :pass then 1 else 0 end), count(*) "
                                       "from 考试记录 where 结果 <> :booked and 考试日期 >= :from "
                                       "group by 科目, %1 order by 2, 1")
                            .arg(month),
                        {{QStringLiteral("pass"), resultText(Result::Passed)},
                         {QStringLiteral("booked"), resultText(Result::Booked)},
                         {QStringLiteral("from"), dateText(from)}});
    QVector<PassRate> rates;
    while (q.next())
        rates.append({parseSubject(q.value(0).toString()), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()});
    return rates;
}

QVector<std::pair<QString, int>> traineesPerGrade(Connection &c)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select zy, count(*) from 受训人员信息 group by zy order by zy"));
    QVector<std::pair<QString, int>> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toInt()});
    return out;
}

// Any day of the month will do as the argument. The range runs from the first of the month up to
// but not including the first of the next: 2024-12-15 gives 2024-12-01 to before 2025-01-01. The
// coach with the most minutes comes first, and equal ones go by name.
QVector<std::pair<QString, int>> minutesPerCoach(Connection &c, const QDate &month)
{
    const QDate first(month.year(), month.month(), 1);
    QSqlQuery q = conn::run(c, QStringLiteral("select 教练, sum(分钟) from 学时记录 where 日期 >= :a and 日期 < :b "
                                       "group by 教练 order by 2 desc, 1"),
                        {{QStringLiteral("a"), dateText(first)}, {QStringLiteral("b"), dateText(first.addMonths(1))}});
    QVector<std::pair<QString, int>> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toInt()});
    return out;
}

// Joins two grouped counts in memory: the first query sets up an entry for each sslh with 0
// occupied, and the second fills in the occupied count through the index, which maps sslh to its
// place in the result. An sslh that occurs only in zs has no entry and is passed over.
QVector<Occupancy> roomOccupancy(Connection &c)
{
    QVector<Occupancy> out;
    QHash<QString, int> index;
    QSqlQuery rooms = conn::run(c, QStringLiteral("select sslh, count(*) from sskxx group by sslh order by sslh"));
    while (rooms.next()) {
        index.insert(rooms.value(0).toString(), int(out.size()));
        out.append({rooms.value(0).toString(), rooms.value(1).toInt(), 0});
    }
    QSqlQuery used = conn::run(c, QStringLiteral("select sslh, count(distinct ssh) from zs group by sslh"));
    while (used.next()) {
        const auto it = index.constFind(used.value(0).toString());
        if (it != index.constEnd())
            out[*it].occupied = std::min(used.value(1).toInt(), out[*it].rooms);
    }
    return out;
}

QVector<SettingRange> settingRanges()
{
    // Wide enough for any school's rules, narrow enough to catch a typing error (50 for 5).
    return {{text("最多预约次数"), 1, 10},
            {text("补考间隔天数"), 0, 90},
            {text("学习证明有效年数"), 1, 10},
            {text("每日最多学时"), 1, 24},
            {text("提醒天数"), 1, 365}};
}

namespace {
// A whole number written in digits only ("5", not "5.0", "+5" or "五").
std::optional<int> wholeNumber(const QString &value)
{
    // At most six digits, so toInt cannot overflow. An empty text does not match either. Leading
    // zeros are accepted: "05" reads as 5.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    return value.toInt();
}
} // namespace

// Finds the setting by its exact name and checks the value against its range, both ends included:
// for 最多预约次数, "1" and "10" pass, "0" and "11" do not. Spaces around the value are ignored in the
// check, but the message shows it as typed. A name not in the list is refused under 名称.
Refusal checkSetting(const QString &name, const QString &value)
{
    for (const SettingRange &range : settingRanges()) {
        if (range.name != name)
            continue;
        const auto v = wholeNumber(value.trimmed());
        if (!v || *v < range.min || *v > range.max)
            return {text("值"), QStringLiteral("须是 %1 到 %2 之间的整数（%3），“%4”不行")
                                     .arg(range.min).arg(range.max).arg(name, value)};
        return {};
    }
    return {text("名称"), QStringLiteral("不是教学设置的一项：%1").arg(name)};
}

Refusal checkRequiredHours(const QString &grade, const QString &stage, const QString &hours)
{
    if (grade.trimmed().isEmpty())
        return {text("等级"), text("不能为空")};
    if (parseStage(stage) == 0)
        return {text("阶段"), text("须是第一阶段到第四阶段之一")};
    // Only the upper limit needs a test: wholeNumber accepts no sign, so the value cannot be below
    // 0.
    const auto v = wholeNumber(hours.trimmed());
    if (!v || *v > kMaxRequiredHours)
        return {text("学时"), QStringLiteral("须是 0 到 %1 之间的整数，“%2”不行").arg(kMaxRequiredHours).arg(hours)};
    return {};
}

// Lists the exams of one day with the hours each candidate had done by then and the hours
// required. The subject's number serves as the number of the stage, so 科目二 is set against the
// second stage. The left join keeps an exam whose trainee is not in the register, with an empty
// name and grade.
QVector<Candidate> candidatesOn(Connection &c, const QDate &day, const Settings &settings)
{
    QVector<Candidate> out;
    QSqlQuery q = conn::run(c, QStringLiteral("select e.学号, t.xm, e.科目, e.结果, t.zy from 考试记录 e "
                                       "left join 受训人员信息 t on t.xh = e.学号 "
                                       "where e.考试日期 = :d order by e.科目, e.学号, e.jx_rowid"),
                        {{QStringLiteral("d"), dateText(day)}});
    // Runs in step with out, entry for entry: Candidate has no grade set here, but the hours
    // required depend on it.
    QVector<QString> grades;
    while (q.next()) {
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
        grades.append(q.value(4).toString());
    }
    // The list is read to its end and the query released before the loop below runs further
    // queries on the same connection.
    q.finish();
    // Requirements are read once for each grade, however many candidates share it; the sessions
    // are read for each entry.
    QHash<QString, std::array<int, 5>> required;
    for (int i = 0; i < out.size(); ++i) {
        Candidate &k = out[i];
        const int stage = parseSubject(k.subject);
        QVector<Session> upToDay;
        for (const Session &s : readSessions(c, k.number))
            if (s.date <= day)
                upToDay.append(s);
        // An unknown subject has no stage to look up: it shows 0 minutes done and -1 for the
        // requirement, the same -1 that requiredHours gives for a stage without a row.
        k.doneMinutes = stage > 0 ? countedByStage(upToDay, settings).at(size_t(stage)) : 0;
        if (!required.contains(grades.at(i)))
            required.insert(grades.at(i), requiredHours(c, grades.at(i)));
        k.requiredHours = stage > 0 ? required.value(grades.at(i)).at(size_t(stage)) : -1;
    }
    return out;
}

} // namespace school
