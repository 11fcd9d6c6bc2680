// Benchmark of the dormitory statistics, student query and accommodation query windows at 100,000
// trainees (50,000 housed) against bare statements reading the same rows, with the query plans
// (SQLite; PostgreSQL too when JX_TEST_PG_HOST names a server).
#include "data/datamodule.h"
#include "data/connection.h"
#include "data/query.h"
#include "support/bulk.h"
#include "support/testdb.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/queries/Unit8.h"
#include "forms/queries/Unit9.h"
#include "ui/grid.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
// With 20 buildings of 600 rooms there are 12,000 rooms. The checks in runOn are computed from
// these constants, so a new size needs no second edit there, except for the list of 300 coaches.
constexpr int kTrainees = 100000;
constexpr int kBuildings = 20;
constexpr int kRoomsPerBuilding = 600;
// An odd number, so that the median is a measured run: of seven sorted times, the one at index 3.
constexpr int kRounds = 7;

using jxtest::insertRows;

// Pads the row number to six digits, so row 42 becomes 2024000042. Rows 0 to 99,999 fit that
// width, which keeps the numbers distinct and equally long.
QString xhOf(int r) { return QStringLiteral("2024%1").arg(r, 6, 10, QLatin1Char('0')); }
// Integer division groups consecutive rooms: rooms 0 to 599 are in building 1, room 600 opens
// building 2 and room 11,999 is in building 20.
QString buildingOf(int room) { return QString::number(1 + room / kRoomsPerBuilding); }
// Numbers run from 101 to 700 and repeat in each building, so the distinct ssh values are 600
// although there are 12,000 rooms.
int roomNumberOf(int room) { return 101 + room % kRoomsPerBuilding; }

// 12,000 rooms; every second trainee housed, four to a room.
void generate(Connection &c)
{
    const int rooms = kBuildings * kRoomsPerBuilding;
    // The callback gets the row and the column's position in the name list, so the order of the
    // names and the order of the cases must change together.
    insertRows(c, QStringLiteral("sskxx"), {QStringLiteral("sslh"), QStringLiteral("ssh")}, rooms,
               [](int r, int k) { return k == 0 ? QVariant(buildingOf(r)) : QVariant(roomNumberOf(r)); });
    insertRows(c, QStringLiteral("受训人员信息"),
               {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("jg"),
                QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"), QStringLiteral("bj")},
               kTrainees, [](int r, int k) -> QVariant {
                   switch (k) {
                   case 0: return xhOf(r);
                   case 1: return QStringLiteral("学员%1").arg(r);
                   case 2: return r % 3 ? QStringLiteral("男") : QStringLiteral("女");
                   case 3: return QStringLiteral("籍贯%1").arg(r % 34);
                   case 4: return QStringLiteral("部门%1").arg(r % 12);
                   // 300 different coaches; the student query's check below counts on exactly that
                   // many entries in its second list.
                   case 5: return QStringLiteral("教练%1").arg(r % 300);
                   case 6: return QStringLiteral("20%1").arg(20 + r % 5);
                   default: return QStringLiteral("%1班").arg(r % 40);
                   }
               });
    insertRows(c, QStringLiteral("zs"), {QStringLiteral("sslh"), QStringLiteral("ssh"), QStringLiteral("xh")},
               kTrainees / 2, [](int r, int k) -> QVariant {
                   // Four consecutive rows share a room. With 50,000 rows r / 4 reaches 12,499, so
                   // the remainder wraps round and rooms 0 to 499 receive a second group of four.
                   const int room = (r / 4) % (kBuildings * kRoomsPerBuilding);
                   switch (k) {
                   case 0: return buildingOf(room);
                   // Written as text here, while sskxx is given the same number as an integer; the
                   // occupants query also binds its room as text.
                   case 1: return QString::number(roomNumberOf(room));
                   // Takes the even trainees, 0 to 99,998, each once, so the distinct xh count of
                   // zs is the full 50,000.
                   default: return xhOf(2 * r);
                   }
               });
}

// Runs statements with plain forward-only queries, reading every value.
qint64 bareRead(Connection &c, const QList<QPair<QString, SqlParams>> &statements)
{
    // Counting the valid values makes the loop fetch each column of each row, so the bare side
    // pays for reading the data and not just for running the statement.
    qint64 values = 0;
    for (const auto &s : statements) {
        QSqlQuery q = c.run(s.first, s.second);
        // The column count is taken once per statement, which keeps the building of a record out
        // of the row loop.
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                values += q.value(i).isValid();
    }
    return values;
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. The
// list must not be empty; for an even count this gives the upper of the two middle values.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Milliseconds with a fraction, from the nanosecond clock, since some of the statements may take
// less than one millisecond.
double timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// The plan of a statement. PostgreSQL cannot explain a statement with values bound, so the
// statement is prepared with its placeholders as $1, $2, ... and its generic plan explained.
void printPlan(Connection &c, const QString &label, bool sqlite, const QString &sql, const SqlParams &params = {})
{
    QStringList lines;
    if (sqlite) {
        // SQLite returns one row per plan step, with the readable text in the last column; the
        // values can stay bound here.
        QSqlQuery q = c.run(QStringLiteral("explain query plan ") + sql, params);
        while (q.next())
            lines << q.value(q.record().count() - 1).toString().trimmed();
    } else {
        QString text = sql;
        QStringList nulls;
        for (int i = 0; i < params.size(); ++i) {
            // The exchange is plain text replacement, in the order of the parameters: for the
            // occupants :sslh becomes $1 and :ssh becomes $2. A name that begins a later name
            // would also change part of that one.
            text.replace(QLatin1Char(':') + params.at(i).first, QStringLiteral("$%1").arg(i + 1));
            // A generic plan does not depend on the values, so one NULL per parameter is enough to
            // satisfy execute.
            nulls << QStringLiteral("NULL");
        }
        // Without this PostgreSQL would plan for the given values on the first executions, and the
        // plan shown would be the one for NULL.
        c.run(QStringLiteral("set plan_cache_mode = force_generic_plan"));
        c.run(QStringLiteral("prepare jxplan as ") + text);
        // The parentheses are left out when there are no parameters, because PostgreSQL does not
        // accept an empty list after execute.
        QSqlQuery q = c.run(QStringLiteral("explain execute jxplan")
                            + (nulls.isEmpty() ? QString() : QLatin1Char('(') + nulls.join(QLatin1Char(',')) + QLatin1Char(')')));
        while (q.next())
            lines << q.value(0).toString().trimmed();
        // A prepared statement lasts as long as its session, so the name has to be freed before
        // the next call can prepare jxplan again.
        c.run(QStringLiteral("deallocate jxplan"));
        // Puts the planner back to its normal choice, so the statements timed later on this
        // connection are not held to generic plans.
        c.run(QStringLiteral("reset plan_cache_mode"));
    }
    std::printf("    plan [%s]: %s\n", qPrintable(label), qPrintable(lines.join(QStringLiteral(" | "))));
}

// Each of the four counts wraps a distinct subquery and gives one row with one value. The alias
// after "as" also serves as the label in the report, so the word order at the start matters.
const QString kCount1 = QStringLiteral("select count(a.sslh) as sslhcount from (select distinct sslh from sskxx) as a ");
const QString kCount2 = QStringLiteral("select count(a.ssh) as sshcount from (select distinct ssh from sskxx) as a ");
const QString kCount3 = QStringLiteral("select count(a.xh) as stucount from (select distinct xh from 受训人员信息) as a ");
const QString kCount4 = QStringLiteral("select count(a.xh) as sturzcount from (select distinct xh from zs) as a ");
const QString kStudentAll = QStringLiteral(
    "select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯, yx as 部门,zy as 教练, nj as 年级, bj as 班级 from 受训人员信息");
const QString kOccupants = QStringLiteral(
    "select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 部门,zy as 教练,nj as 级别,bj as 班级 "
    "from 受训人员信息 where xh in (select xh from zs where sslh = :sslh and ssh = :ssh)");
const QString kByNumber = QStringLiteral("select sslh,ssh from zs where xh = :xh");
const QString kByName =
    QStringLiteral("select sslh,ssh from zs where xh in (select xh from 受训人员信息 where xm = :xm)");

// Medians in milliseconds for the two sides. A ratio above 1 is what the window costs on top of
// the bare reading.
struct Figure {
    double window = 0, bare = 0;
    double ratio() const { return window / bare; }
};

// Median of kRounds alternating runs of the window's work and of the bare statements.
Figure compare(const std::function<void()> &window, const std::function<void()> &bare)
{
    window();
    bare(); // warm both
    QVector<double> w, b;
    for (int i = 0; i < kRounds; ++i) {
        w << timed(window);
        b << timed(bare);
    }
    return {median(w), median(b)};
}

// Returns false when the statistics show wrong counts or exceed 1.5 times the bare time, or when
// the student list is not filled. The other figures are printed for reading and do not affect the
// result.
bool runOn(const QString &label, const ConnectionSettings &settings)
{
    const bool sqlite = settings.backend == Backend::SQLite;
    // The rows are written through a connection of its own, so the one that is measured starts
    // without the work of generating them.
    Connection setup(QStringLiteral("bench-setup"));
    setup.setSettings(settings);
    QElapsedTimer t;
    t.start();
    generate(setup);
    // PostgreSQL refuses vacuum inside a transaction block, so the generated rows must be
    // committed by this point. The time printed next includes this step.
    if (!sqlite)
        setup.run(QStringLiteral("vacuum analyze")); // as autovacuum leaves a settled database
    std::printf("[%s] generated %d trainees, %d housed, %d rooms in %lld ms\n", qPrintable(label), kTrainees,
                kTrainees / 2, kBuildings * kRoomsPerBuilding, t.elapsed());

    // Created for the first backend and reused for the next one, which only changes the settings;
    // main deletes it.
    if (!dm)
        dm = new Tdm;
    dm->ADOConnection1->setSettings(settings);
    Connection &c = *dm->ADOConnection1;
    bool ok = true;

    // Dormitory statistics: the showing against the four bare count statements.
    {
        // The window is built once, outside the timing, so the figure covers showing it and not
        // constructing it.
        Tsskxxcx w;
        const Figure f = compare(
            [&] {
                w.show();
                // Hiding is part of each round because show() on a window that is already visible
                // would do nothing the next time.
                w.hide();
            },
            [&] { bareRead(c, {{kCount1, {}}, {kCount2, {}}, {kCount3, {}}, {kCount4, {}}}); });
        // The labels must read 20, 600, 100000 and 50000, so a fast window with wrong numbers
        // still fails.
        const bool right = w.Label3->text() == QString::number(kBuildings)
            && w.Label4->text() == QString::number(kRoomsPerBuilding) && w.Label6->text() == QString::number(kTrainees)
            && w.Label8->text() == QString::number(kTrainees / 2);
        std::printf("[%s] statistics showing: %.2f ms; four bare counts: %.2f ms; ratio %.2f (goal <= 1.50); "
                    "counts %s\n",
                    qPrintable(label), f.window, f.bare, f.ratio(), right ? "right" : "WRONG");
        ok = ok && right && f.ratio() <= 1.5;
        for (const QString &s : {kCount1, kCount2, kCount3, kCount4}) {
            // The fourth word of the statement, counted from 0: "select count(a.sslh) as
            // sslhcount" gives sslhcount.
            const QString name = s.section(QLatin1Char(' '), 3, 3);
            // Both sides are the same statement, since compare needs two; only the second median
            // is printed.
            const Figure one = compare([&] { bareRead(c, {{s, {}}}); }, [&] { bareRead(c, {{s, {}}}); });
            std::printf("    %s alone: %.2f ms\n", qPrintable(name), one.bare);
            printPlan(c, name, sqlite, s);
        }
    }

    // Student query: two distinct lists and the full list at showing; a department query.
    {
        Txskxxcx w;
        const Figure show = compare(
            [&] {
                w.show();
                // Handles the events that the showing has posted, so that work left to the event
                // loop falls inside the timing.
                QApplication::processEvents();
                w.hide();
            },
            [&] {
                bareRead(c, {{QStringLiteral("select distinct yx from 受训人员信息"), {}},
                             {QStringLiteral("select distinct zy from 受训人员信息"), {}},
                             {kStudentAll, {}}});
            });
        // The grid must report all 100,000 rows and the second list its 300 coaches; otherwise the
        // time would be for a partly loaded window.
        const bool filled = w.DBGrid1->model()->rowCount() == kTrainees && w.FlatComboBox2->count() == 300;
        std::printf("[%s] student query showing (%d rows, two lists): %.1f ms; bare: %.1f ms; ratio %.2f; %s\n",
                    qPrintable(label), kTrainees, show.window, show.bare, show.ratio(), filled ? "filled" : "NOT FILLED");
        ok = ok && filled;
        w.show();
        // Department 3 holds the trainees with r % 12 equal to 3, which are 8,334 of the 100,000.
        const SqlParams dept{{QStringLiteral("v"), QStringLiteral("部门3")}};
        const Figure query = compare(
            [&] {
                w.FlatComboBox1->setEditText(QStringLiteral("部门3"));
                w.FlatSpeedButton3->click();
            },
            [&] { bareRead(c, {{kStudentAll + QStringLiteral(" where yx = :v"), dept}}); });
        std::printf("[%s] student query by department (%d rows): %.1f ms; bare: %.1f ms; ratio %.2f\n",
                    qPrintable(label), w.ADOQuery1->recordCount(), query.window, query.bare, query.ratio());
        w.hide();
        printPlan(c, QStringLiteral("by yx"), sqlite, kStudentAll + QStringLiteral(" where yx = :v"), dept);
        // The search by name is not timed; its plan is printed to show how the table is reached by
        // that column.
        printPlan(c, QStringLiteral("by xm"), sqlite, kStudentAll + QStringLiteral(" where xm = :v"),
                  {{QStringLiteral("v"), QStringLiteral("学员7")}});
    }

    // Accommodation query: the showing (two lists), the two lookups and a room's occupants.
    {
        Tzscx w;
        const Figure show = compare(
            [&] {
                w.show();
                QApplication::processEvents();
                w.hide();
            },
            [&] {
                bareRead(c, {{QStringLiteral("select distinct sslh from sskxx"), {}},
                             {QStringLiteral("select distinct ssh from sskxx"), {}}});
            });
        std::printf("[%s] accommodation query showing (two lists): %.2f ms; bare: %.2f ms; ratio %.2f\n",
                    qPrintable(label), show.window, show.bare, show.ratio());
        w.show();
        // Trainee 4242 is even and therefore housed: it is row 2121 of zs, in room 530, which is
        // building 1, number 631.
        const SqlParams number{{QStringLiteral("xh"), xhOf(4242)}};
        const SqlParams name{{QStringLiteral("xm"), QStringLiteral("学员4242")}};
        // Building 3, number 250 is room 1349. That lies beyond the first 500 rooms, so it has
        // four occupants, the even trainees 10,792 to 10,798.
        const SqlParams room{{QStringLiteral("sslh"), QStringLiteral("3")}, {QStringLiteral("ssh"), QStringLiteral("250")}};
        const Figure lookups = compare(
            [&] {
                w.FlatEdit1->setText(xhOf(4242));
                w.FlatSpeedButton1->click();
                w.FlatEdit2->setText(QStringLiteral("学员4242"));
                w.FlatSpeedButton2->click();
            },
            [&] { bareRead(c, {{kByNumber, number}, {kByName, name}}); });
        std::printf("[%s] accommodation lookups by number and by name: %.2f ms; bare: %.2f ms; ratio %.2f\n",
                    qPrintable(label), lookups.window, lookups.bare, lookups.ratio());
        // The room is chosen before the clock starts, so the figure covers the button's work
        // alone. findText gives -1 for a missing entry, which would leave nothing selected.
        w.FlatComboBox1->setCurrentIndex(w.FlatComboBox1->findText(QStringLiteral("3")));
        w.FlatComboBox2->setCurrentIndex(w.FlatComboBox2->findText(QStringLiteral("250")));
        const Figure occupants =
            compare([&] { w.FlatSpeedButton3->click(); }, [&] { bareRead(c, {{kOccupants, room}}); });
        std::printf("[%s] room occupants (%d rows): %.2f ms; bare: %.2f ms; ratio %.2f\n", qPrintable(label),
                    w.ADOQuery1->recordCount(), occupants.window, occupants.bare, occupants.ratio());
        const QStringList lines = w.FlatMemo1->toPlainText().split(QLatin1Char('\n'));
        std::printf("[%s] last answer: %s\n", qPrintable(label), qPrintable(lines.last()));
        w.hide();
        printPlan(c, QStringLiteral("by number"), sqlite, kByNumber, number);
        printPlan(c, QStringLiteral("by name"), sqlite, kByName, name);
        printPlan(c, QStringLiteral("occupants"), sqlite, kOccupants, room);
    }
    // The caller's test database goes away after this function returns, so the shared connection
    // lets go of it first. The windows have already been destroyed at the end of their blocks.
    c.close();
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    // Runs without a display unless a platform is named. It has to come before QApplication, which
    // reads the variable when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    sjcx = new Tsjcx; // the statistics window asks it to close, as at run time
    try {
        // A fresh database with the real tables on each backend the tests use.
        for (const QString &backend : jxtest::backends()) {
            jxtest::TestDatabase db(backend);
            // runOn stands on the left so that it still runs when an earlier backend has failed;
            // the other order would skip it.
            ok = runOn(backend, db.settings()) && ok;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        // Status 2 separates a database error from 1, a missed goal or a failed check.
        return 2;
    }
    delete sjcx;
    // Deleted while the application object still exists. With no backend run dm is still null,
    // which delete accepts.
    delete dm;
    return ok ? 0 : 1;
}
