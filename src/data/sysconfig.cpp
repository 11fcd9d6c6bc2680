// SysConfig.ini beside the executable: read anew on every call, never written.
#include "data/sysconfig.h"
#include "data/profile.h"
#include <QCoreApplication>
#include <QDir>

QString SysConfigPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("SysConfig.ini"));
}

QString ReadSqlSetting(const QString &key, const QString &def)
{
    return readProfileString(SysConfigPath(), QStringLiteral("sql"), key, def);
}

ConnectionSettings ReadConnectionSettings() { return readConnectionSettings(&ReadSqlSetting); }
