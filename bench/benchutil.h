// What several benchmarks share: this process's memory, an action timed to the end of the
// painting it causes, and the run over generated SQLite files or a configured database.
#pragma once
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/sysconfig.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// A figure of /proc/self/status in MB: "VmRSS" (resident now) or "VmHWM" (its peak); 0 off Linux.
inline double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field).replace(':', QByteArray()) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Private memory in MB: the resident anonymous pages now ("RssAnon"), and the peak resident set
// less the files mapped now (VmHWM - RssFile - RssShmem), the peak of the private pages as near as
// Linux tells it.
inline double privateMb() { return statusMb("RssAnon"); }
inline double peakPrivateMb() { return statusMb("VmHWM") - statusMb("RssFile") - statusMb("RssShmem"); }

// The median and the range of a set of figures (the ratios of runs side by side, each pair run
// one after the other, which goes first alternating).
struct Spread {
    double median = 0, min = 0, max = 0;
    int n = 0;
};
inline Spread spreadOf(std::vector<double> v)
{
    Spread s;
    s.n = int(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

// Runs a program to its end; its wall-clock milliseconds, or -1 when it failed (its output then
// printed). `output` gets what it wrote to its standard output.
inline double timedProcessMs(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                             int timeoutMs = 900000)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    const bool ran = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const double ms = t.nsecsElapsed() / 1e6;
    if (output)
        *output = p.readAllStandardOutput();
    if (!ran) {
        std::printf("  %s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// Resets the peak resident set to the present one (Linux 4.0 on).
inline bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Milliseconds from the action's start to the end of the painting it causes.
inline double timedMs(const std::function<void()> &action)
{
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    action();
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

// Runs `runOn` on `--config SysConfig.ini` (its database, or `database` on its server when given),
// or on a copy of each SQLite file named (the benchmarks write), with `dm` made for the run.
// Returns the process's exit status.
inline int runOnDatabases(const QStringList &args,
                          const std::function<void(const QString &label, const ConnectionSettings &)> &runOn,
                          const QString &database = QString())
{
    dm = new Tdm;
    int status = 0;
    try {
        if (args.first() == QStringLiteral("--config") && args.size() > 1) {
            ConnectionSettings s = readSettingsFile(args.at(1));
            if (!database.isEmpty())
                s.database = database;
            runOn(database.isEmpty() ? args.at(1) : database, s);
        } else {
            for (const QString &file : args) {
                QTemporaryDir dir;
                const QString copy = dir.filePath(QStringLiteral("copy.db"));
                if (!QFile::copy(file, copy)) {
                    std::fprintf(stderr, "cannot copy %s\n", qPrintable(file));
                    status = 2;
                    break;
                }
                ConnectionSettings s;
                s.backend = Backend::SQLite;
                s.server = copy;
                runOn(QFileInfo(file).fileName(), s);
                conn::close(*dm->ADOConnection1);
            }
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        status = 2;
    }
    delete dm;
    dm = nullptr;
    return status;
}

} // namespace bench
