// How the school's windows (教学管理) keep up with a large school: the reminder board from the
// login to its first painting, a trainee's progress from the choice of the trainee to its
// painting, the search as it is typed, and each chart from its choice to its painting, on a
// database made by the generator, each against the bare statements that read the same rows.
//
//   build/bench/generate --sqlite /tmp/school.db --school   # 100,000 trainees, 1,000,000 sessions,
//                                                           # 400,000 exam attempts
//   build/bench/bench_school /tmp/school.db [--runs N]       # a SQLite file (copied first)
//   build/bench/bench_school --config server.ini [--runs N]  # a configured database
//   ... --config server.ini --database NAME                  # another database on that server
//
// Each measure runs N times (default 5): the first run and the median of all are shown.
#include "benchutil.h"
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/school.h"
#include "data/sysconfig.h"
#include "forms/school/chartsWindow.h"
#include "forms/school/dueBoard.h"
#include "forms/school/progressWindow.h"
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

int runs = 5;

struct Figure {
    QString what;
    QVector<double> ms;
    double first() const { return ms.isEmpty() ? 0 : ms.first(); }
    double median() const
    {
        QVector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
    }
};


// Times a modal window's showing from `opens` to the end of the first painting of `painted`,
// where it is closed again.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *painted, QDialog *dialog) : painted_(painted), dialog_(dialog) { painted_->installEventFilter(this); }
    double run(const std::function<void()> &opens)
    {
        QApplication::processEvents();
        seen_ = false;
        ms_ = -1;
        clock_.start();
        opens();
        return ms_;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == painted_ && event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After this painting has ended: the time, and the window goes.
            QTimer::singleShot(0, dialog_, [this] {
                ms_ = clock_.nsecsElapsed() / 1e6;
                dialog_->reject();
            });
        }
        return false;
    }

private:
    QWidget *painted_;
    QDialog *dialog_;
    QElapsedTimer clock_;
    bool seen_ = false;
    double ms_ = -1;
};

struct Bare {
    QString sql;
    QVariantList values; // for ? in turn
    SqlParams named = {}; // for :name
};

// The statements read whole with a plain forward-only query that fetches each value once and keeps
// nothing: what reading the window's rows costs by itself.
double bareRead(const QVector<Bare> &statements, qint64 *rowsRead = nullptr)
{
    QElapsedTimer t;
    t.start();
    qint64 values = 0, rows = 0;
    for (const Bare &b : statements) {
        QSqlQuery q(QSqlDatabase::database(conn::name(*dm->ADOConnection1)));
        q.setForwardOnly(true);
        if (!q.prepare(b.sql))
            throw DbError(q.lastError().text() + QStringLiteral(": ") + b.sql);
        for (const QVariant &v : b.values)
            q.addBindValue(v);
        for (const auto &[name, value] : b.named)
            q.bindValue(QLatin1Char(':') + name, value);
        if (!q.exec())
            throw DbError(q.lastError().text() + QStringLiteral(": ") + b.sql);
        const int n = q.record().count();
        while (q.next()) {
            ++rows;
            for (int i = 0; i < n; ++i)
                values += q.value(i).isValid();
        }
    }
    if (rowsRead)
        *rowsRead = rows;
    return values >= 0 ? t.nsecsElapsed() / 1e6 : 0;
}

Figure repeated(const QString &what, const std::function<double()> &once)
{
    Figure f{what, {}};
    for (int i = 0; i < runs; ++i)
        f.ms << once();
    return f;
}

// A window's measure and its bare statements' measure, run in turn so that both meet the same
// state of the caches.
void paired(QVector<Figure> &all, const QString &what, const std::function<double()> &window, const QString &bareWhat,
            const std::function<double()> &bare)
{
    Figure w{what, {}}, b{bareWhat, {}};
    for (int i = 0; i < runs; ++i) {
        w.ms << window();
        b.ms << bare();
    }
    all << w << b;
}

QString scalar(const QString &sql, const SqlParams &params = {})
{
    Query q(dm->ADOConnection1);
    q.reopen(sql, params);
    return q.asText(0);
}

QString limitOne(const QString &columns, const QString &rest)
{
    return dialectOf(conn::settings(*dm->ADOConnection1)) == Dialect::SqlServer ? QStringLiteral("select top 1 %1 %2").arg(columns, rest)
                                                               : QStringLiteral("select %1 %2 limit 1").arg(columns, rest);
}

QString monthOf(const QString &column)
{
    return dialectOf(conn::settings(*dm->ADOConnection1)) == Dialect::SqlServer ? QStringLiteral("substring(%1, 1, 7)").arg(column)
                                                               : QStringLiteral("substr(%1, 1, 7)").arg(column);
}

void runOn(const QString &label, const ConnectionSettings &settings)
{
    conn::close(*dm->ADOConnection1);
    conn::setSettings(*dm->ADOConnection1, settings);
    Connection &c = *dm->ADOConnection1;
    school::requireTables(c);
    std::printf("\n[%s] %s trainees, %s sessions, %s exam attempts, %s vehicles' dates\n", qPrintable(label),
                qPrintable(scalar(QStringLiteral("select count(*) from 受训人员信息"))),
                qPrintable(scalar(QStringLiteral("select count(*) from 学时记录"))),
                qPrintable(scalar(QStringLiteral("select count(*) from 考试记录"))),
                qPrintable(scalar(QStringLiteral("select count(*) from 车辆年检保险"))));
    QVector<Figure> all;
    const school::Settings s = school::readSettings(c);
    const QDate today = QDate::currentDate();
    const auto day = [](const QDate &d) { return QVariant(school::dateText(d)); };

    // ---- The reminder board, from the login's end to its painting.
    {
        auto *board = new TdueBoard;
        auto *watch = new FirstPaint(board->dueTree->viewport(), board);
        watch->setParent(board);
        const QDate until = today.addDays(s.reminderDays);
        const auto [candidates, values] = school::dueCandidates(s, today);
        const QVector<Bare> bare{
            {QStringLiteral("select 名称, 值 from 教学设置"), {}},
            {candidates, {}, values},
            {QStringLiteral("select 车牌, 年检到期, 保险到期 from 车辆年检保险 where (年检到期 >= ? and 年检到期 <= ?) "
                            "or (保险到期 >= ? and 保险到期 <= ?)"),
             {QStringLiteral("1900-01-01"), day(until), QStringLiteral("1900-01-01"), day(until)}}};
        qint64 rows = 0;
        bareRead(bare, &rows);
        paired(all, QStringLiteral("reminder board: login to painted"),
               [&] { return watch->run([&] { board->showIfDue(); }); },
               QStringLiteral("bare: the board's statements (%1 rows)").arg(rows), [&] { return bareRead(bare); });
        std::printf("[%s] the board lists %lld items\n", qPrintable(label), qlonglong(board->items().size()));
        delete board;
    }

    // ---- A trainee's progress: the search as it is typed, and the choice of the trainee with the
    // most attempts.
    {
        const QString busiest = scalar(limitOne(QStringLiteral("学号"), QStringLiteral("from 考试记录 group by 学号 order by count(*) desc, 学号")));
        const QString name = scalar(QStringLiteral("select xm from 受训人员信息 where xh = :x"), {{QStringLiteral("x"), busiest}});
        const QString grade = scalar(QStringLiteral("select zy from 受训人员信息 where xh = :x"), {{QStringLiteral("x"), busiest}});
        auto *w = new TprogressWindow;
        w->show();
        QApplication::processEvents();
        auto *search = w->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        auto *matches = w->findChild<QListWidget *>(QStringLiteral("matchList"));
        const QString typed = QStringLiteral("%") + name.left(2) + QStringLiteral("%");
        const QVector<Bare> bareSearch{
            {QStringLiteral("select xh, xm, zy from 受训人员信息 where xh like ? or xm like ? order by xh limit 50"), {typed, typed}}};
        const auto type = [&](const QString &text) {
            search->clear();
            return bench::timedMs([&] { search->setText(text); });
        };
        // SQL Server has no limit clause (the window says top 50 there): no bare figure.
        paired(all, QStringLiteral("progress: type a name's two characters"), [&] { return type(name.left(2)); },
               QStringLiteral("bare: the search's statement"),
               [&] { return dialectOf(conn::settings(c)) == Dialect::SqlServer ? 0.0 : bareRead(bareSearch); });
        all << repeated(QStringLiteral("progress: type a whole number"), [&] { return type(busiest); });
        const QVector<Bare> bare{
            {QStringLiteral("select xh, xm, zy from 受训人员信息 where xh = ?"), {busiest}},
            {QStringLiteral("select 名称, 值 from 教学设置"), {}},
            {QStringLiteral("select jx_rowid, 科目, 考试日期, 结果 from 考试记录 where 学号 = ?"), {busiest}},
            {QStringLiteral("select jx_rowid, 日期, 开始, 结束, 阶段 from 学时记录 where 学号 = ?"), {busiest}},
            {QStringLiteral("select 阶段, 学时 from 学时要求 where 等级 = ?"), {grade}},
            {QStringLiteral("select 日期, 开始, 结束, 阶段, 教练, 车牌, 分钟 from 学时记录 where 学号 = ? order by 日期, 开始"),
             {busiest}}};
        paired(all, QStringLiteral("progress: choose the busiest trainee (%1)").arg(busiest),
               [&] {
                   return bench::timedMs([&] {
                       matches->setCurrentRow(0);
                       emit matches->itemClicked(matches->item(0));
                   });
               },
               QStringLiteral("bare: the progress's statements"), [&] { return bareRead(bare); });
        delete w;
    }

    // ---- The charts, each from its choice to its painting.
    {
        auto *w = new TchartsWindow;
        auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("chartTabs"));
        auto *months = w->findChild<QComboBox *>(QStringLiteral("monthCombo"));
        all << Figure{QStringLiteral("charts: first showing (pass rates)"), {bench::timedMs([&] { w->show(); })}};
        const char *names[] = {"pass rate per subject per month", "trainees per licence grade",
                               "hours per coach in a month", "room occupancy per building"};
        const QDate from(today.addMonths(-11).year(), today.addMonths(-11).month(), 1);
        const QDate month = *school::parseDate(months->currentText() + QStringLiteral("-01"));
        const QVector<Bare> bare[] = {
            {{QStringLiteral("select 科目, %1, sum(case when 结果 = ? then 1 else 0 end), count(*) from 考试记录 "
                             "where 结果 <> ? and 考试日期 >= ? group by 科目, %1")
                  .arg(monthOf(QStringLiteral("考试日期"))),
              {school::resultText(school::Result::Passed), school::resultText(school::Result::Booked), day(from)}}},
            {{QStringLiteral("select zy, count(*) from 受训人员信息 group by zy"), {}}},
            {{QStringLiteral("select 教练, sum(分钟) from 学时记录 where 日期 >= ? and 日期 < ? group by 教练"),
              {day(month), day(month.addMonths(1))}}},
            {{QStringLiteral("select sslh, count(*) from sskxx group by sslh"), {}},
             {QStringLiteral("select sslh, count(distinct ssh) from zs group by sslh"), {}}}};
        for (int chart = 0; chart < TchartsWindow::ChartCount; ++chart) {
            tabs->setCurrentIndex(chart);
            paired(all, QStringLiteral("chart: %1").arg(QLatin1String(names[chart])),
                   [&] { return bench::timedMs([&] { w->showChart(chart); }); },
                   QStringLiteral("bare: %1").arg(QLatin1String(names[chart])), [&] { return bareRead(bare[chart]); });
        }
        tabs->setCurrentIndex(TchartsWindow::CoachHours);
        all << repeated(QStringLiteral("chart: hours per coach, another month"), [&] {
            return bench::timedMs([&] { months->setCurrentIndex((months->currentIndex() + 1) % std::max(1, months->count())); });
        });
        delete w;
    }

    for (const Figure &f : all)
        std::printf("[%s] %-58s first %8.1f ms   median %8.1f ms\n", qPrintable(label), qPrintable(f.what), f.first(),
                    f.median());
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int r = int(args.indexOf(QStringLiteral("--runs")));
    if (r >= 0 && r + 1 < args.size()) {
        runs = std::max(1, args.at(r + 1).toInt());
        args.remove(r, 2);
    }
    QString database;
    const int d = int(args.indexOf(QStringLiteral("--database")));
    if (d >= 0 && d + 1 < args.size()) {
        database = args.at(d + 1);
        args.remove(d, 2);
    }
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_school (FILE.db... | --config SysConfig.ini [--database NAME]) [--runs N]\n");
        return args.isEmpty() ? 2 : 0;
    }
    return bench::runOnDatabases(args, runOn, database);
}
