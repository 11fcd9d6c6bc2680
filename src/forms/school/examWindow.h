// 考试记录: the trainees' exam bookings and results, kept in a table editor that refuses what the
// rules do not allow (a trainee who does not exist, a date that does not exist, a booking beyond
// the limit, before the retake wait or with hours missing). A correction of an earlier attempt is
// judged with the attempts recorded after it.
#pragma once
#include "forms/common/tableeditor.h"
#include "forms/school/traineeNames.h"
#include <QDate>

class MemoryDataSet;

class TexamWindow : public forms::TableEditorForm, public forms::StandardButtons {
    Q_OBJECT
public:
    explicit TexamWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *traineeName;
    QLineEdit *Edit1, *Edit2, *Edit3; // 学号, 考试日期, 备注
    QComboBox *ComboBox1, *ComboBox2; // 科目, 结果

    // 待考名单: who sits which subject on the day in the 考试日期 box, with the hours done of the
    // subject's stage against those required; printed from candidateGrid (not shown).
    QPushButton *Button6;
    ui::DataGrid *candidateGrid;
    // Fills candidateGrid with the exams of `day`; returns the list's title.
    QString listCandidates(const QDate &day);

    // Opens the window with a trainee's number in its box.
    void openFor(const QString &number);

protected:
    void FormShow() override;

private:
    void buildControls() override;
    void showTraineeName();
    void Button6Click();
    MemoryDataSet *candidateRows_ = nullptr;
    school::TraineeNames names_;
    QString pendingNumber_;
    bool pending_ = false;
};

extern TexamWindow *examWindow;
