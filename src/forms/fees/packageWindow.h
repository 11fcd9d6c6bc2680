// 课程套餐: which fee items make up each licence grade's course package (C1: 报名费, 培训费, 考试费 …),
// the charges that enrolling a trainee of the grade offers to make.
#pragma once
#include "forms/common/tableeditor.h"

class TpackageWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TpackageWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2;
    QLineEdit *Edit1, *Edit2; // 等级, 项目

protected:
    void FormShow() override;

private:
    void buildControls() override;
};

extern TpackageWindow *packageWindow;
