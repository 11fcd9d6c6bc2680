// 收费设置: the fee rules' settings (table 收费设置: 补考收费, 单笔金额上限, the refund shares by stage),
// each value changed in place and refused outside its range, in the settings window of the school.
#pragma once
#include "forms/school/settingsWindow.h"

class TfeeSettingsWindow : public TsettingsWindow {
    Q_OBJECT
public:
    explicit TfeeSettingsWindow(QWidget *parent = nullptr);
};

extern TfeeSettingsWindow *feeSettingsWindow;
