// The trainee entry window: enters new trainees, deletes the selected one, lists them all.
#pragma once
#include "data/changestamp.h"
#include "data/school.h"
#include "forms/common/listform.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class Txsxxll : public forms::ListForm {
    Q_OBJECT
public:
    explicit Txsxxll(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *FlatEdit1;
    QLabel *Label2;
    QLineEdit *FlatEdit2;
    QLabel *Label3;
    QComboBox *FlatComboBox1;
    QLabel *Label4;
    QLineEdit *FlatEdit3;
    QLabel *Label5;
    QComboBox *FlatComboBox2;
    QLabel *Label7;
    QComboBox *FlatComboBox3;
    QLabel *Label6;
    QLineEdit *FlatEdit4;
    QLabel *Label8;
    QLineEdit *FlatEdit5;
    QPushButton *FlatSpeedButton1;
    QPushButton *FlatSpeedButton2;
    QPushButton *FlatSpeedButton3;
    // The school's edition only (null otherwise): the trainee's own details and 修改.
    QLabel *Label9 = nullptr;
    QLineEdit *FlatEdit6 = nullptr; // 身份证号
    QLabel *Label10 = nullptr;
    QLineEdit *FlatEdit7 = nullptr; // 报名日期
    QPushButton *FlatSpeedButton4 = nullptr; // 修改
    QPushButton *FlatSpeedButton5 = nullptr; // 学员账户: the chosen trainee's ledger

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void build() override;
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void FlatSpeedButton4Click();
    void FlatSpeedButton5Click();
    // Whether to charge the grade's course package with the new trainee: asks the clerk when the
    // grade has one (and the database its tables).
    bool OfferPackage(const QString &grade);
    // The school's edition: a click in the list chooses the trainee that 修改 writes, into the boxes.
    void TraineeChosen();
    // The list's set-up: with the school's details (学员资料) beside each trainee, or without.
    void SetUpTraineeList(bool details);
    // The details boxes as typed, checked (throws DbError naming the field); as they are stored.
    school::Details CheckedDetails() const;
    void ClearInputs();
    // After an add or a delete that the list took in place: the boxes as a showing leaves them, the
    // pick lists kept (nothing they list has changed).
    void ClearTyped();
    // After this window's own add or delete that the list did not take in place: the window as a
    // showing leaves it. `written`: the database just after that write, when nothing else had been
    // written since the pick lists and the list were read; while it is still so, the pick lists
    // are kept, and the list that let a deleted row go (`rowGone`) is not read again.
    void ShowAfterWrite(const ChangeStamp &written, bool rowGone);
    // Which of the optional columns 电话 and 出生年月 the trainee table has (looked up once).
    void DetectOptionalColumns();

    bool columnsKnown_ = false;
    bool hasPhone_ = false;
    bool hasBirth_ = false;
    bool school_ = false;  // the school's edition, as it was when the window was built
    bool details_ = false; // and the database holds 学员资料 (looked at on each showing)
    QString chosen_;       // the number of the trainee chosen in the list; empty: none
    ChangeStamp shown_;    // the database as the pick lists were read (data/changestamp.h)
};

extern Txsxxll *xsxxll;
