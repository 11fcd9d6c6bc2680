// 收费设置: the settings window over table 收费设置, with the fee rules' ranges.
#include "forms/fees/feeSettingsWindow.h"
#include "data/feerules.h"

TfeeSettingsWindow *feeSettingsWindow = nullptr;

namespace {
TsettingsWindow::Checks feeChecks()
{
    return {&feerules::checkSetting, [](const QString &name) {
                for (const feerules::SettingRange &range : feerules::settingRanges())
                    if (range.name == name)
                        return QStringLiteral("（%1 到 %2）").arg(range.min).arg(range.max);
                return QString();
            }};
}
} // namespace

TfeeSettingsWindow::TfeeSettingsWindow(QWidget *parent) : TsettingsWindow(parent, "feeSettingsWindow", "收费设置", feeChecks()) {}
