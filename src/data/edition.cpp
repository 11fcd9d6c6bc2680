// The [ui] switches of SysConfig.ini, read in one place.
#include "data/edition.h"
#include "data/profile.h"
#include "data/sysconfig.h"

namespace edition {
namespace {
// A missing key gives an empty string, which the switches read as neither 1 nor 0.
QString uiSetting(const QString &iniPath, const char *key)
{
    return readProfileString(iniPath.isEmpty() ? SysConfigPath() : iniPath, QStringLiteral("ui"),
                             QLatin1String(key), QString());
}
} // namespace

bool school(const QString &iniPath) { return uiSetting(iniPath, "school") == QLatin1String("1"); }

bool dormitory(const QString &iniPath) { return uiSetting(iniPath, "dormitory") == QLatin1String("1"); }

// The explicit key wins in both directions. An absent key, or a value other than 1 or 0, follows
// the school switch, so yes does not turn the log on by itself.
bool changeLog(const QString &iniPath)
{
    const QString value = uiSetting(iniPath, "changelog");
    if (value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("0"))
        return false;
    return school(iniPath);
}

} // namespace edition
