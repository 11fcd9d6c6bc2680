// Which window each command opens, by its name in the window list: the main window's menus and
// toolbar, the query launcher.
#include "app/commands.h"
#include "app/windowlist.h"
#include "data/edition.h"
#include <algorithm>
#include <utility>

namespace {
using Command = TForm2::Command;
using Shown = TForm2::Shown;
constexpr const char *bar = TForm2::kMenuBar;
constexpr const char *tools = TForm2::kToolBar;
constexpr const char *separator = nullptr;
constexpr Shown always = Shown::Always;
constexpr Shown dormitory = Shown::WithDormitory;
constexpr Shown schoolOnly = Shown::OnlyWithSchool;
Command opens(const char *window) { return {Command::OpenWindow, windowNamed(window), window}; }
constexpr Command exits{Command::Exit};

using permissions::Area;
// The area whose 查看 opening a window needs, by the window: what it keeps. A window of another
// area than its menu's is named here; every other one takes its menu's (kMenuAreas), so that a
// window added to 收费管理 is a fee window without a line here. The account window (pass) is
// everyone's: each user changes their own password there.
const std::pair<const char *, Area> kWindowAreas[] = {
    {"importWindow", Area::Import},          {"backupWindow", Area::BackupLog}, {"changeLog", Area::BackupLog},
    {"settingsWindow", Area::Settings},      {"requiredHoursWindow", Area::Settings},
    {"permissionsWindow", Area::Accounts},   {"sjcz", Area::Registers},        {"gjcx", Area::Registers},
    {"xskxxcx", Area::Registers},            {"nwFrm", Area::Registers},       {"Form14", Area::Registers},
    {"zsfp", Area::Records},                 {"sskxxll", Area::Records},
};
const char *const kEveryones[] = {"pass"};
const std::pair<const char *, Area> kMenuAreas[] = {
    {"N5", Area::Registers}, {"N9", Area::Records},   {"mnuOther", Area::Records},
    {"mnuSchool", Area::Records}, {"mnuFees", Area::Fees}, {"ToolBar1", Area::Records},
};

void setAreas(std::vector<TForm2::Entry> &table)
{
    for (TForm2::Entry &e : table) {
        if (e.command.kind != Command::OpenWindow || !e.command.windowName)
            continue;
        if (std::any_of(std::begin(kEveryones), std::end(kEveryones),
                        [&](const char *w) { return qstrcmp(w, e.command.windowName) == 0; }))
            continue;
        for (const auto &[window, area] : kWindowAreas)
            if (qstrcmp(window, e.command.windowName) == 0)
                e.area = area;
        if (!e.area)
            for (const auto &[menu, area] : kMenuAreas)
                if (qstrcmp(menu, e.in) == 0)
                    e.area = area;
        // A window of no known menu or area is an administrator's until it is given one.
        if (!e.area)
            e.area = Area::Accounts;
    }
}
} // namespace

std::vector<TForm2::Entry> mainWindowTable()
{
    std::vector<TForm2::Entry> table = {
        {"N1", "文件", bar},
        {"fileImportAction", "导入…", "N1", schoolOnly, opens("importWindow")},
        {"N20", separator, "N1"},
        {"N21", "密码管理", "N1", always, opens("pass")},
        {"N22", separator, "N1"},
        {"mnuBackup", "备份与恢复", "N1", schoolOnly, opens("backupWindow")},
        {"mnuPermissions", "用户与权限", "N1", schoolOnly, opens("permissionsWindow")},
        {"N4", "退出", "N1", always, exits},

        {"N5", "数据操作", bar},
        {"xibuxx", "部门信息操作", "N5", always, opens("formYX")},
        {"zyxx", "教练信息操作", "N5", always, opens("Form14")},
        {"N17", "车辆信息操作", "N5", always, opens("frmBj")},
        {"N7", "驾照等级信息操作", "N5", always, opens("nwFrm")},
        {"N6", "受训人员信息操作", "N5", always, opens("xsxxll")},
        {"N18", separator, "N5"},
        {"N8", "住宿分配", "N5", dormitory, opens("zsfp")},
        {"N27", "宿舍库信息录入", "N5", Shown::OnlyWithDormitory, opens("sskxxll")},

        {"N9", "数据查询", bar, dormitory},
        {"N11", "学生库信息查询", "N9", always, opens("xskxxcx")},
        {"N12", "宿舍库信息查询", "N9", always, opens("sskxxcx")},
        {"N19", separator, "N9"},
        {"N10", "住宿分配查询", "N9", always, opens("zscx")},
        {"N13", separator, "N9"},
        {"N14", "高级查询", "N9", always, opens("gjcx")},

        // Two entries open a window whose caption names something else (left out of the school's edition).
        {"mnuOther", "其它操作", bar, dormitory},
        {"N23", "违章情况", "mnuOther", always, opens("nwFrm")},
        {"N24", "条例信息", "mnuOther", always, opens("f20")},
        {"N2", "宿舍费用操作", "mnuOther", always, opens("Form14")},
        {"N3", "宿舍奖罚操作", "mnuOther", always, opens("Form15")},
        {"N25", "内务评定", "mnuOther", always, opens("f22")},
        {"N26", "成绩", "mnuOther", always, opens("f23")},

        // The school's own records: made only with [ui] school = 1.
        {"mnuSchool", "教学管理", bar, schoolOnly},
        {"mnuSchoolProgress", "学员进度", "mnuSchool", schoolOnly, opens("progressWindow")},
        {"mnuSchoolExam", "考试记录", "mnuSchool", schoolOnly, opens("examWindow")},
        {"mnuSchoolHours", "学时记录", "mnuSchool", schoolOnly, opens("hoursWindow")},
        {"mnuSchoolVehicle", "车辆年检与保险", "mnuSchool", schoolOnly, opens("vehicleDueWindow")},
        {"mnuSchoolSeparator", separator, "mnuSchool", schoolOnly},
        {"mnuSchoolDue", "到期提醒", "mnuSchool", schoolOnly, opens("dueBoard")},
        {"mnuSchoolCharts", "统计图表", "mnuSchool", schoolOnly, opens("chartsWindow")},
        {"mnuSchoolSettingsSeparator", separator, "mnuSchool", schoolOnly},
        {"mnuSchoolSettings", "教学设置", "mnuSchool", schoolOnly, opens("settingsWindow")},
        {"mnuSchoolRequiredHours", "学时要求", "mnuSchool", schoolOnly, opens("requiredHoursWindow")},
        {"mnuFees", "收费管理", bar, schoolOnly},
        {"mnuFeesAccount", "学员账户", "mnuFees", schoolOnly, opens("accountWindow")},
        {"mnuFeesArrears", "欠费", "mnuFees", schoolOnly, opens("arrearsWindow")},
        {"mnuFeesDayClose", "日结", "mnuFees", schoolOnly, opens("dayCloseWindow")},
        {"mnuFeesItems", "收费项目", "mnuFees", schoolOnly, opens("feeItemsWindow")},
        {"mnuFeesPackages", "课程套餐", "mnuFees", schoolOnly, opens("packageWindow")},
        {"mnuFeesSettings", "收费设置", "mnuFees", schoolOnly, opens("feeSettingsWindow")},

        {"N15", "关于", bar},
        {"N16", "帮助", "N15", always, {Command::HelpNote}},

        {"FlatSpeedButton3", "密码管理", tools, always, opens("pass"), QStyle::SP_DialogApplyButton},
        {"FlatSpeedButton4", "数据操作", tools, dormitory, opens("sjcz"), QStyle::SP_FileDialogDetailedView},
        {"FlatSpeedButton5", "数据查询", tools, dormitory, opens("sjcx"), QStyle::SP_FileDialogContentsView},
        {"FlatSpeedButton6", "高级查询", tools, dormitory, opens("gjcx"), QStyle::SP_FileDialogInfoView},
        {"FlatSpeedButton7", "帮助信息", tools, always, {Command::HelpDocument}, QStyle::SP_DialogHelpButton},
        {"FlatSpeedButton8", "退出系统", tools, always, exits, QStyle::SP_DialogCloseButton},
    };
    if (edition::school()) {
        // Menus reached from the keyboard: Alt and the letter, as office programs do (教学管理,
        // whose caption stays as it is, has its key in the main window).
        static const std::pair<const char *, const char *> mnemonics[] = {
            {"N1", "文件(&F)"}, {"N5", "数据操作(&D)"}, {"N9", "数据查询(&Q)"}, {"mnuOther", "其它操作(&O)"},
            {"N15", "关于(&H)"}};
        for (TForm2::Entry &e : table)
            for (const auto &[name, caption] : mnemonics)
                if (qstrcmp(e.name, name) == 0)
                    e.caption = caption;
        // 违章情况 and 宿舍费用操作 would open the licence grades and the coaches: the program has no
        // window for violations or dormitory fees, so the school's edition leaves them out.
        table.erase(std::remove_if(table.begin(), table.end(),
                                   [](const TForm2::Entry &e) { return qstrcmp(e.name, "N23") == 0 || qstrcmp(e.name, "N2") == 0; }),
                    table.end());
    }
    if (edition::changeLog()) {
        const auto exit = std::find_if(table.begin(), table.end(), [](const TForm2::Entry &e) { return qstrcmp(e.name, "N4") == 0; });
        table.insert(exit, {"changeLogAction", "操作日志", "N1", always, opens("changeLog")});
    }
    setAreas(table);
    return table;
}

Tsjcx::Windows queryLauncherWindows()
{
    return {windowNamed("xskxxcx"), windowNamed("sskxxcx"), windowNamed("zscx")};
}
