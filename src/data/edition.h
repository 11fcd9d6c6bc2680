// Which face the program shows: the plain registers, or the school's edition ([ui] school = 1),
// and the other switches of SysConfig.ini's [ui] section. The one place that reads them; read anew
// on every call, so that a changed file (or a test writing one) takes effect at the next look.
#pragma once
#include <QString>

namespace edition {

// [ui] school = 1: the school's edition (the 教学管理 menu, the change log and the office
// improvements built on them). `iniPath` empty: SysConfig.ini beside the executable.
bool school(const QString &iniPath = QString());
// [ui] dormitory = 1: the dormitory windows' menus and toolbar buttons.
bool dormitory(const QString &iniPath = QString());
// The change log's entry: [ui] changelog = 1 shows it, = 0 hides it; without the key it shows in
// the school's edition only.
bool changeLog(const QString &iniPath = QString());

} // namespace edition
