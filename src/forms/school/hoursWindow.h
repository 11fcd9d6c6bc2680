// 学时记录: the trainees' training sessions, kept in a table editor that refuses a session the
// registers or the clock do not allow (unknown trainee, coach or plate, a date or time that does
// not exist, a day still to come, an end before the start, a session longer than the daily cap, an
// overlap for the same trainee, coach or vehicle).
#pragma once
#include "forms/common/tableeditor.h"
#include "forms/school/traineeNames.h"

class ThoursWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit ThoursWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;     // 学号, 日期, 开始, 结束
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3; // 教练, 车牌, 阶段

    void openFor(const QString &number);

protected:
    void FormShow() override;

private:
    void buildControls() override;
    school::TraineeNames names_;
    QString pendingNumber_;
    bool pending_ = false;
};

extern ThoursWindow *hoursWindow;
