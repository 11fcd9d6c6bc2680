// How the windows that list trainees behave as the data grows: first showing, each action, the
// longest the GUI waits on one action, and the memory a window holds, on databases made by the
// generator (bench/generate), at whatever sizes they hold.
//
//   bench_scale /tmp/big10k.db /tmp/big100k.db /tmp/big1m.db     # SQLite files
//   bench_scale --config server.ini                               # a configured database
//
// Each file is copied first (the actions add, delete and allocate). A message box that an action
// shows is answered within a millisecond; the time it stood open is not counted.
#include "benchutil.h"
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
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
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

// Times one action to the end of the painting it causes, less the time message boxes stood open.
Measure timed(const QString &what, BoxAnswerer &boxes, const std::function<void()> &action)
{
    QApplication::processEvents();
    const double before = bench::statusMb("VmRSS");
    boxes.reset();
    QElapsedTimer t;
    t.start();
    action();
    QApplication::processEvents();
    const double ms = (t.nsecsElapsed() - boxes.openNs()) / 1e6;
    return {what, ms, bench::statusMb("VmRSS") - before};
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

int rowsOf(const QString &sql)
{
    Query q(dm->ADOConnection1);
    q.reopen(sql);
    return q.asText(0).toInt();
}

void runOn(const QString &label, const ConnectionSettings &settings)
{
    conn::close(*dm->ADOConnection1);
    conn::setSettings(*dm->ADOConnection1, settings);
    const int trainees = rowsOf(QStringLiteral("select count(*) from 受训人员信息"));
    std::printf("\n[%s] %d trainees, %d vehicles, %d allocations\n", qPrintable(label), trainees,
                rowsOf(QStringLiteral("select count(*) from 车辆")), rowsOf(QStringLiteral("select count(*) from zs")));
    BoxAnswerer boxes;
    QVector<Measure> all;

    {
        auto *w = new Txsxxll;
        all << timed(QStringLiteral("trainee window: first showing"), boxes, [&] { w->show(); });
        child<QLineEdit>(w, "FlatEdit1")->setText(QStringLiteral("X%1").arg(QCoreApplication::applicationPid()));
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
            all << timed(QStringLiteral("allocation: pick in %1 (%2 entries)").arg(QLatin1String(name)).arg(combo->count()),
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
    all << Measure{QStringLiteral("bare: trainee window's statements read whole"), bareTrainee, 0}
        << Measure{QStringLiteral("bare: student query's statements read whole"), bareStudent, 0}
        << Measure{QStringLiteral("bare: student query's two distinct lists"), bareStudentLists, 0}
        << Measure{QStringLiteral("bare: advanced query's statements read whole"), bareAdvanced, 0}
        << Measure{QStringLiteral("bare: advanced query's seven distinct lists"), bareAdvancedLists, 0};

    double longest = 0;
    for (const Measure &m : all) {
        std::printf("[%s] %-52s %9.1f ms %+8.1f MB\n", qPrintable(label), qPrintable(m.what), m.ms, m.mb);
        if (!m.what.startsWith(QLatin1String("bare")))
            longest = std::max(longest, m.ms);
    }
    std::printf("[%s] longest single action: %.1f ms; resident memory now %.1f MB\n", qPrintable(label), longest,
                bench::statusMb("VmRSS"));
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_scale FILE.db... | --config SysConfig.ini\n");
        return args.isEmpty() ? 2 : 0;
    }
    return bench::runOnDatabases(args, runOn);
}
