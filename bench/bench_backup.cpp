// Benchmark of the safety net, each side by side with its yardstick on the same data:
//   1. the day's backup (backup::dailyCopy) of a database of 100,000 trainees and 50,000
//      allocations against the sqlite3 shell's "VACUUM INTO" of the same file;
//   2. adding 1,000 coaches through the coach window with the change log on against the same
//      without it (SQLite; PostgreSQL too when JX_TEST_PG_HOST names a server);
//   3. copying that database into an empty PostgreSQL database (backup::copyDatabase, as
//      "jiaxiao-setup copy" does) against pg_restore of a dump of the copied rows into another
//      empty database, in one transaction as the copy is (PostgreSQL only); beside it, pg_restore
//      of a dump whose rows are INSERT statements instead of COPY.
// Usage: bench_backup [--trainees N] [--rounds N]; the generator (bench/generate) beside it makes
// the database. The backup's figure is the median of the rounds' paired ratios, the two sides
// alternating; the others' are the best of the rounds.
#include "data/backup.h"
#include "data/changelog.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "forms/editors/Unit14.h"
#include "support/testdb.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double best(const QVector<double> &times) { return *std::min_element(times.begin(), times.end()); }

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

bool runProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(QLatin1Char(' '))),
                    qPrintable(QString::fromLocal8Bit(p.readAllStandardOutput())));
        return false;
    }
    return true;
}

void ratioLine(const char *what, double ours, double yardstick, double limit)
{
    const double ratio = ours / yardstick;
    std::printf("%-46s %9.1f ms  yardstick %9.1f ms  ratio %.2f (goal <= %.1f) %s\n", what, ours, yardstick, ratio,
                limit, ratio <= limit ? "ok" : "OVER");
}

// 1. The day's copy against the shell's VACUUM INTO of the same file, process against process:
// this program started again with --daily-copy makes the copy as the program's start does, and
// ends. The pairs alternate which goes first; the figure is the median of their ratios.
int dailyCopyOnce(const QString &file, const QString &ini)
{
    ConnectionSettings settings;
    settings.server = file;
    try {
        return backup::dailyCopy(settings, ini, QDate::currentDate()).isEmpty() ? 1 : 0;
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}

bool benchDailyBackup(const QString &file, const QString &work, int rounds)
{
    QVector<double> ours, shell, ratios;
    for (int round = 0; round < rounds; ++round) {
        const QString folder = QDir(work).filePath(QStringLiteral("round%1").arg(round));
        const QString ini = QDir(work).filePath(QStringLiteral("round%1.ini").arg(round));
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("[backup]\nfolder = %1\n").arg(folder).toUtf8());
        f.close();
        const QString copy = QDir(work).filePath(QStringLiteral("shell%1.db").arg(round));
        bool ok = true;
        const auto ourSide = [&] {
            ours << timed([&] {
                ok = runProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--daily-copy"), file, ini}) && ok;
            });
            QDir(folder).removeRecursively();
        };
        const auto shellSide = [&] {
            shell << timed([&] { ok = runProcess(QStringLiteral("sqlite3"), {file, QStringLiteral("VACUUM INTO '%1'").arg(copy)}) && ok; });
            QFile::remove(copy);
        };
        if (round % 2 == 0) {
            ourSide();
            shellSide();
        } else {
            shellSide();
            ourSide();
        }
        if (!ok)
            return false;
        ratios << ours.last() / shell.last();
    }
    std::printf("database file: %.1f MB\n", QFileInfo(file).size() / 1048576.0);
    const auto median = [](QVector<double> v) {
        std::sort(v.begin(), v.end());
        const int n = int(v.size());
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    const double r = median(ratios);
    std::printf("%-46s %9.1f ms  sqlite3 %9.1f ms (medians)  ratio, median of %d pairs %.2f (%.2f-%.2f; goal <= 1.2) %s\n",
                "daily backup (a process) vs sqlite3 VACUUM INTO", median(ours), median(shell), int(ratios.size()), r,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                r <= 1.2 ? "ok" : "OVER");
    return true;
}

// 2. 1,000 coaches through the coach window, logged or not, each side on a fresh database.
double addCoaches(const QString &backend, bool logged, int coaches)
{
    jxtest::TestDatabase db(backend);
    if (logged)
        changelog::start(*dm->ADOConnection1, QStringLiteral("bench"), QStringLiteral("bench"));
    TForm14 w;
    w.show();
    QApplication::processEvents();
    auto *add = w.findChild<QPushButton *>(QStringLiteral("Button1"));
    const double ms = timed([&] {
        for (int i = 0; i < coaches; ++i) {
            w.Edit1->setText(QStringLiteral("教练%1").arg(i));
            w.Edit2->setText(QStringLiteral("1380000%1").arg(i));
            add->click();
        }
        QApplication::processEvents();
    });
    const int rows = db.count(QStringLiteral("教练"));
    const int log = db.count(QStringLiteral("change_log"));
    if (rows != coaches || log != (logged ? coaches : 0))
        std::printf("[%s] %d coaches and %d log rows written\n", qPrintable(backend), rows, log);
    changelog::stop(*dm->ADOConnection1);
    return ms;
}

void benchChangeLog(const QString &backend, int rounds)
{
    constexpr int kCoaches = 1000;
    QVector<double> with, without;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            without << addCoaches(backend, false, kCoaches);
            with << addCoaches(backend, true, kCoaches);
        } else {
            with << addCoaches(backend, true, kCoaches);
            without << addCoaches(backend, false, kCoaches);
        }
    }
    ratioLine(qPrintable(QStringLiteral("[%1] 1,000 coaches, logged vs not").arg(backend)), best(with), best(without), 1.3);
}

QProcessEnvironment pgEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), qEnvironmentVariable("JX_TEST_PG_HOST"));
    env.insert(QStringLiteral("PGPORT"), qEnvironmentVariable("JX_TEST_PG_PORT", QStringLiteral("5432")));
    env.insert(QStringLiteral("PGUSER"), qEnvironmentVariable("JX_TEST_PG_USER"));
    env.insert(QStringLiteral("PGPASSWORD"), qEnvironmentVariable("JX_TEST_PG_PASSWORD"));
    return env;
}

// 3. The copy into an empty PostgreSQL database against pg_restore of the same rows.
bool benchCopyToServer(const QString &file, const QString &work, int rounds)
{
    ConnectionSettings sqlite;
    sqlite.server = file;
    const QString dump = QDir(work).filePath(QStringLiteral("copy.dump"));
    const QString insertDump = QDir(work).filePath(QStringLiteral("copy-inserts.dump"));
    QVector<double> ours, restore, restoreInserts;
    for (int round = 0; round < rounds; ++round) {
        {
            jxtest::TestDatabase target(QStringLiteral("postgresql"), false); // empty: the copy creates the tables
            Connection from(QStringLiteral("bench-from"));
            from.setSettings(sqlite);
            Connection to(QStringLiteral("bench-to"));
            to.setSettings(target.settings());
            to.open();
            try {
                QElapsedTimer each;
                each.start();
                QStringList steps;
                ours << timed([&] {
                    backup::copyDatabase(from, to, [&](const QString &table, qint64 rows) {
                        steps << QStringLiteral("%1 %2 rows %3 ms").arg(table).arg(rows).arg(each.restart());
                    });
                });
                if (round == 0)
                    std::printf("  %s\n", qPrintable(steps.join(QStringLiteral("; "))));
            } catch (const DbError &e) {
                std::printf("copy failed: %s\n", qPrintable(e.message()));
                return false;
            }
            to.close();
            from.close();
            if (round == 0
                && !(runProcess(QStringLiteral("pg_dump"), {QStringLiteral("-Fc"), QStringLiteral("-f"), dump,
                                                             target.settings().database}, pgEnvironment())
                     && runProcess(QStringLiteral("pg_dump"), {QStringLiteral("-Fc"), QStringLiteral("--rows-per-insert=2000"),
                                                                QStringLiteral("-f"), insertDump, target.settings().database},
                                   pgEnvironment())))
                return false;
        }
        for (auto [file, times] : {std::pair{dump, &restore}, std::pair{insertDump, &restoreInserts}}) {
            jxtest::TestDatabase empty(QStringLiteral("postgresql"), false);
            bool ok = true;
            *times << timed([&] {
                ok = runProcess(QStringLiteral("pg_restore"), {QStringLiteral("--single-transaction"), QStringLiteral("--no-owner"),
                                                               QStringLiteral("-d"), empty.settings().database, file},
                                pgEnvironment());
            });
            if (!ok)
                return false;
        }
    }
    ratioLine("copy SQLite -> PostgreSQL vs pg_restore", best(ours), best(restore), 2.0);
    // Beside it, the same restore of a dump whose rows are INSERT statements of 2,000 rows each
    // rather than COPY: a yardstick of rows going in as statements.
    std::printf("  pg_restore of an INSERT dump (2,000 rows a statement): %.1f ms, the copy %.2f times it\n",
                best(restoreInserts), best(ours) / best(restoreInserts));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int trainees = 100000;
    int rounds = 5;
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--daily-copy"))
        return dailyCopyOnce(args.at(2), args.at(3));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--trainees"))
            trainees = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(++i).toInt());
    }
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("school.db"));
    std::printf("generating %d trainees and %d allocations...\n", trainees, trainees / 2);
    std::fflush(stdout);
    if (!runProcess(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("generate")),
                    {QStringLiteral("--sqlite"), file, QStringLiteral("--trainees"), QString::number(trainees)}))
        return 1;
    bool ok = benchDailyBackup(file, work.path(), rounds);
    for (const QString &backend : jxtest::backends())
        benchChangeLog(backend, rounds);
    if (jxtest::backends().contains(QStringLiteral("postgresql")))
        ok = benchCopyToServer(file, work.path(), rounds) && ok;
    else
        std::printf("no PostgreSQL server named (JX_TEST_PG_HOST): the copy is not measured\n");
    return ok ? 0 : 1;
}
