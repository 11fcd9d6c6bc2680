// Benchmark of the table-editor windows at 100,000 rows: the coach window's first showing against a
// bare query reading the same rows, grid scrolling, and the peak memory (SQLite; PostgreSQL too
// when JX_TEST_PG_HOST names a server).
#include "app/datamodule.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "forms/editors/Unit14.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
constexpr int kCoaches = 100000;

// Fills 教练 on the server side from a row counter: the count is the only value sent.
void generateCoaches(Connection &c)
{
    const QString rows = c.dialect() == Dialect::PostgreSQL
                             ? QStringLiteral("select i from generate_series(1, :n) as s(i)")
                             : QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s "
                                              "where i < :n) select i from s");
    const QString concat = c.dialect() == Dialect::PostgreSQL ? QStringLiteral("i::text") : QStringLiteral("i");
    c.run(QStringLiteral("insert into 教练(名称, 电话, 性别) select '教练' || %1, '1380000' || %1, "
                         "case when i %% 3 = 0 then '女' else '男' end from (%2) as r")
              .arg(concat, rows)
              .replace(QStringLiteral("%%"), QStringLiteral("%")),
          {{QStringLiteral("n"), kCoaches}});
}

// What the window's first showing must at least do: read every row and every value.
qint64 bareRead(Connection &c)
{
    QSqlQuery q = c.run(QStringLiteral("select * from 教练"));
    const int n = q.record().count();
    qint64 values = 0;
    while (q.next())
        for (int i = 0; i < n; ++i)
            values += q.value(i).isValid();
    return values;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+)"));
    const auto m = hwm.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

bool runOn(const QString &label, const ConnectionSettings &settings)
{
    {
        Connection setup(QStringLiteral("bench-setup"));
        setup.setSettings(settings);
        schema::createTables(setup, schema::findScript(dialectOf(settings)));
        generateCoaches(setup);
    }
    if (!dm)
        dm = new Tdm(nullptr, false);
    dm->ADOConnection1->setSettings(settings);
    bareRead(*dm->ADOConnection1); // warm the caches and the connection for both sides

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

    const double show = median(shows), bare = median(bares);
    std::printf("[%s] coach window's first showing over %d rows: %.1f ms (median of 5); bare query: %.1f ms; "
                "ratio %.2f (goal <= 2.00)\n",
                qPrintable(label), kCoaches, show, bare, show / bare);
    std::printf("[%s] grid scrolling: %d painted steps, %.2f ms on average, %.2f ms at worst\n", qPrintable(label),
                steps, total / steps, worst);
    std::printf("[%s] peak resident memory so far: %.1f MB\n", qPrintable(label), peakKb() / 1024.0);
    dm->ADOConnection1->close();
    return show <= 2 * bare && worst < 50;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    try {
        QTemporaryDir dir;
        ConnectionSettings sqlite;
        sqlite.backend = Backend::SQLite;
        sqlite.server = dir.filePath(QStringLiteral("bench.db"));
        QFile(sqlite.server).open(QIODevice::WriteOnly);
        ok = runOn(QStringLiteral("sqlite"), sqlite) && ok;

        if (!qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST")) {
            ConnectionSettings server;
            server.backend = Backend::PostgreSQL;
            server.server = qEnvironmentVariable("JX_TEST_PG_HOST");
            if (!qEnvironmentVariableIsEmpty("JX_TEST_PG_PORT"))
                server.server += QLatin1Char(':') + qEnvironmentVariable("JX_TEST_PG_PORT");
            server.userId = qEnvironmentVariable("JX_TEST_PG_USER");
            server.password = qEnvironmentVariable("JX_TEST_PG_PASSWORD");
            server.database = QStringLiteral("postgres");
            const QString name = QStringLiteral("jxbench_editors_%1").arg(QCoreApplication::applicationPid());
            Connection admin(QStringLiteral("bench-admin"));
            admin.setSettings(server);
            admin.run(QStringLiteral("create database \"%1\" encoding 'UTF8' template template0").arg(name));
            ConnectionSettings pg = server;
            pg.database = name;
            bool pgOk = false;
            try {
                pgOk = runOn(QStringLiteral("postgresql"), pg);
            } catch (const DbError &e) {
                std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
            }
            admin.run(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
            ok = pgOk && ok;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    delete dm;
    return ok ? 0 : 1;
}
