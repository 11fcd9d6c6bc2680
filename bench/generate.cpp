// Data generator: fills a database with trainees, vehicles, coaches, rooms and allocations for benchmarks.
#include "data/connection.h"
#include "data/connectionsettings.h"
#include "data/dialect.h"
#include "data/instalments.h"
#include "data/dberror.h"
#include "data/profile.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/schoolrules.h"
#include "data/users.h"
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <random>

namespace {

// Fills a database with generated rows, driven by the command line. main() turns the arguments
// into Options, works out the connection settings, creates the SQLite file and its tables when it
// is missing, and hands the connection to a Generator. Generator::run() checks or empties the
// tables before its first insert, then keeps the departments, coaches, plates and trainee numbers
// it makes in lists, from which later tables draw so that their rows refer to existing ones.
// Random values come from one seeded engine, so the order of the draws is part of the result.
// Errors are thrown and end in main() with exit status 1.
const char kUsage[] =
    "Usage: generate (--config <SysConfig.ini> | --sqlite <file>) [options]\n"
    "\n"
    "Fills the database with generated rows, written in transactions through the data layer.\n"
    "A SQLite file that does not exist is created with the tables. The tables written must be\n"
    "empty unless --replace is given, which deletes their rows first (never the users).\n"
    "\n"
    "  --trainees N      trainees (受训人员信息), default 100000\n"
    "  --vehicles N      vehicles (车辆), default 10000\n"
    "  --coaches N       coaches (教练), default 500\n"
    "  --departments N   departments (部门), default 20\n"
    "  --grades N        licence grades (等级), at most 16, default 16\n"
    "  --buildings N     dormitory buildings, default 20\n"
    "  --floors N        floors per building, default 6\n"
    "  --rooms N         rooms per floor, default 30\n"
    "  --allocations N   trainees moved into rooms (zs), default half the trainees\n"
    "  --records N       rows of each small register (tab2, 内务信息表, 违章情况表, 成绩), default 1000\n"
    "  --sessions N      training sessions (学时记录), default none\n"
    "  --attempts N      exam attempts (考试记录), default none\n"
    "  --ledger N        fee ledger lines (学员账目), ten per trainee (charges with instalments,\n"
    "                    payments with receipt numbers, discounts, refunds), default none\n"
    "  --school          the school's records at the benchmarks' scale: 10 sessions, 4 exam\n"
    "                    attempts and 10 ledger lines per trainee (unless given), and each\n"
    "                    vehicle's inspection and insurance dates (车辆年检保险), written along\n"
    "                    with sessions or attempts\n"
    "  --database NAME   with --config: this database on the configured server, not the program's own\n"
    "  --seed N          random seed, default 1\n"
    "  --replace         delete the rows of the generated tables first\n";

// A count of -1 means "not given", which differs from an explicit 0. parse() replaces it for
// sessions, attempts and ledger; allocations keeps it until run() takes half the trainees instead.
// The command line cannot produce -1 itself, since parse() refuses negative numbers.
struct Options {
    QString config;
    QString database; // another database on the configured server
    QString sqlite;
    int trainees = 100000;
    int vehicles = 10000;
    int coaches = 500;
    int departments = 20;
    int grades = 16;
    int buildings = 20;
    int floors = 6;
    int rooms = 30;
    int allocations = -1;
    int records = 1000;
    int sessions = -1;
    int attempts = -1;
    int ledger = -1;
    bool school = false;
    unsigned seed = 1;
    bool replace = false;
};

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

const QStringList kSurnames = QString::fromUtf8(
    "王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 郑 梁 谢 宋 唐 许 韩 冯 邓 曹 彭 曾 肖 田 董 袁 潘 于 蒋 蔡 余 杜 叶 程 苏 魏 吕 丁 任 沈 欧阳 司马")
                                        .split(QLatin1Char(' '));
const QStringList kGiven = QString::fromUtf8(
    "伟 芳 娜 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀英 霞 平 刚 桂英 华 建国 志强 丹 萍 鑫 宇 浩 婷 雪 琳 晨 欣 博 文 斌 红 玉兰")
                                     .split(QLatin1Char(' '));
const QStringList kProvinces = QString::fromUtf8(
    "北京 天津 河北 山西 内蒙古 辽宁 吉林 黑龙江 上海 江苏 浙江 安徽 福建 江西 山东 河南 湖北 湖南 广东 广西 海南 重庆 四川 贵州 云南 西藏 陕西 甘肃 青海 宁夏 新疆")
                                        .split(QLatin1Char(' '));
// The order matters: --grades N takes the first N of these sixteen, and the fee in 等级 rises with
// the position.
const QStringList kGrades = QString::fromUtf8("A1 A2 A3 B1 B2 C1 C2 C3 C4 C5 D E F M N P").split(QLatin1Char(' '));
const QStringList kVehicleTypes = QString::fromUtf8("小型汽车 小型自动挡汽车 大型客车 牵引车 城市公交车 中型客车 大型货车 普通三轮摩托车 普通二轮摩托车").split(QLatin1Char(' '));
const QStringList kPlateLetters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ").split(QString(), Qt::SkipEmptyParts);
const QStringList kRatings = QString::fromUtf8("良好 合格 差 较差").split(QLatin1Char(' '));
const QStringList kGradeKinds = QString::fromUtf8("寝室 楼 学院 个人").split(QLatin1Char(' '));

// Holds the connection by reference, so the connection must outlive it. One object makes one run:
// the engine's state moves on with each draw and is not reset.
class Generator {
public:
    Generator(Connection &c, const Options &o) : c_(c), o_(o), rng_(o.seed) {}

    void run();

private:
    // Gives 0 to n - 1 and needs n of at least 1, as the distribution is undefined for an empty
    // range; callers test for empty lists or raise the bound first. The standard leaves the
    // distribution's algorithm to the library, so one seed may give different rows on another
    // platform.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Returns a reference into the list, which must not be empty and must live as long as the
    // result is used.
    const QString &pick(const QStringList &list) { return list.at(pick(int(list.size()))); }
    // A surname and one given name, with a second given name in about half the cases. Names
    // repeat, so they do not serve as keys.
    QString personName() { return pick(kSurnames) + pick(kGiven) + (pick(2) ? pick(kGiven) : QString()); }
    // Nine digits padded with zeros after "13", eleven in all: a draw of 42 gives 13000000042.
    QString phone() { return QStringLiteral("13%1").arg(pick(1000000000), 9, 10, QLatin1Char('0')); }

    // Inserts rows (each a list of values in the order of `columns`) in multi-row statements, a
    // transaction per few thousand rows.
    void insert(const QString &table, const QStringList &columns, const QVector<QVariantList> &rows);
    // Exam attempts, training sessions and vehicles' dates, around today.
    void schoolRecords(const QStringList &numbers, const QStringList &coaches, const QStringList &plates);
    // The fee ledger of the trainees, and the receipt counters it leaves.
    void ledger(const QStringList &numbers);
    // One count above zero is enough. It makes run() insist on all the school's tables, and makes
    // schoolRecords() write the vehicles' dates even when only the ledger was asked for. Relies on
    // parse() having replaced the -1 defaults.
    bool schoolWanted() const { return o_.sessions > 0 || o_.attempts > 0 || o_.ledger > 0; }
    void clear(const QString &table);
    void checkEmpty(const QString &table);

    // Not owned; main() keeps it open for the whole run.
    Connection &c_;
    Options o_;
    std::mt19937 rng_;
};

// Throws when the table has a row. run() calls it before it inserts anything, so a refusal for
// lack of --replace leaves the data as it was.
void Generator::checkEmpty(const QString &table)
{
    QSqlQuery q = c_.run(QStringLiteral("select count(*) from %1").arg(c_.quoteIdentifier(table)));
    if (q.next() && q.value(0).toLongLong() > 0)
        throw DbError(QStringLiteral("table %1 holds rows already; give --replace to delete them first").arg(table));
}

void Generator::clear(const QString &table)
{
    c_.run(QStringLiteral("delete from %1").arg(c_.quoteIdentifier(table)));
}

// Cuts the rows into transactions of at most 5000 and each of these into statements of about a
// hundred parameters. Eleven columns give 100 / 11 = 9 rows and 99 parameters a statement; three
// columns give 33 rows. Each row must have a value for each column, and there must be at least one
// column. No rows means no statement, only the report line. When a statement throws, the
// transactions finished before it stay, so another run then needs --replace.
void Generator::insert(const QString &table, const QStringList &columns, const QVector<QVariantList> &rows)
{
    QElapsedTimer timer;
    timer.start();
    // About a hundred parameters a statement: SQLite looks named parameters up one by one, so much
    // longer statements cost more per row, not less (and SQL Server allows 2100 at most).
    const int perStatement = qMax(1, 100 / int(columns.size()));
    const int perTransaction = 5000;
    QStringList quoted;
    for (const QString &column : columns)
        quoted << c_.quoteIdentifier(column);
    const QString head = QStringLiteral("insert into %1(%2) values ").arg(c_.quoteIdentifier(table), quoted.join(QLatin1Char(',')));

    int done = 0;
    while (done < rows.size()) {
        const int end = qMin(int(rows.size()), done + perTransaction);
        // The lambda sees done and end by reference; done moves on only after the transaction has
        // returned, so the bounds hold still while it runs.
        c_.runInTransaction([&] {
            for (int first = done; first < end; first += perStatement) {
                const int last = qMin(end, first + perStatement);
                QStringList tuples;
                SqlParams params;
                for (int r = first; r < last; ++r) {
                    QStringList names;
                    for (int k = 0; k < columns.size(); ++k) {
                        // Numbered from the statement's first row, not from the table's: the names
                        // begin at v0_0 each time, so full statements for one table have the same
                        // text. Only the last one of a transaction may be shorter.
                        const QString name = QStringLiteral("v%1_%2").arg(r - first).arg(k);
                        names << QLatin1Char(':') + name;
                        params.append({name, rows.at(r).at(k)});
                    }
                    tuples << QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
                }
                c_.run(head + tuples.join(QLatin1Char(',')), params);
            }
        });
        done = end;
    }
    out() << QStringLiteral("%1: %2 rows in %3 ms").arg(table).arg(rows.size()).arg(timer.elapsed()) << Qt::endl;
}

// The order of the inserts follows the references: departments and coaches before vehicles,
// vehicles and grades before trainees, trainees before the school's records, rooms before
// allocations. Each step clears and refills the shared rows, while the lists of names and numbers
// live to the end.
void Generator::run()
{
    const QStringList tables{QStringLiteral("部门"), QStringLiteral("教练"), QStringLiteral("等级"),
                             QStringLiteral("车辆"), QStringLiteral("受训人员信息"), QStringLiteral("sskxx"),
                             QStringLiteral("zs"), QStringLiteral("tab2"), QStringLiteral("内务信息表"),
                             QStringLiteral("违章情况表"), QStringLiteral("成绩"), QStringLiteral("条例表")};
    // The school's records refer to the trainees: they go first.
    const QStringList schoolTables{QStringLiteral("考试记录"), QStringLiteral("学时记录"), QStringLiteral("车辆年检保险"),
                                   QStringLiteral("学员账目"), QStringLiteral("收据计数"), QStringLiteral("日结"),
                                   QStringLiteral("学员欠费")};
    // These tables may be absent from a database, which matters only if school records are wanted.
    // With --replace those present are emptied even when no new records are asked for; without it,
    // and with none wanted, they are neither checked nor touched.
    for (const QString &t : schoolTables) {
        const bool present = schema::tableExists(c_, t);
        if (!present && schoolWanted())
            throw DbError(QStringLiteral("the database has no table %1; add the school's tables with \"jiaxiao-setup upgrade\"").arg(t));
        if (present && o_.replace)
            clear(t);
        else if (present && schoolWanted())
            checkEmpty(t);
    }
    for (const QString &t : tables) {
        if (o_.replace)
            clear(t);
        else
            checkEmpty(t);
    }

    QVector<QVariantList> rows;
    QStringList departments;
    for (int i = 0; i < o_.departments; ++i) {
        departments << QStringLiteral("第%1分部").arg(i + 1);
        rows.append({departments.back()});
    }
    insert(QStringLiteral("部门"), {QStringLiteral("名称")}, rows);

    rows.clear();
    QStringList coaches;
    for (int i = 0; i < o_.coaches; ++i) {
        // The running number at the end keeps the names distinct although personName() repeats
        // itself. Vehicles and sessions refer to a coach by this text.
        coaches << personName() + QStringLiteral("%1").arg(i + 1);
        rows.append({coaches.back(), phone(), pick(5) ? QStringLiteral("男") : QStringLiteral("女")});
    }
    insert(QStringLiteral("教练"), {QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("性别")}, rows);

    rows.clear();
    // Bounded to 1 to 16, so --grades 0 still gives one grade. The trainees below rely on this:
    // they pick a grade without testing for an empty list.
    const QStringList grades = kGrades.mid(0, qBound(1, o_.grades, int(kGrades.size())));
    // The fee is text and rises by 500 with each position: A1 gets 2000, C1 at index 5 gets 4500,
    // P at index 15 gets 9500.
    for (int i = 0; i < grades.size(); ++i)
        rows.append({grades.at(i), QString::number(2000 + 500 * i)});
    insert(QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, rows);

    rows.clear();
    QStringList plates;
    for (int i = 0; i < o_.vehicles; ++i) {
        // 粤A + five characters, unique by the running number.
        plates << QStringLiteral("粤%1%2").arg(kPlateLetters.at(i % kPlateLetters.size())).arg(i, 5, 10, QLatin1Char('0'));
        // Here yx, zy, nj and bj take the department, the coach, the plate and the vehicle type.
        // The trainees' table has columns of the same names with other contents, so the order of
        // values must be matched to each insert separately. With no departments or coaches the
        // value is an empty string.
        rows.append({departments.isEmpty() ? QString() : pick(departments),
                     coaches.isEmpty() ? QString() : pick(coaches), plates.back(), pick(kVehicleTypes)});
    }
    insert(QStringLiteral("车辆"), {QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"), QStringLiteral("bj")}, rows);

    rows.clear();
    QStringList numbers;
    for (int i = 0; i < o_.trainees; ++i) {
        // Ten digits, unique by the index: trainee 41 gets 2020000041. The LL makes the sum 64
        // bits wide, since the base is already close to the limit of int.
        numbers << QString::number(2020000000LL + i);
        const int year = 2020 + pick(6);
        // In this table yx, zy, nj and bj take the plate, the grade, the year and the class. The
        // birth month is worked out from the same year so that the two agree: 18 to 47 years
        // earlier, so 2023 with a draw of 4 gives 2001.
        rows.append({numbers.back(), personName(), pick(2) ? QStringLiteral("男") : QStringLiteral("女"),
                     pick(kProvinces), plates.isEmpty() ? QString() : pick(plates), pick(grades),
                     QStringLiteral("%1级").arg(year), QStringLiteral("%1班").arg(1 + pick(40)), phone(),
                     QStringLiteral("%1-%2").arg(year - 18 - pick(30)).arg(1 + pick(12), 2, 10, QLatin1Char('0'))});
    }
    insert(QStringLiteral("受训人员信息"),
           {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("jg"),
            QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"), QStringLiteral("bj"),
            QStringLiteral("电话"), QStringLiteral("出生年月")},
           rows);

    // Both calls need the finished lists of trainees, coaches and plates. They also draw from the
    // shared engine, so asking for school records changes the random values of the tables written
    // after them, even with the same seed; the tables above are not affected.
    schoolRecords(numbers, coaches, plates);
    ledger(numbers);

    rows.clear();
    QVector<QPair<QString, int>> rooms;
    for (int b = 0; b < o_.buildings; ++b)
        for (int f = 1; f <= o_.floors; ++f)
            for (int r = 1; r <= o_.rooms; ++r) {
                // Floor 3, room 7 becomes 307. Numbers stay distinct within a building as long as
                // --rooms is at most 100; across buildings they repeat, so a room is known only by
                // building and number together.
                rooms.append({QStringLiteral("%1号楼").arg(b + 1), f * 100 + r});
                rows.append({rooms.back().first, rooms.back().second});
            }
    insert(QStringLiteral("sskxx"), {QStringLiteral("sslh"), QStringLiteral("ssh")}, rows);

    rows.clear();
    // Capped at the number of trainees, because each gets one room at most. The defaults give
    // 50000 allocations over 20 * 6 * 30 = 3600 rooms.
    const int allocations = qMin(o_.allocations < 0 ? o_.trainees / 2 : o_.allocations, o_.trainees);
    // With no rooms nothing is allocated; the remainder by rooms.size() below would otherwise
    // divide by zero.
    if (!rooms.isEmpty()) {
        QVector<int> order(o_.trainees);
        for (int i = 0; i < o_.trainees; ++i)
            order[i] = i;
        // Taking the first entries of a shuffled list gives random trainees with no one drawn
        // twice. Rooms are then filled in rotation, so with the defaults the first 3200 hold 14
        // trainees and the others 13.
        std::shuffle(order.begin(), order.end(), rng_);
        for (int i = 0; i < allocations; ++i) {
            const auto &room = rooms.at(i % rooms.size());
            rows.append({room.first, QString::number(room.second), numbers.at(order.at(i))});
        }
    }
    insert(QStringLiteral("zs"), {QStringLiteral("sslh"), QStringLiteral("ssh"), QStringLiteral("xh")}, rows);

    // These two give an empty string when there is nothing to draw from, as pick() cannot take an
    // empty list. The room is its number alone, without the building.
    const auto someRoom = [&] { return rooms.isEmpty() ? QString() : QString::number(rooms.at(pick(int(rooms.size()))).second); };
    const auto someTrainee = [&] { return numbers.isEmpty() ? QString() : pick(numbers); };
    rows.clear();
    for (int i = 0; i < o_.records; ++i) {
        // Drawn once for the row, so that the sign and the reason given for it agree.
        const bool plus = pick(2);
        rows.append({someRoom(), plus ? QStringLiteral("加分") : QStringLiteral("减分"), QString::number(1 + pick(10)),
                     plus ? QStringLiteral("内务整洁") : QStringLiteral("晚归")});
    }
    insert(QStringLiteral("tab2"), {QStringLiteral("ssh"), QStringLiteral("num2"), QStringLiteral("num3"), QStringLiteral("num4")}, rows);

    rows.clear();
    for (int i = 0; i < o_.records; ++i)
        rows.append({someTrainee(), pick(kRatings), pick(kRatings)});
    insert(QStringLiteral("内务信息表"), {QStringLiteral("学号"), QStringLiteral("个人评定"), QStringLiteral("寝室评定")}, rows);

    rows.clear();
    for (int i = 0; i < o_.records; ++i)
        rows.append({someTrainee(), pick(2) ? QStringLiteral("使用违章电器") : QStringLiteral("夜不归宿")});
    insert(QStringLiteral("违章情况表"), {QStringLiteral("学号"), QStringLiteral("违章")}, rows);

    rows.clear();
    // The raised bound keeps pick() valid with --buildings 0; the rows then name 1号楼. Weeks run
    // from 1 to 20, terms from 1 to 8 and both scores from 60 to 100.
    for (int i = 0; i < o_.records; ++i)
        rows.append({QStringLiteral("%1号楼").arg(1 + pick(qMax(1, o_.buildings))), pick(kGradeKinds),
                     QString::number(1 + pick(20)), QString::number(1 + pick(8)), QString::number(60 + pick(41)),
                     QString::number(60 + pick(41))});
    insert(QStringLiteral("成绩"),
           {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("周数"), QStringLiteral("学期数"),
            QStringLiteral("安全成绩"), QStringLiteral("综合成绩")},
           rows);

    rows.clear();
    // A fixed set of twenty rows, with no option for its size and no random draw.
    for (int i = 0; i < 20; ++i) {
        QVariantList r;
        for (int k = 0; k < 8; ++k)
            r << QStringLiteral("条例%1-%2").arg(i + 1).arg(k + 1);
        rows.append(r);
    }
    insert(QStringLiteral("条例表"),
           {QStringLiteral("管理制度条例"), QStringLiteral("具体管理制度"), QStringLiteral("卫生标准"),
            QStringLiteral("卫生标准内容"), QStringLiteral("卫生评分"), QStringLiteral("违章"),
            QStringLiteral("违章处理办法"), QStringLiteral("违章评分")},
           rows);
}

// Dates are counted back from the current day, so the same seed gives other dates on another day.
// The enrolment days, 0 to 1199 days ago, are drawn once and shared by the attempts and the
// sessions, which keeps a trainee's records consistent.
void Generator::schoolRecords(const QStringList &numbers, const QStringList &coaches, const QStringList &plates)
{
    if (!schoolWanted() || numbers.isEmpty())
        return;
    const QDate today = QDate::currentDate();
    QVector<QDate> enrolled(numbers.size());
    for (QDate &day : enrolled)
        day = today.addDays(-pick(1200));

    // Attempts: 科目一 to 科目四 in turn, each retaken after a failure (科目二 and 科目三 at most five
    // times, 10 days or more apart), the last one booked when its day is still to come; a trainee
    // whose fifth attempt failed stops there.
    QVector<QVariantList> rows;
    // Counts rows over all trainees. --attempts is an upper limit: trainees are served in order
    // until it is reached, and fewer rows come out when all of them finish or stop earlier.
    int made = 0;
    for (int t = 0; t < numbers.size() && made < o_.attempts; ++t) {
        QDate day = enrolled.at(t).addDays(20 + pick(40));
        bool stopped = false;
        for (int subject = 1; subject <= 4 && !stopped && made < o_.attempts; ++subject) {
            // The chance in percent that an attempt is not passed, by subject: 20, 35, 35 and 10.
            const int failPercent = subject == 1 ? 20 : subject == 4 ? 10 : 35;
            const int allowed = subject == 2 || subject == 3 ? 5 : 8;
            bool passed = false;
            for (int n = 0; n < allowed && !passed && !stopped && made < o_.attempts; ++n) {
                // Nothing is booked more than 30 days ahead. A trainee whose next date lies beyond
                // that has no further attempts.
                if (day > today.addDays(30)) {
                    stopped = true;
                    break;
                }
                // A date after today can only be booked; today and earlier get an outcome. Of the
                // attempts not passed, nine in ten are failures and one in ten an absence, so with
                // 35 percent about 31.5 are failed and 3.5 absent.
                school::Result result = school::Result::Passed;
                if (day > today)
                    result = school::Result::Booked;
                else if (pick(100) < failPercent)
                    result = pick(10) ? school::Result::Failed : school::Result::Absent;
                rows.append({numbers.at(t), school::subjectText(subject), school::dateText(day), school::resultText(result)});
                ++made;
                // An attempt without an outcome must be the trainee's last, as what follows
                // depends on it.
                if (result == school::Result::Booked)
                    stopped = true;
                passed = result == school::Result::Passed;
                // The next subject comes 20 to 79 days after a pass, a retake 10 to 29 days after
                // a failure.
                day = day.addDays(passed ? 20 + pick(60) : 10 + pick(20));
            }
            // Reached with all tries used, a stop, or the row limit met; the next subject needs
            // this one passed, so the trainee ends here.
            if (!passed)
                stopped = true;
        }
    }
    insert(QStringLiteral("考试记录"), {QStringLiteral("学号"), QStringLiteral("科目"), QStringLiteral("考试日期"), QStringLiteral("结果")},
           rows);

    // Sessions: two hours each, a day or a few apart from the trainee's enrolment on, the stages in
    // turn; a trainee keeps a coach and a vehicle (the classroom stage has none). Written in parts
    // so that a million rows need not be held at once.
    const char *const spans[][2] = {{"08:00", "10:00"}, {"10:00", "12:00"}, {"14:00", "16:00"}, {"16:00", "18:00"}};
    // Rounded up so that the total can be reached: 25 sessions for 10 trainees make 3 each, so
    // eight trainees get 3, the ninth gets 1 and the tenth none.
    const int perTrainee = std::max(1, (o_.sessions + int(numbers.size()) - 1) / int(numbers.size()));
    rows.clear();
    made = 0;
    for (int t = 0; t < numbers.size() && made < o_.sessions; ++t) {
        // Sessions that are over by today: one enrolled lately has had them closer together.
        QDate day = std::min(enrolled.at(t), today.addDays(-3 * perTrainee));
        // Chosen by the trainee's index rather than at random, so it stays the same for all of
        // that trainee's sessions and the load spreads evenly. Without coaches a fixed name stands
        // in.
        const QString coach = coaches.isEmpty() ? QStringLiteral("教练") : coaches.at(t % coaches.size());
        const QString plate = plates.isEmpty() ? QString() : plates.at(t % plates.size());
        for (int n = 0; n < perTrainee && made < o_.sessions; ++n, ++made) {
            // Divides a trainee's sessions over four stages in order. With ten sessions, n from 0
            // to 2 gives stage 1, 3 and 4 stage 2, 5 to 7 stage 3, and 8 and 9 stage 4.
            const int stage = 1 + std::min(3, n * 4 / perTrainee);
            const auto &span = spans[pick(4)];
            // The 120 minutes must match the spans above, each of which is two hours long.
            rows.append({numbers.at(t), coach, stage == 1 ? QString() : plate, school::dateText(day),
                         QString::fromLatin1(span[0]), QString::fromLatin1(span[1]), school::stageText(stage), 120});
            // Steps of one to three days are why the start lies at least 3 * perTrainee days back:
            // ten sessions begin 30 or more days ago and take at most 27, so the last is over
            // before today.
            day = day.addDays(1 + pick(3));
        }
        // Tested after a whole trainee, so a part may run slightly over 100000 rows. The other two
        // conditions catch the end of the loop; without them the remaining rows would be lost when
        // the list is cleared for the vehicles.
        if (rows.size() >= 100000 || made >= o_.sessions || t + 1 == numbers.size()) {
            insert(QStringLiteral("学时记录"),
                   {QStringLiteral("学号"), QStringLiteral("教练"), QStringLiteral("车牌"), QStringLiteral("日期"),
                    QStringLiteral("开始"), QStringLiteral("结束"), QStringLiteral("阶段"), QStringLiteral("分钟")},
                   rows);
            rows.clear();
        }
    }

    rows.clear();
    QSet<QString> seen;
    for (const QString &plate : plates)
        if (!seen.contains(plate)) {
            seen.insert(plate);
            // Each date falls between 30 days ago and 369 days ahead, drawn separately, so about
            // 30 in 400 are already past.
            rows.append({plate, school::dateText(today.addDays(-30 + pick(400))), school::dateText(today.addDays(-30 + pick(400)))});
        }
    insert(QStringLiteral("车辆年检保险"), {QStringLiteral("车牌"), QStringLiteral("年检到期"), QStringLiteral("保险到期")}, rows);
}

// Writes ten lines per trainee with identifiers chosen here, so that a discount or refund can name
// the line it belongs to before anything is inserted. Afterwards it brings the table's numbering,
// the receipt counters and the trainees' standing in line with those rows. Counting from 1 relies
// on run() having found or made the table empty.
void Generator::ledger(const QStringList &numbers)
{
    if (o_.ledger <= 0 || numbers.isEmpty())
        return;
    const QDate today = QDate::currentDate();
    const QStringList methods = QString::fromUtf8("现金 微信 支付宝 银行卡 其他").split(QLatin1Char(' '));
    const QStringList columns{QStringLiteral("jx_rowid"), QStringLiteral("学号"), QStringLiteral("类别"), QStringLiteral("项目"),
                              QStringLiteral("金额"),    QStringLiteral("关联"), QStringLiteral("方式"), QStringLiteral("收据号"),
                              QStringLiteral("到期日"),  QStringLiteral("经手人"), QStringLiteral("时间")};
    // A time of the office's working day, as the database's clock writes it (UTC).
    const auto at = [&](const QDate &day) {
        // Hours 8 to 17 in local time, then converted: 09:00 in a zone eight hours ahead of UTC is
        // stored as 01:00.
        return QDateTime(day, QTime(8 + pick(10), pick(60), pick(60)), Qt::LocalTime)
            .toUTC()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // The last receipt number used in each year. A year not seen before starts at 0, so its first
    // receipt ends in 000001.
    QMap<int, int> lastReceipt;
    QVector<QVariantList> rows;
    qint64 id = 0;
    const int perTrainee = 10;
    // Rounded up to whole trainees: --ledger 25 gives three trainees and 30 lines. The number of
    // trainees is the upper limit.
    const int trainees = std::min<int>(int(numbers.size()), (o_.ledger + perTrainee - 1) / perTrainee);
    for (int t = 0; t < trainees; ++t) {
        const QString &number = numbers.at(t);
        const QDate enrolled = today.addDays(-1 - pick(1200));
        const QString collector = QStringLiteral("收款员%1").arg(1 + pick(4));
        const auto line = [&](const char *kind, const QString &item, qint64 fen, qint64 link, const QString &method,
                              const QString &receipt, const QVariant &due, const QDate &day) {
            // The identifier grows with each line and is returned for use as a link. A link of 0
            // and an empty method or receipt are stored as null, not as zero or empty text.
            rows.append({++id, number, QString::fromUtf8(kind), item, fen, link ? QVariant(link) : QVariant(),
                         method.isEmpty() ? QVariant() : QVariant(method), receipt.isEmpty() ? QVariant() : QVariant(receipt),
                         due, collector, at(day)});
            return id;
        };
        // Three charges: the enrolment, and the training fee in two instalments with due dates.
        line("收费", QStringLiteral("报名费"), 50000, 0, {}, {}, QVariant(), enrolled);
        // Kept because a discount is linked to this instalment.
        const qint64 first = line("收费", QStringLiteral("培训费 第一期"), 200000, 0, {}, {}, school::dateText(enrolled), enrolled);
        line("收费", QStringLiteral("培训费 第二期"), 150000, 0, {}, {}, school::dateText(enrolled.addDays(60)), enrolled);
        // Six payments a fortnight apart; one still to come is not written, a 补考费 is instead.
        const bool discounted = pick(10) < 3;
        // Three in ten get a discount, and one in ten of the others a refund, never both. The
        // charges above come to 400000. With a discount 380000 is due, with a refund 400000, and
        // otherwise 408000, since the exam fee of 8000 is charged below.
        const bool refunded = !discounted && pick(10) == 0;
        // The payments cover what is charged (the exam fee too) unless a refund follows.
        const qint64 due = 400000 - (discounted ? 20000 : 0) + (discounted || refunded ? 0 : 8000);
        qint64 firstPayment = 0;
        for (int k = 0; k < 6; ++k) {
            const QDate day = enrolled.addDays(15 * k);
            // The charge in place of a future payment keeps the count at ten lines. Someone
            // enrolled 40 days ago has paid on days 0, 15 and 30 and gets three such charges, and
            // so still owes money. The first payment is always written, as enrolment is at least a
            // day ago.
            if (day > today.addDays(-1)) {
                line("收费", QStringLiteral("补考费"), 3000, 0, {}, {}, QVariant(), enrolled);
                continue;
            }
            const int year = day.year();
            const QString receipt = QStringLiteral("%1-%2").arg(year).arg(++lastReceipt[year], 6, 10, QLatin1Char('0'));
            // The last payment takes up what the division drops: 380000 gives five of 63333 and
            // one of 63335.
            const qint64 paymentId = line("付款", QString(), k < 5 ? due / 6 : due - 5 * (due / 6), 0, pick(methods), receipt, QVariant(), day);
            if (!firstPayment)
                firstPayment = paymentId;
        }
        // Exactly one line comes out of this choice, the tenth. The discount points to the first
        // instalment and the refund to the first payment.
        if (discounted)
            line("减免", QStringLiteral("培训费 第一期"), 20000, first, {}, {}, QVariant(), enrolled);
        else if (firstPayment && refunded)
            line("退款", QString(), 5000, firstPayment, pick(methods), {}, QVariant(), enrolled.addDays(20));
        else
            line("收费", QStringLiteral("考试费"), 8000, 0, {}, {}, QVariant(), enrolled);
        // Written in parts to limit memory. The identifiers and receipt counters carry on across
        // parts, and a trainee's lines are never split between two of them.
        if (rows.size() >= 100000 || t + 1 == trainees) {
            insert(QStringLiteral("学员账目"), columns, rows);
            rows.clear();
        }
    }
    // The identifiers were given explicitly, so the database's own numbering has to be moved past
    // them before others add lines. The dialect supplies the statement; an empty one means there
    // is nothing to run.
    const SqlStatement numbering = c_.sql().continueNumbering(QStringLiteral("学员账目"), QStringLiteral("jx_rowid"));
    if (!numbering.sql.isEmpty())
        c_.run(numbering.sql, numbering.params);
    rows.clear();
    // One row per year with the last number given out, so that later receipts continue from it
    // instead of repeating one.
    for (auto i = lastReceipt.cbegin(); i != lastReceipt.cend(); ++i)
        rows.append({i.key(), i.value()});
    insert(QStringLiteral("收据计数"), {QStringLiteral("年份"), QStringLiteral("上一号")}, rows);
    // The lines went in around the ledger's functions: each trainee's standing from them.
    QElapsedTimer timer;
    timer.start();
    fees::restateAll(c_);
    out() << QStringLiteral("学员欠费: rewritten from the ledger in %1 ms").arg(timer.elapsed()) << Qt::endl;
}

// Returns false as soon as help is asked for, without looking at later arguments or requiring a
// database. Otherwise it returns true with the counts that depend on --school filled in, or throws
// DbError. An option given twice keeps its last value.
bool parse(const QStringList &args, Options &o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Moves the loop's index on, so the value is not read again as an option. Whatever follows
        // is taken, even if it begins with two dashes.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw DbError(QStringLiteral("%1 needs a value").arg(a));
            return args.at(++i);
        };
        // Text that is not a number, or is too large for int, fails the conversion. Refusing
        // negatives keeps -1 free to mean "not given".
        const auto number = [&]() {
            bool ok = false;
            const int n = value().toInt(&ok);
            if (!ok || n < 0)
                throw DbError(QStringLiteral("%1 needs a number of zero or more").arg(a));
            return n;
        };
        if (a == QLatin1String("--config"))
            o.config = value();
        else if (a == QLatin1String("--database"))
            o.database = value();
        else if (a == QLatin1String("--sqlite"))
            o.sqlite = value();
        else if (a == QLatin1String("--trainees"))
            o.trainees = number();
        else if (a == QLatin1String("--vehicles"))
            o.vehicles = number();
        else if (a == QLatin1String("--coaches"))
            o.coaches = number();
        else if (a == QLatin1String("--departments"))
            o.departments = number();
        else if (a == QLatin1String("--grades"))
            o.grades = number();
        else if (a == QLatin1String("--buildings"))
            o.buildings = number();
        else if (a == QLatin1String("--floors"))
            o.floors = number();
        else if (a == QLatin1String("--rooms"))
            o.rooms = number();
        else if (a == QLatin1String("--allocations"))
            o.allocations = number();
        else if (a == QLatin1String("--records"))
            o.records = number();
        else if (a == QLatin1String("--sessions"))
            o.sessions = number();
        else if (a == QLatin1String("--attempts"))
            o.attempts = number();
        else if (a == QLatin1String("--ledger"))
            o.ledger = number();
        else if (a == QLatin1String("--school"))
            o.school = true;
        else if (a == QLatin1String("--seed"))
            o.seed = unsigned(number());
        else if (a == QLatin1String("--replace"))
            o.replace = true;
        else if (a == QLatin1String("-h") || a == QLatin1String("--help"))
            return false;
        else
            throw DbError(QStringLiteral("unknown option %1").arg(a));
    }
    // True when both are given as well as when neither is.
    if (o.config.isEmpty() == o.sqlite.isEmpty())
        throw DbError(QStringLiteral("give either --config or --sqlite"));
    // Worked out after the loop so that --school and --trainees may come in either order: with 500
    // trainees, --school means 5000 sessions, 2000 attempts and 5000 ledger lines. An explicit 0
    // stays 0 and leaves that part out.
    if (o.sessions < 0)
        o.sessions = o.school ? 10 * o.trainees : 0;
    if (o.attempts < 0)
        o.attempts = o.school ? 4 * o.trainees : 0;
    if (o.ledger < 0)
        o.ledger = o.school ? 10 * o.trainees : 0;
    return true;
}

} // namespace

// Returns 0 after a finished run or the help text, and 1 after an error, whose message goes to the
// error stream.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("jiaxiao"));
    try {
        Options o;
        if (!parse(QCoreApplication::arguments().mid(1), o)) {
            out() << kUsage;
            return 0;
        }
        ConnectionSettings settings;
        if (!o.config.isEmpty()) {
            if (!QFileInfo(o.config).isFile())
                throw DbError(QStringLiteral("configuration file not found: %1").arg(o.config));
            // Reads each key from the file's "sql" section, with the reader's own default for a
            // missing one. --database is applied afterwards, so it wins over the file; with
            // --sqlite it has no effect.
            settings = readConnectionSettings([&](const QString &key, const QString &def) {
                return readProfileString(o.config, QStringLiteral("sql"), key, def);
            });
            if (!o.database.isEmpty())
                settings.database = o.database;
        } else {
            settings.backend = Backend::SQLite;
            settings.server = QFileInfo(o.sqlite).absoluteFilePath();
        }
        Connection connection(QStringLiteral("generate"));
        connection.setSettings(settings);
        // Tested before the connection is first used, because opening a missing SQLite file may
        // create it and hide that the tables are still to be made. An empty file is a valid empty
        // database to SQLite. An existing file is taken as it is, and other servers must already
        // have the database.
        if (settings.backend == Backend::SQLite && !QFileInfo::exists(sqliteFilePath(settings))) {
            const QString path = sqliteFilePath(settings);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw DbError(QStringLiteral("cannot create %1").arg(path));
            file.close();
            schema::createTables(connection);
            out() << "created " << QDir::toNativeSeparators(path) << Qt::endl;
        }
        QElapsedTimer timer;
        timer.start();
        Generator(connection, o).run();
        out() << QStringLiteral("done in %1 ms").arg(timer.elapsed()) << Qt::endl;
        // The generator never writes users: a database it created has none, so nobody can log in yet.
        Query users(&connection);
        if (users::names(users).isEmpty())
            out() << "the database has no users yet: add one with \"jiaxiao-setup --config <SysConfig.ini naming it> "
                     "adduser <name>\"" << Qt::endl;
        return 0;
    } catch (const DbError &e) {
        err() << "generate: " << e.message() << Qt::endl;
    } catch (const std::exception &e) {
        // Catches the standard library's exceptions, such as running out of memory with very large
        // counts, so that they too end in a message and status 1.
        err() << "generate: " << e.what() << Qt::endl;
    }
    return 1;
}
