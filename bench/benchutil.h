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
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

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
