// SysConfig.ini beside the executable: read anew on every call, never written.
#include "data/sysconfig.h"
#include "data/dberror.h"
#include "data/profile.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Turns the "sql" section of the settings file into connection settings. Each value is looked up
// by a small reader function handed to readConnectionSettings, so nothing is kept between calls.
// The functions that take no path work on the file beside the executable.
QString SysConfigPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("SysConfig.ini"));
}

QString ReadSqlSetting(const QString &key, const QString &def)
{
    return readProfileString(SysConfigPath(), QStringLiteral("sql"), key, def);
}

ConnectionSettings ReadConnectionSettings() { return readSettingsFile(SysConfigPath()); }

ConnectionSettings readSettingsFile(const QString &path)
{
    const QFileInfo info(path);
    // A link whose target is gone fails exists() but is still a link, so it reaches the open below
    // and throws instead of passing for a missing file.
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (info.isDir() || !file.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("无法读取配置文件 %1：%2")
                              .arg(QDir::toNativeSeparators(path),
                                   info.isDir() ? QStringLiteral("它是一个文件夹") : file.errorString()));
    }
    return readConnectionSettings([&](const QString &key, const QString &def) {
        return readProfileString(path, QStringLiteral("sql"), key, def);
    });
}
