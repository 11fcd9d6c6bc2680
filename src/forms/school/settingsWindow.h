// 教学设置: the school's rules' settings (table 教学设置), each value changed in place and refused
// outside its range; the settings themselves are neither added nor deleted here.
#pragma once
#include "forms/common/tableeditor.h"

class TsettingsWindow : public forms::TableEditorForm {
    Q_OBJECT
public:
    explicit TsettingsWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *rangeLabel;
    QLineEdit *Edit1, *Edit2, *Edit3; // 名称 (shown only), 值, 说明 (shown only)
    QPushButton *Button2, *Button4, *Button3; // 保存, 打印, 退出

protected:
    void FormShow() override;

private:
    void buildControls() override;
    void showRange();
};

extern TsettingsWindow *settingsWindow;
