// Benchmark of the table-editor windows at 100,000 rows: the coach window's first showing against a
// bare query reading the same rows, grid scrolling, and the peak memory (SQLite; PostgreSQL too
// when JX_TEST_PG_HOST names a server).
#include "benchutil.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "forms/editors/Unit14.h"
#include "support/testdb.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>

namespace {
constexpr int kCoaches = 100000;

// Fills 教练 on the server side from a row counter: the count is the only value sent.
void generateCoaches(Connection &c)
{
    const QString rows = dialectOf(conn::settings(c)) == Dialect::PostgreSQL
                             ? QStringLiteral("select i from generate_series(1, :n) as s(i)")
                             : QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s "
                                              "where i < :n) select i from s");
    const QString concat = dialectOf(conn::settings(c)) == Dialect::PostgreSQL ? QStringLiteral("i::text") : QStringLiteral("i");
    conn::run(c, QStringLiteral("insert into 教练(名称, 电话, 性别) select '教练' || %1, '1380000' || %1, "
                         "case when i %% 3 = 0 then '女' else '男' end from (%2) as r")
              .arg(concat, rows)
              .replace(QStringLiteral("%%"), QStringLiteral("%")),
          {{QStringLiteral("n"), kCoaches}});
}

// What the window's first showing must at least do: read every value of every row.
qint64 bareRead(Connection &c)
{
    QSqlQuery q = conn::run(c, QStringLiteral("select * from 教练"));
    const int columns = q.record().count();
    qint64 nulls = 0;
    for (; q.next();) {
        for (int col = 0; col < columns; ++col)
            nulls += q.value(col).isNull() ? 1 : 0;
    }
    return nulls;
}

double best(const QVector<double> &times) { return *std::min_element(times.begin(), times.end()); }


bool runOn(const QString &label)
{
    jxtest::TestDatabase db(label); // a fresh database with the schema; dm points at it
    generateCoaches(db.check());
    bareRead(*dm->ADOConnection1); // warm the caches and the connection for both sides
    const double before = bench::statusMb("VmRSS");

    // Each round a fresh window, so that every showing is a first showing.
    QVector<double> shows, bares;
    QElapsedTimer t;
    for (int round = 0; round < 5; ++round) {
        TForm14 w;
        t.start();
        w.show();
        QApplication::processEvents();
        shows << t.nsecsElapsed() / 1e6;
        if (w.DBGridEh1->model()->rowCount() != kCoaches) {
            std::printf("[%s] the grid shows %d rows\n", qPrintable(label), w.DBGridEh1->model()->rowCount());
            return false;
        }
        t.restart();
        bareRead(*dm->ADOConnection1);
        bares << t.nsecsElapsed() / 1e6;
    }

    // Scrolling: page steps through the whole grid and jumps to its ends, each step painted.
    TForm14 w;
    w.show();
    QApplication::processEvents();
    QScrollBar *bar = w.DBGridEh1->verticalScrollBar();
    double worst = 0, total = 0;
    int steps = 0;
    auto paintStep = [&](int value) {
        t.restart();
        bar->setValue(value);
        w.DBGridEh1->viewport()->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        total += ms;
        ++steps;
    };
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->maximum() / 200))
        paintStep(v);
    for (int i = 0; i < 20; ++i)
        paintStep(i % 2 ? 0 : bar->maximum());

    const double show = best(shows), bare = best(bares);
    std::printf("[%s] coach window's first showing over %d rows: %.1f ms (best of 5); bare query: %.1f ms; "
                "ratio %.2f (goal <= 2.00)\n",
                qPrintable(label), kCoaches, show, bare, show / bare);
    std::printf("[%s] grid scrolling: %d painted steps, %.2f ms on average, %.2f ms at worst\n", qPrintable(label),
                steps, total / steps, worst);
    std::printf("[%s] resident memory before the windows: %.1f MB, with the window open: %.1f MB, peak so far: "
                "%.1f MB\n",
                qPrintable(label), before, bench::statusMb("VmRSS"), bench::statusMb("VmHWM"));
    return show <= 2 * bare && worst < 50;
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // measured without a display, as the tests run
    QApplication app(argc, argv);
    int failed = 0;
    for (const QString &backend : jxtest::backends()) {
        try {
            failed += runOn(backend) ? 0 : 1;
        } catch (const DbError &e) {
            std::fprintf(stderr, "[%s] database error: %s\n", qPrintable(backend), qPrintable(e.message()));
            ++failed;
        }
    }
    delete dm;
    return failed ? 1 : 0;
}
