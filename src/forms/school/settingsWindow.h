// 教学设置: the school's rules' settings (table 教学设置), each value changed in place and refused
// outside its range; the settings themselves are neither added nor deleted here. Another table of
// settings of the same shape (名称, 值, 说明) is the same window with its own checks.
#pragma once
#include "data/schoolrules.h"
#include "forms/common/tableeditor.h"
#include <functional>

class TsettingsWindow : public forms::TableEditorForm {
    Q_OBJECT
public:
    explicit TsettingsWindow(QWidget *parent = nullptr);

    // What a table of settings is checked by: the refusal of a value (field 值, or 名称 for a name
    // that is no setting), and the range shown beside the value box ("" for a name that is none).
    struct Checks {
        std::function<school::Refusal(const QString &name, const QString &value)> check;
        std::function<QString(const QString &name)> range;
    };

    QLabel *Label1, *Label2, *Label3, *rangeLabel;
    QLineEdit *Edit1, *Edit2, *Edit3; // 名称 (shown only), 值, 说明 (shown only)
    QPushButton *Button2, *Button4, *Button3; // 保存, 打印, 退出

protected:
    TsettingsWindow(QWidget *parent, const char *name, const char *table, Checks checks);
    void FormShow() override;

private:
    void buildControls() override;
    void showRange();
    QString table_;
    Checks checks_;
};

extern TsettingsWindow *settingsWindow;
