// Benchmarks of the dormitory windows: a 100 x 100 building, with the change log kept and without
// it, against a prepared insert of the same rows in one transaction, and the allocation window's
// showing and cascade picks with 100,000 trainees against bare queries.
//
//   bench_dormitory [sqlite|postgresql] [runs] [building]
// "building" runs the building entry alone.
// PostgreSQL uses JX_TEST_PG_HOST, JX_TEST_PG_PORT, JX_TEST_PG_USER, JX_TEST_PG_PASSWORD.
#include "data/changelog.h"
#include "data/datamodule.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "support/testdb.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Closes every message box as soon as it shows and notes when it showed.
class BoxCloser : public QObject {
public:
    QElapsedTimer clock;
    qint64 shownAt = -1;
    QString lastText;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(o)) {
                shownAt = clock.nsecsElapsed();
                lastText = box->text();
                QTimer::singleShot(0, box, [box] { box->accept(); });
            }
        }
        return false;
    }
};

// --- building entry -------------------------------------------------------------------------

// The same 10,000 rows written in this process: one prepared insert, bound and run row by row, in
// one transaction, on a connection opened beforehand (as the window's is). Returns milliseconds.
double preparedInsert(const ConnectionSettings &settings)
{
    Connection c(QStringLiteral("bench-prepared"));
    c.setSettings(settings);
    c.open();
    double ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(c.name(), false);
        QElapsedTimer clock;
        clock.start();
        if (!db.transaction())
            throw DbError(db.lastError().text());
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("insert into sskxx(sslh, ssh) values(?, ?)")))
            throw DbError(q.lastError().text());
        const QString building = QStringLiteral("1");
        for (int fl = 1; fl <= 100; ++fl)
            for (int r = 1; r <= 100; ++r) {
                q.addBindValue(building);
                q.addBindValue(fl * 100 + r);
                if (!q.exec())
                    throw DbError(q.lastError().text());
            }
        if (!db.commit())
            throw DbError(db.lastError().text());
        ms = clock.nsecsElapsed() / 1e6;
    }
    QSqlQuery count = c.run(QStringLiteral("select count(*) from sskxx"));
    if (!count.next() || count.value(0).toInt() != 10000)
        std::printf("  prepared insert: wrong row count\n");
    c.close();
    return ms;
}

// The window's click up to its success message, in milliseconds; with `logged`, the change log is
// kept as after a login.
double buildOnce(const QString &kind, bool logged, BoxCloser &boxes)
{
    jxtest::TestDatabase b(kind);
    if (logged && !changelog::start(*dm->ADOConnection1, QStringLiteral("bench"), QStringLiteral("bench")))
        std::printf("  the change log could not be started\n");
    Tsskxxll w;
    w.show();
    w.FlatEdit1->setText(QStringLiteral("1"));
    w.FlatEdit2->setText(QStringLiteral("100"));
    w.FlatEdit3->setText(QStringLiteral("100"));
    boxes.clock.start();
    boxes.shownAt = -1;
    w.FlatSpeedButton1->click(); // returns after the success box closed; timed up to its showing
    if (boxes.lastText != QStringLiteral("添加新宿舍入库成功，按确定返回"))
        std::printf("  unexpected message: %s\n", qPrintable(boxes.lastText));
    const double ms = boxes.shownAt / 1e6;
    changelog::stop(*dm->ADOConnection1);
    Connection check(QStringLiteral("bench-check"));
    check.setSettings(b.settings());
    QSqlQuery q = check.run(QStringLiteral("select (select count(*) from sskxx), (select count(*) from change_log)"));
    q.next();
    if (q.value(0).toInt() != 10000 || q.value(1).toInt() != (logged ? 10000 : 0))
        std::printf("  wrong row counts: %d rooms, %d log rows\n", q.value(0).toInt(), q.value(1).toInt());
    return ms;
}

void benchBuilding(const QString &kind, int runs, BoxCloser &boxes)
{
    std::printf("\nBuilding entry: 100 floors x 100 rooms (10,000 rows), %s, median of %d runs\n",
                qPrintable(kind), runs);
    QVector<double> bareLog, logged, prepared;
    for (int run = 0; run < runs; ++run) {
        bareLog << buildOnce(kind, false, boxes);
        logged << buildOnce(kind, true, boxes);
        std::optional<jxtest::TestDatabase> t(std::in_place, kind);
        dm->ADOConnection1->close();
        prepared << preparedInsert(t->settings());
    }
    const double base = median(prepared);
    std::printf("  window, change log kept (click to success message): %8.1f ms  ratio %.2f (goal: at most 3)\n",
                median(logged), median(logged) / base);
    std::printf("  window, no change log:                              %8.1f ms  ratio %.2f\n", median(bareLog),
                median(bareLog) / base);
    std::printf("  prepared insert, one transaction:                   %8.1f ms\n", base);
}

// --- allocation -----------------------------------------------------------------------------

struct Shape {
    const char *name;
    // Values of yx, zy, nj, bj for trainee i.
    std::function<QStringList(int)> groups;
};

void addTrainees(jxtest::TestDatabase &b, const Shape &shape, int count)
{
    Connection c(QStringLiteral("bench-fill"));
    c.setSettings(b.settings());
    c.open();
    QSqlDatabase db = QSqlDatabase::database(c.name(), false);
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into 受训人员信息(xh, xm, xb, jg, yx, zy, nj, bj) "
                             "values(?, ?, '男', '未输入', ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const QStringList g = shape.groups(i);
        q.addBindValue(QStringLiteral("T%1").arg(i, 6, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("学员%1").arg(i));
        for (const QString &v : g)
            q.addBindValue(v.isNull() ? QStringLiteral("") : v);
        if (!q.exec())
            throw DbError(q.lastError().text());
    }
    QSqlQuery rooms(db);
    rooms.prepare(QStringLiteral("insert into sskxx(sslh, ssh) values(?, ?)"));
    for (int bld = 1; bld <= 20; ++bld)
        for (int fl = 1; fl <= 6; ++fl)
            for (int r = 1; r <= 30; ++r) {
                rooms.addBindValue(QStringLiteral("%1").arg(bld));
                rooms.addBindValue(fl * 100 + r);
                rooms.exec();
            }
    db.commit();
    QSqlQuery(db).exec(QStringLiteral("analyze"));
}

// Runs a statement bare (prepared, bound, every row read as text) and returns milliseconds.
double bare(QSqlDatabase &db, const QString &sql, const QStringList &values, int *rows = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QString &v : values)
        q.addBindValue(v.isNull() ? QStringLiteral("") : v); // a null text would bind NULL
    if (!q.exec())
        throw DbError(q.lastError().text());
    int n = 0;
    QStringList out;
    while (q.next()) {
        out << q.value(0).toString();
        ++n;
    }
    if (rows)
        *rows = n;
    return clock.nsecsElapsed() / 1e6;
}

double timed(const std::function<void()> &f)
{
    QElapsedTimer clock;
    clock.start();
    f();
    return clock.nsecsElapsed() / 1e6;
}

// A pick: the list's own selection change (untimed), then the change event that the window handles.
std::function<void()> choose(QComboBox *combo)
{
    return [combo] { combo->setCurrentIndex(0); };
}
std::function<void()> picked(QComboBox *combo)
{
    return [combo] { emit combo->activated(0); };
}

void benchAllocation(const QString &kind, int runs, const QTemporaryDir &dir, const Shape &shape)
{
    const int trainees = 100000;
    std::optional<jxtest::TestDatabase> b(std::in_place, kind);
    addTrainees(*b, shape, trainees);
    Connection bareConnection(QStringLiteral("bench-bare"));
    bareConnection.setSettings(b->settings());
    bareConnection.open();
    QSqlDatabase db = QSqlDatabase::database(bareConnection.name(), false);

    Tzsfp w;
    // What each step runs, and the values the picks choose (the first item of each list).
    struct Step {
        const char *name;
        QString sql;
        std::function<QStringList()> values;
        std::function<void()> before; // untimed
        std::function<void()> act;    // timed
        QVector<double> window, query;
        int rows = 0;
    };
    QString yx, zy, nj, bj;
    QVector<Step> steps;
    // The first showing of a run empties what the run before left in the lists; the second one
    // finds them nearly empty.
    steps.append({"show (yx list, building list)", QStringLiteral("select distinct yx from 受训人员信息"),
                  [] { return QStringList(); }, [&] { w.hide(); }, [&] { w.show(); }});
    steps.append({"show again", QStringLiteral("select distinct yx from 受训人员信息"), [] { return QStringList(); },
                  [&] { w.hide(); }, [&] { w.show(); }});
    steps.append({"pick 院系 (zy list)", QStringLiteral("select distinct zy from 受训人员信息 where yx = ?"),
                  [&] { return QStringList{yx}; }, choose(w.FlatComboBox1), picked(w.FlatComboBox1)});
    steps.append({"pick 专业 (nj list)", QStringLiteral("select distinct nj from 受训人员信息 where zy = ?"),
                  [&] { return QStringList{zy}; }, choose(w.FlatComboBox2), picked(w.FlatComboBox2)});
    steps.append({"pick 年级 (bj list)", QStringLiteral("select distinct bj from 受训人员信息 where nj = ?"),
                  [&] { return QStringList{nj}; }, choose(w.FlatComboBox3), picked(w.FlatComboBox3)});
    steps.append({"pick 班级 (number list)",
                  QStringLiteral("select distinct xh from 受训人员信息 where yx = ? and zy = ? and nj = ? and bj = ?"),
                  [&] { return QStringList{yx, zy, nj, bj}; }, choose(w.FlatComboBox4), picked(w.FlatComboBox4)});
    steps.append({"pick 学号 (name look-up)", QStringLiteral("select distinct xm from 受训人员信息 where xh = ?"),
                  [&] { return QStringList{w.FlatComboBox5->itemText(0)}; }, choose(w.FlatComboBox5),
                  picked(w.FlatComboBox5)});
    steps.append({"pick 宿舍楼号 (room list)", QStringLiteral("select distinct ssh from sskxx where sslh = ?"),
                  [&] { return QStringList{w.FlatComboBox7->itemText(0)}; }, choose(w.FlatComboBox7),
                  picked(w.FlatComboBox7)});

    // Each run goes through the window's steps, then through the same statements bare, so that
    // each side pays for its own earlier results (a big list freed makes the next allocations slower).
    for (int run = -1; run < runs; ++run) { // run -1 warms the caches up
        QVector<QStringList> values;
        QVector<double> tw;
        for (Step &s : steps) {
            s.before();
            tw << timed(s.act);
            yx = w.FlatComboBox1->itemText(0);
            zy = w.FlatComboBox2->itemText(0);
            nj = w.FlatComboBox3->itemText(0);
            bj = w.FlatComboBox4->itemText(0);
            values << s.values();
        }
        for (int i = 0; i < steps.size(); ++i) {
            Step &s = steps[i];
            double tq = bare(db, s.sql, values[i], &s.rows);
            if (s.sql.contains(QStringLiteral("distinct yx"))) // a showing runs two statements
                tq += bare(db, QStringLiteral("select distinct sslh from sskxx"), {});
            if (run >= 0) {
                s.window << tw[i];
                s.query << tq;
            }
        }
    }
    std::printf("\nAllocation window, %s, %d trainees (%s), median of %d runs\n", qPrintable(kind), trainees,
                shape.name, runs);
    std::printf("  %-28s %8s %10s %10s %7s\n", "step", "rows", "window ms", "bare ms", "ratio");
    double worst = 0;
    for (const Step &s : steps) {
        const double ratio = median(s.window) / median(s.query);
        worst = std::max(worst, ratio);
        std::printf("  %-28s %8d %10.2f %10.2f %7.2f\n", s.name, s.rows, median(s.window), median(s.query), ratio);
    }
    std::printf("  worst ratio: %.2f (goal: at most 2)\n", worst);
    w.hide();
    bareConnection.close();
    b.reset();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sqlite");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (kind == QLatin1String("postgresql") && qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST")) {
        std::fprintf(stderr, "set JX_TEST_PG_HOST (and the other JX_TEST_PG_* variables)\n");
        return 2;
    }
    QTemporaryDir dir;
    dm = new Tdm;
    BoxCloser boxes;
    app.installEventFilter(&boxes);
    try {
        benchBuilding(kind, runs, boxes);
        if (argc > 3 && QByteArray(argv[3]) == "building") {
            delete dm;
            return 0;
        }
        const Shape shapes[] = {
            // As the trainee entry writes them: plate (300), licence grade (7), empty nj and bj.
            {"300 plates x 7 grades, empty nj/bj",
             [](int i) {
                 static const char *grades[] = {"A1", "A2", "B1", "B2", "C1", "C2", "C3"};
                 return QStringList{QStringLiteral("京A%1").arg(i % 300, 5, 10, QLatin1Char('0')),
                                    QString::fromLatin1(grades[(i / 300) % 7]), QString(), QString()};
             }},
            // Everybody in one group: the number list holds all 100,000 trainees.
            {"one group of 100,000",
             [](int) {
                 return QStringList{QStringLiteral("京A00001"), QStringLiteral("C1"), QString(), QString()};
             }},
        };
        for (const Shape &s : shapes)
            benchAllocation(kind, runs, dir, s);
    } catch (const DbError &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    delete dm;
    return 0;
}
