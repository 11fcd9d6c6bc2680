// How the windows that list trainees behave as the data grows: first showing, each action, the
// longest the GUI waits on one action, and the memory a window holds, on databases made by the
// generator (bench/generate), at whatever sizes they hold.
//
//   bench_scale /tmp/big10k.db /tmp/big100k.db /tmp/big1m.db     # SQLite files
//   bench_scale --config server.ini                               # a configured database
//
// Each file is copied first (the actions add, delete and allocate). Writes are logged, as after a
// login. A message box that an action
// shows is answered within a millisecond; the time it stood open is not counted. Every action runs
// --runs times (5 by default), the bare reads among them; each prints its median with the range,
// and the peak of the private pages (sampled) above those held before it.
#include "benchutil.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/sysconfig.h"
#include "forms/dormitory/Unit5.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit7.h"
#include "forms/registers/Unit3.h"
#include "ui/grid.h"
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <functional>

namespace {


// Answers every message box at once and keeps how long boxes stood open.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!open_.isValid())
                open_.start();
            texts << box->text();
            QAbstractButton *b = box->button(QMessageBox::Yes);
            if (!b)
                b = box->defaultButton();
            if (!b)
                b = box->escapeButton();
            openNs_ += open_.nsecsElapsed();
            open_.invalidate();
            if (b)
                b->click();
            else
                box->done(0);
        });
        timer_.start();
    }
    void reset()
    {
        openNs_ = 0;
        texts.clear();
    }
    qint64 openNs() const { return openNs_; }
    QStringList texts;

private:
    QTimer timer_;
    QElapsedTimer open_;
    qint64 openNs_ = 0;
};

struct Measure {
    QString what;
    double ms = 0;
    double mb = 0; // memory held after it, against before
};

// Times one action to the end of the painting it causes, less the time message boxes stood open;
// its memory is the peak of the private pages (RssAnon, sampled every 2 ms) above those held before.
Measure timed(const QString &what, BoxAnswerer &boxes, const std::function<void()> &action)
{
    QApplication::processEvents();
    const double before = bench::privateMb();
    std::atomic<bool> done{false};
    double peak = before;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, bench::privateMb());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    boxes.reset();
    QElapsedTimer t;
    t.start();
    action();
    QApplication::processEvents();
    const double ms = (t.nsecsElapsed() - boxes.openNs()) / 1e6;
    done = true;
    sampler.join();
    peak = std::max(peak, bench::privateMb());
    return {what, ms, peak - before};
}

template <class T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(3);
    }
    return c;
}

// The statements a window's first showing runs, each read whole with a plain forward-only query
// that fetches each value once and keeps nothing: what the window would cost if it read them all.
double bareRead(const QStringList &statements)
{
    QElapsedTimer t;
    t.start();
    qint64 values = 0;
    for (const QString &sql : statements) {
        QSqlQuery q(QSqlDatabase::database(conn::name(*dm->ADOConnection1)));
        q.setForwardOnly(true);
        q.exec(sql);
        const int n = q.record().count();
        while (q.next())
            for (int i = 0; i < n; ++i)
                values += q.value(i).isValid();
    }
    return values >= 0 ? t.nsecsElapsed() / 1e6 : 0;
}

// The floor of the trainee window's add and delete: the same trainee written and deleted with a
// log row each, in a transaction each, as prepared statements on the same connection.
std::pair<double, double> bareAddDelete(const QString &number)
{
    QSqlDatabase db = QSqlDatabase::database(conn::name(*dm->ADOConnection1));
    const QString log = QStringLiteral("insert into change_log (user_name, workstation, table_name, row_key, action, %1) "
                                       "values ('bench', 'bench_scale', '受训人员信息', :k, :a, :v)");
    QSqlQuery add(db), addLog(db), remove(db), removeLog(db);
    add.prepare(QStringLiteral("insert into 受训人员信息(xh,xm,jg,xb,yx,zy,nj,bj,电话,出生年月) "
                               "values(:xh,'测试学员','未输入','男','','',null,null,'','')"));
    addLog.prepare(log.arg(QStringLiteral("new_values")));
    remove.prepare(QStringLiteral("delete from 受训人员信息 where xh = :xh"));
    removeLog.prepare(log.arg(QStringLiteral("old_values")));
    const QString values = QStringLiteral("[{\"xh\":\"%1\",\"xm\":\"测试学员\"}]").arg(number);
    const auto written = [&](QSqlQuery &change, QSqlQuery &entry, const QString &action) {
        QElapsedTimer t;
        t.start();
        db.transaction();
        change.bindValue(QStringLiteral(":xh"), number);
        change.exec();
        entry.bindValue(QStringLiteral(":k"), number);
        entry.bindValue(QStringLiteral(":a"), action);
        entry.bindValue(QStringLiteral(":v"), values);
        entry.exec();
        db.commit();
        return t.nsecsElapsed() / 1e6;
    };
    const double added = written(add, addLog, QStringLiteral("insert"));
    const double deleted = written(remove, removeLog, QStringLiteral("delete"));
    return {added, deleted};
}

int rowsOf(const QString &sql)
{
    Query q(dm->ADOConnection1);
    q.reopen(sql);
    return q.asText(0).toInt();
}

int g_runs = 5;

// One run of every action, in order.
void runOnce(BoxAnswerer &boxes, QVector<Measure> &all, int run)
{
    {
        auto *w = new Txsxxll;
        all << timed(QStringLiteral("trainee window: first showing"), boxes, [&] { w->show(); });
        child<QLineEdit>(w, "FlatEdit1")->setText(QStringLiteral("X%1_%2").arg(QCoreApplication::applicationPid()).arg(run));
        child<QLineEdit>(w, "FlatEdit2")->setText(QStringLiteral("测试学员"));
        all << timed(QStringLiteral("trainee window: add"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton1")->click(); });
        auto *grid = child<ui::DataGrid>(w, "DBGrid1");
        grid->clickCell(0, 0);
        all << timed(QStringLiteral("trainee window: delete"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton2")->click(); });
        all << timed(QStringLiteral("trainee window: scroll to the last row"), boxes,
                     [&] { grid->scrollToBottom(); });
        all << timed(QStringLiteral("trainee window: closing"), boxes, [&] { delete w; });
    }
    {
        auto *w = new Txskxxcx;
        all << timed(QStringLiteral("student query: first showing"), boxes, [&] { w->show(); });
        child<QLineEdit>(w, "FlatEdit1")->setText(QStringLiteral("2024000100"));
        all << timed(QStringLiteral("student query: by number"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton1")->click(); });
        auto *departments = child<QComboBox>(w, "FlatComboBox1");
        departments->setCurrentIndex(0);
        all << timed(QStringLiteral("student query: by department"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton3")->click(); });
        all << timed(QStringLiteral("student query: closing"), boxes, [&] { delete w; });
    }
    {
        auto *w = new Tgjcx;
        all << timed(QStringLiteral("advanced query: first showing"), boxes, [&] { w->show(); });
        auto *number = child<QComboBox>(w, "FlatComboBox1");
        if (number->count() > 1)
            number->setCurrentIndex(1);
        all << timed(QStringLiteral("advanced query: query one"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton1")->click(); });
        all << timed(QStringLiteral("advanced query: closing"), boxes, [&] { delete w; });
    }
    {
        auto *w = new Tzsfp;
        all << timed(QStringLiteral("allocation: first showing"), boxes, [&] { w->show(); });
        const char *chain[] = {"FlatComboBox1", "FlatComboBox2", "FlatComboBox3", "FlatComboBox4", "FlatComboBox5"};
        for (const char *name : chain) {
            auto *combo = child<QComboBox>(w, name);
            all << timed(QStringLiteral("allocation: pick in %1").arg(QLatin1String(name)),
                         boxes, [&] {
                             if (combo->count() > 0)
                                 {
                                     combo->setCurrentIndex(0);
                                     emit combo->activated(0);
                                 }
                         });
        }
        auto *building = child<QComboBox>(w, "FlatComboBox7");
        all << timed(QStringLiteral("allocation: pick a building"), boxes, [&] {
            if (building->count() > 0) {
                building->setCurrentIndex(0);
                emit building->activated(0);
            }
        });
        auto *room = child<QComboBox>(w, "FlatComboBox8");
        if (room->count() > 0)
            room->setCurrentIndex(0);
        all << timed(QStringLiteral("allocation: allocate"), boxes,
                     [&] { child<QPushButton>(w, "FlatSpeedButton1")->click(); });
        all << timed(QStringLiteral("allocation: closing"), boxes, [&] { delete w; });
    }

    const double bareTrainee = bareRead({QStringLiteral("select * from 车辆"), QStringLiteral("select *  from 等级"),
                                         QStringLiteral("select xh as 编号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 等级 "
                                                        "from 受训人员信息")});
    const double bareStudent = bareRead({QStringLiteral("select distinct yx from 受训人员信息"),
                                         QStringLiteral("select distinct zy from 受训人员信息"),
                                         QStringLiteral("select xh as 学号,xm as 姓名,xb as 性别,jg as 籍贯, yx as 部门,zy as "
                                                        "教练, nj as 年级, bj as 班级 from 受训人员信息")});
    const double bareStudentLists = bareRead({QStringLiteral("select distinct yx from 受训人员信息"),
                                              QStringLiteral("select distinct zy from 受训人员信息")});
    QStringList advanced{QStringLiteral("select xh as 学号,xm as 姓名 from 受训人员信息")};
    for (const char *list : {"jg", "yx", "zy", "nj", "bj"})
        advanced << QStringLiteral("select distinct %1 from 受训人员信息").arg(QLatin1String(list));
    advanced << QStringLiteral("select distinct sslh from zs") << QStringLiteral("select distinct ssh from zs");
    const double bareAdvanced = bareRead(advanced);
    advanced.removeFirst();
    const double bareAdvancedLists = bareRead(advanced);
    // Like with like: what the trainee window's first showing reads, read bare: the first page of
    // each pick list with its count (a long one is read as its popup pages through it), the count
    // of the list and its first page.
    const double bareTraineeFirst = bareRead({QStringLiteral("select * from 车辆 limit 128"),
                                              QStringLiteral("select count(*) from 车辆"),
                                              QStringLiteral("select *  from 等级 limit 128"),
                                              QStringLiteral("select count(*) from 受训人员信息"),
                                              QStringLiteral("select xh as 编号,xm as 姓名,xb as 性别,jg as 籍贯,yx as 车牌号,zy as 等级 "
                                                             "from 受训人员信息 limit 128")});
    const auto [bareAdd, bareDelete] =
        bareAddDelete(QStringLiteral("B%1_%2").arg(QCoreApplication::applicationPid()).arg(run));
    all << Measure{QStringLiteral("bare: trainee window's first showing (lists, count, first page)"), bareTraineeFirst, 0}
        << Measure{QStringLiteral("bare: a trainee's insert with its log row"), bareAdd, 0}
        << Measure{QStringLiteral("bare: a trainee's delete with its log row"), bareDelete, 0}
        << Measure{QStringLiteral("bare: trainee window's statements read whole"), bareTrainee, 0}
        << Measure{QStringLiteral("bare: student query's statements read whole"), bareStudent, 0}
        << Measure{QStringLiteral("bare: student query's two distinct lists"), bareStudentLists, 0}
        << Measure{QStringLiteral("bare: advanced query's statements read whole"), bareAdvanced, 0}
        << Measure{QStringLiteral("bare: advanced query's seven distinct lists"), bareAdvancedLists, 0};

}

void runOn(const QString &label, const ConnectionSettings &settings)
{
    conn::close(*dm->ADOConnection1);
    conn::setSettings(*dm->ADOConnection1, settings);
    const int trainees = rowsOf(QStringLiteral("select count(*) from 受训人员信息"));
    // Writes are logged as after a login: each add and delete writes its change-log row.
    if (!changelog::start(*dm->ADOConnection1, QStringLiteral("bench"), QStringLiteral("bench_scale")))
        std::printf("[%s] the change log cannot be kept: writes are timed without it\n", qPrintable(label));
    std::printf("\n[%s] %d trainees, %d vehicles, %d allocations; median of %d runs (min-max), private peak above before\n",
                qPrintable(label), trainees, rowsOf(QStringLiteral("select count(*) from 车辆")),
                rowsOf(QStringLiteral("select count(*) from zs")), g_runs);
    BoxAnswerer boxes;
    QStringList order;
    QHash<QString, std::vector<double>> times, peaks;
    for (int run = 0; run < g_runs; ++run) {
        QVector<Measure> all;
        runOnce(boxes, all, run);
        for (const Measure &m : all) {
            if (!times.contains(m.what))
                order << m.what;
            times[m.what].push_back(m.ms);
            peaks[m.what].push_back(m.mb);
        }
    }
    double longest = 0;
    for (const QString &what : order) {
        const bench::Spread t = bench::spreadOf(times.value(what)), m = bench::spreadOf(peaks.value(what));
        // Memory: the largest of the runs (later runs reuse what the allocator kept from the first).
        std::printf("[%s] %-60s %9.1f ms (%.1f-%.1f) %8.1f MB\n", qPrintable(label), qPrintable(what), t.median, t.min,
                    t.max, m.max);
        if (!what.startsWith(QLatin1String("bare")))
            longest = std::max(longest, t.max);
    }
    std::printf("[%s] longest single action: %.1f ms; private memory now %.1f MB\n", qPrintable(label), longest,
                bench::privateMb());
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int runsAt = int(args.indexOf(QStringLiteral("--runs")));
    if (runsAt >= 0 && runsAt + 1 < args.size()) {
        g_runs = std::max(1, args.at(runsAt + 1).toInt());
        args.remove(runsAt, 2);
    }
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_scale [--runs N] FILE.db... | --config SysConfig.ini\n");
        return args.isEmpty() ? 2 : 0;
    }
    return bench::runOnDatabases(args, runOn);
}
