// Benchmark of the trainee entry window's showing at 100,000 trainees and 10,000 vehicles against
// bare queries reading the same rows (SQLite; PostgreSQL too when JX_TEST_PG_HOST names a server).
#include "data/datamodule.h"
#include "data/connection.h"
#include "support/bulk.h"
#include "support/testdb.h"
#include "data/dberror.h"
#include "data/schema.h"
#include "forms/registers/Unit3.h"
#include "ui/grid.h"
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
// 100,000 trainees over 10,000 vehicles and 20 grades give each vehicle 10 trainees and each grade
// 5,000.
constexpr int kTrainees = 100000;
constexpr int kVehicles = 10000;
constexpr int kGrades = 20;

using jxtest::insertRows;

void generate(Connection &c)
{
    insertRows(c, QStringLiteral("车辆"), {QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"),
                                          QStringLiteral("bj")},
               kVehicles, [](int r, int k) {
                   switch (k) {
                   case 0: return QStringLiteral("部门%1").arg(r % 12);
                   case 1: return QStringLiteral("教练%1").arg(r % 300);
                   // Plates have five padded digits, 京A00000 to 京A09999, so all 10,000 are
                   // distinct and the pick list can be checked by its count.
                   case 2: return QStringLiteral("京A%1").arg(r, 5, 10, QLatin1Char('0'));
                   default: return QStringLiteral("小型货车");
                   }
               });
    // Grades C0 to C19 with amounts 1000 to 1019, the amounts passed as text.
    insertRows(c, QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, kGrades,
               [](int r, int k) { return k == 0 ? QStringLiteral("C%1").arg(r) : QString::number(1000 + r); });
    insertRows(c, QStringLiteral("受训人员信息"),
               {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("jg"),
                QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"), QStringLiteral("bj")},
               kTrainees, [](int r, int k) {
                   switch (k) {
                   case 0: return QStringLiteral("2024%1").arg(r, 6, 10, QLatin1Char('0'));
                   case 1: return QStringLiteral("学员%1").arg(r);
                   case 2: return r % 3 ? QStringLiteral("男") : QStringLiteral("女");
                   case 3: return QStringLiteral("籍贯%1").arg(r % 34);
                   // In these rows yx holds a plate and zy a grade, matching the titles in
                   // bareRead. The format must be the one used for the vehicles: trainee 12345
                   // gets 京A02345, which is vehicle 2345.
                   case 4: return QStringLiteral("京A%1").arg(r % kVehicles, 5, 10, QLatin1Char('0'));
                   case 5: return QStringLiteral("C%1").arg(r % kGrades);
                   // nj and bj are left without text; the trainee statement below does not select
                   // them.
                   default: return QString();
                   }
               });
}

// The same three statements the window runs, read with plain forward-only queries.
qint64 bareRead(Connection &c)
{
    // Each value is fetched and counted, so the baseline includes the cost of getting the data out
    // of the driver.
    qint64 values = 0;
    for (const QString &sql :
         {QStringLiteral("select * from 车辆"), QStringLiteral("select *  from 等级"),
          QStringLiteral("select xh as 编号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 等级 from 受训人员信息")}) {
        QSqlQuery q = c.run(sql);
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                values += q.value(i).isValid();
    }
    return values;
}

// Sorts its own copy and takes the middle one: with five rounds that is index 2, so one slow first
// round does not set the result.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

bool runOn(const QString &label, const ConnectionSettings &settings)
{
    // A separate connection for filling the tables; the window and the bare queries are measured
    // after it has finished.
    Connection setup(QStringLiteral("bench-setup"));
    setup.setSettings(settings);
    QElapsedTimer t;
    t.start();
    generate(setup);
    std::printf("[%s] generated %d trainees, %d vehicles, %d grades in %lld ms\n", qPrintable(label), kTrainees,
                kVehicles, kGrades, t.elapsed());

    if (!dm)
        dm = new Tdm;
    dm->ADOConnection1->setSettings(settings);
    bareRead(*dm->ADOConnection1); // warm the caches and the connection for both sides

    // Constructed once, outside the timing. Its first showing is not warmed up beforehand, and the
    // median absorbs that.
    Txsxxll w;
    QVector<double> shows, bares;
    for (int round = 0; round < 5; ++round) {
        t.restart();
        w.show();
        // Keeps the events posted by the showing inside the measured time, before the sample is
        // taken.
        QApplication::processEvents();
        shows << t.nsecsElapsed() / 1e6;
        // Hidden after the sample and before the clock restarts, so hiding counts for neither
        // side; the next round needs a hidden window to show.
        w.hide();
        t.restart();
        bareRead(*dm->ADOConnection1);
        bares << t.nsecsElapsed() / 1e6;
    }
    // The widgets are looked up by object name, so renaming them in the window means changing
    // these strings as well.
    auto *vehicles = w.findChild<QComboBox *>(QStringLiteral("FlatComboBox2"));
    auto *grid = w.findChild<ui::DataGrid *>(QStringLiteral("DBGrid1"));
    // One entry per vehicle and one grid row per trainee are required, with no blank entry added
    // to the list.
    const bool filled = vehicles->count() == kVehicles && grid->model()->rowCount() == kTrainees;

    w.show();
    // Finishes the showing first, so that the popup's time holds only the opening of the list.
    QApplication::processEvents();
    t.restart();
    vehicles->showPopup();
    QApplication::processEvents();
    const double popup = t.nsecsElapsed() / 1e6;
    vehicles->hidePopup();
    w.hide();

    const double show = median(shows), bare = median(bares);
    std::printf("[%s] showing the trainee window: %.1f ms (median of 5); bare queries: %.1f ms; ratio %.2f "
                "(goal <= 2.00)\n",
                qPrintable(label), show, bare, show / bare);
    std::printf("[%s] vehicle pick list popup with %d entries: %.1f ms; lists and grid filled: %s\n",
                qPrintable(label), kVehicles, popup, filled ? "yes" : "NO");
    // Closed before the caller's test database is destroyed at the end of its loop step.
    dm->ADOConnection1->close();
    // The goal of a ratio up to 2 written as a product, which needs no division. The popup time is
    // reported only and has no limit.
    return filled && show <= 2 * bare;
}
} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is constructed, as the platform is chosen there; a platform
    // already named is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    try {
        // A fresh database with the real tables on each backend the tests use.
        for (const QString &backend : jxtest::backends()) {
            jxtest::TestDatabase db(backend);
            // The call comes first, so a failure on one backend does not keep the next from being
            // measured.
            ok = runOn(backend, db.settings()) && ok;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    delete dm;
    return ok ? 0 : 1;
}
