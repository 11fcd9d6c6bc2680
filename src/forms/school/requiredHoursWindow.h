// 学时要求: the training hours required per licence grade and stage (table 学时要求), added,
// corrected and deleted in a table editor that refuses hours outside their range.
#pragma once
#include "forms/common/tableeditor.h"

class TrequiredHoursWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TrequiredHoursWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Edit1, *Edit2;  // 等级, 学时
    QComboBox *ComboBox1;      // 阶段

protected:
    void FormShow() override;

private:
    void buildControls() override;
};

extern TrequiredHoursWindow *requiredHoursWindow;
