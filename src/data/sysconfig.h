// SysConfig.ini beside the executable: where it is and what its [sql] section says.
#pragma once
#include "data/connectionsettings.h"
#include <QString>

// The path of SysConfig.ini: the executable's folder followed by the file name.
QString SysConfigPath();
// Reads `key` of section "sql" of SysConfig.ini beside the executable, or `def`.
QString ReadSqlSetting(const QString &key, const QString &def);
// The connection settings of SysConfig.ini, read anew on every call. Without the file every key
// takes its default (the embedded database); a file that is there but cannot be read, or a setting
// that names nothing known, throws DbError saying which.
ConnectionSettings ReadConnectionSettings();
// The same rules for the settings file at `path`.
ConnectionSettings readSettingsFile(const QString &path);
