// How the school's windows open one another: a table of openers by target.
#include "forms/school/schoolnav.h"
#include <QHash>

namespace school::nav {
namespace {
QHash<int, std::function<void(const QString &)>> &openers()
{
    static QHash<int, std::function<void(const QString &)>> table;
    return table;
}
} // namespace

void registerOpener(Target target, std::function<void(const QString &key)> open)
{
    openers().insert(int(target), std::move(open));
}

void open(Target target, const QString &key)
{
    const auto it = openers().constFind(int(target));
    if (it != openers().constEnd() && *it)
        (*it)(key);
}
} // namespace school::nav
