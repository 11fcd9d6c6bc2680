// The program's windows in the order start-up creates them; a new window is one row here.
#include "app/windowlist.h"
#include "app/commands.h"
#include "data/permissions.h"
#include "forms/accounts/Unit11.h"
#include "forms/accounts/permissionsWindow.h"
#include "forms/dormitory/Unit10.h"
#include "forms/dormitory/Unit4.h"
#include "forms/dormitory/Unit5.h"
#include "forms/editors/NwInfo.h"
#include "forms/editors/Unit14.h"
#include "forms/editors/Unit15.h"
#include "forms/editors/Unit20.h"
#include "forms/editors/Unit22.h"
#include "forms/editors/Unit23.h"
#include "forms/import/importWindow.h"
#include "forms/queries/Unit12.h"
#include "forms/queries/Unit6.h"
#include "forms/queries/Unit7.h"
#include "forms/queries/Unit8.h"
#include "forms/queries/Unit9.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "forms/fees/accountWindow.h"
#include "forms/fees/arrearsWindow.h"
#include "forms/fees/dayCloseWindow.h"
#include "forms/fees/feeItemsWindow.h"
#include "forms/fees/feeSettingsWindow.h"
#include "forms/fees/packageWindow.h"
#include "forms/school/chartsWindow.h"
#include "forms/school/dueBoard.h"
#include "forms/school/examWindow.h"
#include "forms/school/hoursWindow.h"
#include "forms/school/progressWindow.h"
#include "forms/school/requiredHoursWindow.h"
#include "forms/school/settingsWindow.h"
#include "forms/school/vehicleDueWindow.h"
#include "forms/shell/Unit1.h"
#include "forms/shell/Unit2.h"
#include "forms/shell/backupWindow.h"
#include "forms/shell/UnitLog.h"
#include <type_traits>

namespace {
template <auto &global> using WindowOf = std::remove_pointer_t<std::remove_reference_t<decltype(global)>>;

template <class T> T *construct() { return new T; }
template <auto &global, auto make> void create() { global = make(); }
template <auto &global> void destroy()
{
    delete global;
    global = nullptr;
}
template <auto &global> QWidget *widget() { return global; }

// The row of the window whose global is `global`, made by `make` (by default its constructor
// without arguments).
template <auto &global, auto make = &construct<WindowOf<global>>> WindowRow window(const char *name)
{
    ui::WindowRef dialog = nullptr;
    if constexpr (std::is_base_of_v<QDialog, WindowOf<global>>)
        dialog = &ui::windowRef<global>;
    return {name, &create<global, make>, &destroy<global>, &widget<global>, dialog};
}

// The main window, with its menus, toolbar and, with [ui] school = 1, the reminder board after the login.
TForm2 *newMainWindow()
{
    auto *w = new TForm2(mainWindowTable());
    // The board lists the school's records: for a user who may see them.
    w->setAfterLogin([] {
        if (permissions::allowed(permissions::Area::Records, permissions::Right::View))
            dueBoard->showIfDue();
    });
    return w;
}

Tsjcx *newQueryLauncher() { return new Tsjcx(queryLauncherWindows()); }
} // namespace

const std::vector<WindowRow> &windowList()
{
    static const std::vector<WindowRow> list = {
        window<Form1>("Form1"),
        window<Form2, &newMainWindow>("Form2"),
        window<zscx>("zscx"),
        window<zsfp>("zsfp"),
        window<sskxxll>("sskxxll"),
        // The windows above are created before the data module, and so before its connection.
        {"dm", nullptr, nullptr, nullptr, nullptr},
        window<xsxxll>("xsxxll"),
        window<xskxxcx>("xskxxcx"),
        window<sjcx, &newQueryLauncher>("sjcx"),
        window<sskxxcx>("sskxxcx"),
        window<sjcz>("sjcz"),
        window<pass>("pass"),
        window<gjcx>("gjcx"),
        window<Form14>("Form14"),
        window<Form15>("Form15"),
        window<formYX>("formYX"),
        window<frmBj>("frmBj"),
        window<f20>("f20"),
        window<f22>("f22"),
        window<f23>("f23"),
        window<nwFrm>("nwFrm"),
        window<changeLog>("changeLog"),
        // The school's windows (their menu is made with [ui] school = 1 only).
        window<progressWindow>("progressWindow"),
        window<examWindow>("examWindow"),
        window<hoursWindow>("hoursWindow"),
        window<vehicleDueWindow>("vehicleDueWindow"),
        window<dueBoard>("dueBoard"),
        window<chartsWindow>("chartsWindow"),
        window<settingsWindow>("settingsWindow"),
        window<requiredHoursWindow>("requiredHoursWindow"),
        window<backupWindow>("backupWindow"),
        window<importWindow>("importWindow"),
        window<accountWindow>("accountWindow"),
        window<arrearsWindow>("arrearsWindow"),
        window<dayCloseWindow>("dayCloseWindow"),
        window<feeItemsWindow>("feeItemsWindow"),
        window<packageWindow>("packageWindow"),
        window<feeSettingsWindow>("feeSettingsWindow"),
        window<permissionsWindow>("permissionsWindow"),
    };
    return list;
}

ui::WindowRef windowNamed(const char *name)
{
    for (const WindowRow &row : windowList())
        if (qstrcmp(row.name, name) == 0 && row.dialog)
            return row.dialog;
    qFatal("no window named %s in the window list", name);
}
