// Start-up benchmark: process start to login window painted (and to settled), against a minimal Qt program, side by side.
#include "data/connection.h"
#include "data/dberror.h"
#include "data/password.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

// Measures how long startup_app takes to paint and to settle, as a ratio to startup_minimal.
// Control starts in main, which hands the options to run; that writes SysConfig.ini beside
// startup_app, starts the two programs in turn through timeToReady, and reduces the samples with
// statsOf. Each child prints its own clock stamps, and parseLine subtracts the start time taken
// here, so parent and child must read the same steady clock. The ini has to be in place before the
// first child starts, and a scope guard puts the old state back when run ends. Failures travel as
// DbError to main.
constexpr double kGoal = 1.2; // the start-up to the first paint, against the minimal program

const char kUsage[] =
    "Usage: bench_startup [--runs N] [--db <SQLite file> | --config <SysConfig.ini>] [--platform NAME]\n"
    "\n"
    "Starts startup_app (the program's start-up: dm and every window, until the login window is\n"
    "painted and the reads queued for after that paint have run) and startup_minimal (one window\n"
    "with a Chinese label) alternately, N times each (default 10) after one warm-up run of each, and\n"
    "compares the times from process start to first paint, and the processor time each process had\n"
    "used by then (less disturbed by other work on the machine); then the same up to the moment the\n"
    "program has settled and the user has control.\n"
    "The program reads SysConfig.ini beside startup_app: the benchmark writes one there for the run\n"
    "and puts back what was there before. Without --db or --config it runs on a fresh SQLite database\n"
    "filled by the data generator with its defaults (100,000 trainees, 10,000 vehicles, ...) and one\n"
    "user; --db names a SQLite file of your own, --config a SysConfig.ini to copy. Platform default:\n"
    "offscreen.\n";

// One stream serves the whole program, so there is a single buffer in front of stdout and the
// lines keep their order. Callers end with Qt::endl, which flushes, so progress shows before a
// long child run begins.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Looks beside the benchmark's own executable, not in the working directory or the PATH.
// applicationDirPath needs the QCoreApplication that main creates first.
QString program(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
#endif
}

// Nanoseconds since the steady clock's epoch, not since some local start as with QElapsedTimer,
// because the value is compared with a stamp taken in another process.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The -1 in the wall fields means "not reported yet"; timeToReady keeps reading for as long as
// settledWall is negative.
struct Sample {
    double wall = -1;        // ms from starting the process to its first paint
    double cpu = 0;          // ms of processor time the process had used by then
    double settledWall = -1; // the same up to the moment it had settled (startup_ready.h)
    double settledCpu = 0;
};

// The "<what> <cpu ms> <steady ns>" line of the child's output, as ms after `startNs`.
bool parseLine(const QByteArray &seen, const char *what, qint64 startNs, double &wall, double &cpu)
{
    const QByteArray key = QByteArray(what) + ' ';
    const int at = seen.indexOf(key);
    // Only a line whose newline has arrived counts. Output comes in arbitrary pieces, and half a
    // number would otherwise be read as a whole one; on false, wall and cpu stay untouched.
    const int end = at < 0 ? -1 : seen.indexOf('\n', at);
    if (end < 0)
        return false;
    // Takes what lies between the key and the newline. With startNs 5000000000000, "ready 85.2
    // 5000120000000" gives cpu 85.2 and wall 120000000 / 1e6 = 120 ms.
    const QList<QByteArray> fields = seen.mid(at + key.size(), end - at - key.size()).trimmed().split(' ');
    cpu = fields.value(0).toDouble();
    wall = double(fields.value(1).toLongLong() - startNs) / 1e6;
    return true;
}

// Runs one child from start to exit and returns its figures. It blocks throughout, so two measured
// programs never run at the same time.
Sample timeToReady(const QString &path, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Keeps stderr out of the text that parseLine searches, and leaves it available for the error
    // message below.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Taken before start(), so the cost of creating the process is part of the measured time.
    const qint64 startNs = steadyNs();
    p.start(path, {});
    if (!p.waitForStarted(30000))
        throw DbError(QStringLiteral("could not start %1: %2").arg(path, p.errorString()));
    QByteArray seen;
    Sample s;
    while (s.settledWall < 0) {
        // The minute limits each silence, not the whole run. The call also returns false when the
        // child ends without further output, so an early exit is reported here too.
        if (!p.waitForReadyRead(60000)) {
            p.kill();
            p.waitForFinished();
            throw DbError(QStringLiteral("%1 never reported its window (stderr: %2)")
                              .arg(path, QString::fromLocal8Bit(p.readAllStandardError())));
        }
        // Appended, not replaced, since a line may be split over two reads. "ready" is parsed
        // again on each round with the same result, and "settled" is looked for only once "ready"
        // is there.
        seen += p.readAllStandardOutput();
        if (parseLine(seen, "ready", startNs, s.wall, s.cpu))
            parseLine(seen, "settled", startNs, s.settledWall, s.settledCpu);
    }
    // The figures are complete by now, so a child that lingers for 30 seconds is killed but its
    // sample is kept. Waiting for the end keeps its shutdown from overlapping the next timed
    // start.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    return s;
}

struct Stats {
    double median, mean, min, max;
};

// Takes a copy, so sorting leaves the caller's run order alone. Needs at least one value. For 4,
// 1, 3, 2 the sorted middle pair is 2 and 3, giving the median 2.5; for an odd count it is the
// middle value itself.
Stats statsOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, std::accumulate(v.begin(), v.end(), 0.0) / n, v.front(), v.back()};
}

// A new SQLite database filled by the data generator with its defaults, and one user for the login
// window to list.
void makeDatabase(const QString &path)
{
    QProcess generate;
    // The generator's errors go straight to the terminal, while its standard output is held back
    // and quoted only if it fails.
    generate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    out() << "filling " << QDir::toNativeSeparators(path) << " with the generator's defaults ..." << Qt::endl;
    generate.start(program(QStringLiteral("generate")), {QStringLiteral("--sqlite"), path});
    // -1 means no time limit, as filling may take long. A false result also covers a generator
    // that could not be started.
    if (!generate.waitForFinished(-1) || generate.exitStatus() != QProcess::NormalExit || generate.exitCode() != 0)
        throw DbError(QStringLiteral("the data generator failed: %1").arg(QString::fromLocal8Bit(generate.readAllStandardOutput())));
    out() << "  done in " << timer.elapsed() << " ms" << Qt::endl;
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = path;
    Connection c(QStringLiteral("bench_startup"));
    c.setSettings(s);
    c.run(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
          {{QStringLiteral("u"), QStringLiteral("管理员")}, {QStringLiteral("p"), password::hash(QStringLiteral("bench"))}});
    // Closed before startup_app opens the same file.
    c.close();
}

// What SQLite's quick check of the file costs (the data module runs it as it opens the connection).
double quickCheckMs(const QString &path)
{
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = path;
    Connection c(QStringLiteral("bench_startup_check"));
    c.setSettings(s);
    c.open();
    QVector<double> times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        QSqlQuery q = c.run(QStringLiteral("pragma quick_check"));
        // SQLite does the work while the result is stepped, so the rows must be read to the end
        // inside the timed part.
        while (q.next()) {
        }
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    c.close();
    std::sort(times.begin(), times.end());
    // The middle of the three sorted times, which drops a slow first reading of the file.
    return times.at(1);
}

int run(const QStringList &args)
{
    int runs = 10;
    QString db, config, platform = QStringLiteral("offscreen");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Empty when the option is the last argument. An option without its value then matches no
        // branch and ends in the usage text with exit code 2; asking for help gives 0.
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--runs") && !next.isEmpty()) {
            // Text that is no number converts to 0, so "--runs 0" and "--runs x" both become 1 and
            // statsOf gets a sample.
            runs = qMax(1, next.toInt());
            ++i;
        } else if (a == QLatin1String("--db") && !next.isEmpty()) {
            db = QFileInfo(next).absoluteFilePath();
            ++i;
        } else if (a == QLatin1String("--config") && !next.isEmpty()) {
            config = next;
            ++i;
        } else if (a == QLatin1String("--platform") && !next.isEmpty()) {
            platform = next;
            ++i;
        } else {
            out() << kUsage;
            return a == QLatin1String("--help") || a == QLatin1String("-h") ? 0 : 2;
        }
    }

    const QString app = program(QStringLiteral("startup_app"));
    const QString minimal = program(QStringLiteral("startup_minimal"));
    // Holds the generated database and deletes it when run returns, which is after the quick check
    // at the end has used it.
    QTemporaryDir temp;

    // SysConfig.ini beside startup_app for the run; whatever was there comes back afterwards.
    const QString iniPath = QDir(QFileInfo(app).absolutePath()).filePath(QStringLiteral("SysConfig.ini"));
    QFile previous(iniPath);
    const bool hadIni = previous.exists();
    QByteArray oldIni;
    if (hadIni && previous.open(QIODevice::ReadOnly)) {
        oldIni = previous.readAll();
        previous.close();
    }
    // Set up before the new ini is written, so that a DbError from the steps below also passes
    // through it. If there was no ini before, the benchmark's own is removed.
    const auto restore = qScopeGuard([&] {
        QFile f(iniPath);
        if (hadIni) {
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(oldIni);
        } else {
            f.remove();
        }
    });
    QByteArray ini;
    // --config wins if --db is given as well. The file is read whole before iniPath is truncated
    // below, so it may be that very file.
    if (!config.isEmpty()) {
        QFile f(config);
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("cannot read %1").arg(config));
        ini = f.readAll();
    } else {
        if (db.isEmpty()) {
            db = temp.filePath(QStringLiteral("bench.db"));
            makeDatabase(db);
        }
        ini = "[sql]\nserver=" + QDir::toNativeSeparators(db).toUtf8() + "\n";
    }
    {
        // The inner block closes the file, and so flushes it, before a child can read it.
        QFile f(iniPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DbError(QStringLiteral("cannot write %1").arg(iniPath));
        f.write(ini);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both programs get the same environment, so they paint on the same platform; this replaces a
    // value inherited from the shell.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    // One warm-up run each (disk cache, font cache), then alternate.
    timeToReady(app, env);
    timeToReady(minimal, env);
    QVector<double> appWall, appCpu, minimalWall, minimalCpu, appSettled, appSettledCpu, minimalSettled, minimalSettledCpu;
    QVector<double> pairRatios; // each run of the program over the run of the minimal one next to it
    QVector<double> settledRatios; // the same up to settled
    for (int i = 0; i < runs; ++i) {
        // Which of the two goes first alternates too, so neither always follows the other.
        Sample a, m;
        if (i % 2 == 0) {
            a = timeToReady(app, env);
            m = timeToReady(minimal, env);
        } else {
            m = timeToReady(minimal, env);
            a = timeToReady(app, env);
        }
        // A ratio is formed only from two positive times, so the list can be shorter than runs;
        // the report prints its real size.
        if (a.wall > 0 && m.wall > 0)
            pairRatios << a.wall / m.wall;
        if (a.settledWall > 0 && m.settledWall > 0)
            settledRatios << a.settledWall / m.settledWall;
        appWall << a.wall;
        appCpu << a.cpu;
        appSettled << a.settledWall;
        appSettledCpu << a.settledCpu;
        minimalWall << m.wall;
        minimalCpu << m.cpu;
        minimalSettled << m.settledWall;
        minimalSettledCpu << m.settledCpu;
    }

    const auto line = [](const char *name, const Stats &s) {
        // The width -17 pads names on the right, so the columns line up: "jiaxiao start-up" has 16
        // characters.
        return QStringLiteral("  %1 median %2 ms, mean %3, min %4, max %5")
            .arg(QLatin1String(name), -17)
            .arg(s.median, 0, 'f', 1)
            .arg(s.mean, 0, 'f', 1)
            .arg(s.min, 0, 'f', 1)
            .arg(s.max, 0, 'f', 1);
    };
    out() << "platform " << platform << ", " << runs << " runs each, database: "
          << (config.isEmpty() ? QDir::toNativeSeparators(db) : config) << Qt::endl;
    const Stats aw = statsOf(appWall), mw = statsOf(minimalWall), ac = statsOf(appCpu), mc = statsOf(minimalCpu);
    out() << "process start to window painted (wall clock):" << Qt::endl;
    out() << line("jiaxiao start-up", aw) << Qt::endl << line("minimal Qt", mw) << Qt::endl;
    out() << "processor time used by then:" << Qt::endl;
    out() << line("jiaxiao start-up", ac) << Qt::endl << line("minimal Qt", mc) << Qt::endl;
    // The goal is judged on the runs side by side: a machine whose speed drifts during the benchmark
    // (other work, the processor's clock) moves both runs of a pair alike.
    const Stats paired = statsOf(pairRatios);
    // For pairs of 110/100, 130/100 and 240/200 ms the ratios are 1.1, 1.3 and 1.2, and the median
    // 1.2 meets the goal. The unrounded value is compared, so 1.204 prints as 1.20 and still
    // counts as not met.
    const double ratio = paired.median;
    // Each arg() fills the lowest number left, not the next place in the text, so the calls must
    // follow the numbers: the range is passed seventh and eighth though it is printed early.
    out() << QStringLiteral("ratio, the median of %1 pairs of runs side by side: %2 (%7-%8; goal: at most %9, %3); "
                            "of wall-clock medians %4; of minima %5; of processor time medians %6")
                 .arg(pairRatios.size())
                 .arg(ratio, 0, 'f', 2)
                 .arg(ratio <= kGoal ? QStringLiteral("met") : QStringLiteral("NOT met"))
                 .arg(aw.median / mw.median, 0, 'f', 2)
                 .arg(aw.min / mw.min, 0, 'f', 2)
                 .arg(ac.median / mc.median, 0, 'f', 2)
                 .arg(paired.min, 0, 'f', 2)
                 .arg(paired.max, 0, 'f', 2)
                 .arg(kGoal, 0, 'f', 1)
          << Qt::endl;
    const Stats as = statsOf(appSettled), ms = statsOf(minimalSettled), asc = statsOf(appSettledCpu),
                msc = statsOf(minimalSettledCpu);
    out() << "process start to settled (what the first paint queued has run: the user has control):" << Qt::endl;
    out() << line("jiaxiao start-up", as) << Qt::endl << line("minimal Qt", ms) << Qt::endl;
    out() << "processor time used by then:" << Qt::endl;
    out() << line("jiaxiao start-up", asc) << Qt::endl << line("minimal Qt", msc) << Qt::endl;
    const Stats settledPaired = statsOf(settledRatios);
    out() << QStringLiteral("ratio, the median of the pairs side by side: %1 (%2-%3); of wall-clock medians %4; "
                            "of processor time medians %5")
                 .arg(settledPaired.median, 0, 'f', 2)
                 .arg(settledPaired.min, 0, 'f', 2)
                 .arg(settledPaired.max, 0, 'f', 2)
                 .arg(as.median / ms.median, 0, 'f', 2)
                 .arg(asc.median / msc.median, 0, 'f', 2)
          << Qt::endl;
    // With --config the database may not be a SQLite file, so there is nothing to check. It comes
    // after the timed runs, so its reading of the file cannot warm the cache for them.
    if (config.isEmpty())
        out() << QStringLiteral("SQLite's quick check of this file, which start-up runs on a thread of its own once the login window has been painted, before anything is written: %1 ms")
                     .arg(quickCheckMs(db), 0, 'f', 1)
              << Qt::endl;
    // A missed goal is only printed; the exit code stays 0.
    return 0;
}

} // namespace

// Exit codes: 0 for a finished benchmark or for help, 2 for wrong options, 1 after a DbError.
// Catching the error here also makes sure the stack unwinds, and with it the guard in run.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments().mid(1));
    } catch (const DbError &e) {
        QTextStream(stderr) << "bench_startup: " << e.message() << Qt::endl;
    }
    return 1;
}
