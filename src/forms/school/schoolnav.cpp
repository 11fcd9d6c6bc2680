// How the school's windows open one another: a table of openers by target.
#include "forms/school/schoolnav.h"
#include "data/permissions.h"
#include "ui/messages.h"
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
    // Opening a window from another one needs what its menu entry needs: a trainee's account is
    // 收费's, the rest the school's records.
    const permissions::Area area = target == Target::Account ? permissions::Area::Fees : permissions::Area::Records;
    if (!permissions::allowed(area, permissions::Right::View)) {
        ui::showMessage(permissions::whyNot(area, permissions::Right::View));
        return;
    }
    const auto it = openers().constFind(int(target));
    if (it != openers().constEnd() && *it)
        (*it)(key);
}
} // namespace school::nav
