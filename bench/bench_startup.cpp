// Start-up benchmark: process start to login window painted, against a minimal Qt program, side by side.
#include "data/connection.h"
#include "data/dberror.h"
#include "data/password.h"
#include "data/schema.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <numeric>

namespace {

const char kUsage[] =
    "Usage: bench_startup [--runs N] [--db <SQLite file> | --config <SysConfig.ini>] [--platform NAME]\n"
    "\n"
    "Starts startup_app (the program's start-up: dm and every window, until the login window is\n"
    "painted) and startup_minimal (one window) alternately, N times each (default 10) after one\n"
    "warm-up run of each, and compares the times from process start to first paint, and the\n"
    "processor time each process had used by then (less disturbed by other work on the machine).\n"
    "The program reads SysConfig.ini beside startup_app: the benchmark writes one there for the run\n"
    "(a fresh SQLite database with one user, the file given with --db, or a copy of --config) and\n"
    "puts back what was there before. Platform default: offscreen.\n";

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QString program(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
#endif
}

struct Sample {
    double wall; // ms from starting the process to its "ready" line
    double cpu;  // ms of processor time the process had used by then
};

Sample timeToReady(const QString &path, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(path, {});
    if (!p.waitForStarted(30000))
        throw DbError(QStringLiteral("could not start %1: %2").arg(path, p.errorString()));
    QByteArray seen;
    double elapsed = -1;
    double cpu = 0;
    while (elapsed < 0) {
        if (!p.waitForReadyRead(60000)) {
            p.kill();
            p.waitForFinished();
            throw DbError(QStringLiteral("%1 never reported its window (stderr: %2)")
                              .arg(path, QString::fromLocal8Bit(p.readAllStandardError())));
        }
        seen += p.readAllStandardOutput();
        const int at = seen.indexOf("ready ");
        if (at >= 0 && seen.indexOf('\n', at) > at) {
            elapsed = double(timer.nsecsElapsed()) / 1e6;
            cpu = seen.mid(at + 6, seen.indexOf('\n', at) - at - 6).trimmed().toDouble();
        }
    }
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    return {elapsed, cpu};
}

struct Stats {
    double median, mean, min, max;
};

Stats statsOf(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, std::accumulate(v.begin(), v.end(), 0.0) / n, v.front(), v.back()};
}

// A new SQLite database with the tables and one user, for the login window to list.
void makeDatabase(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("cannot create %1").arg(path));
    file.close();
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = path;
    Connection c(QStringLiteral("bench_startup"));
    c.setSettings(s);
    schema::createTables(c);
    c.run(QStringLiteral("insert into admin(admin, pass) values(:u, :p)"),
          {{QStringLiteral("u"), QStringLiteral("管理员")}, {QStringLiteral("p"), password::hash(QStringLiteral("bench"))}});
    c.close();
}

int run(const QStringList &args)
{
    int runs = 10;
    QString db, config, platform = QStringLiteral("offscreen");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--runs") && !next.isEmpty()) {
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
        QFile f(iniPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DbError(QStringLiteral("cannot write %1").arg(iniPath));
        f.write(ini);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    // One warm-up run each (disk cache, font cache), then alternate.
    timeToReady(app, env);
    timeToReady(minimal, env);
    QVector<double> appWall, appCpu, minimalWall, minimalCpu;
    for (int i = 0; i < runs; ++i) {
        const Sample a = timeToReady(app, env);
        appWall << a.wall;
        appCpu << a.cpu;
        const Sample m = timeToReady(minimal, env);
        minimalWall << m.wall;
        minimalCpu << m.cpu;
    }

    const auto line = [](const char *name, const Stats &s) {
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
    const double ratio = aw.median / mw.median;
    out() << QStringLiteral("ratio of wall-clock medians %1 (goal: at most 1.5, %2); of minima %3; of processor time medians %4")
                 .arg(ratio, 0, 'f', 2)
                 .arg(ratio <= 1.5 ? QStringLiteral("met") : QStringLiteral("NOT met"))
                 .arg(aw.min / mw.min, 0, 'f', 2)
                 .arg(ac.median / mc.median, 0, 'f', 2)
          << Qt::endl;
    return 0;
}

} // namespace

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
