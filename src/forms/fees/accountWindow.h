// 学员账户: one trainee's ledger (charges, discounts, payments, refunds), the balance, and the
// clerk's actions 收费, 减免, 付款, 退款 and 作废. A refused action names its box and writes nothing.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

class TaccountWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TaccountWindow(QWidget *parent = nullptr);

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *traineeLabel, *balanceLabel;
    QLineEdit *Edit1;            // 学号
    QLineEdit *Edit2, *Edit3;    // 项目, 金额
    QComboBox *ComboBox1;        // 方式
    QLineEdit *Edit4, *Edit5;    // 付款人, 到期日
    QLineEdit *Edit6;            // 备注 (作废: its reason)
    QTableWidget *ledgerTable;   // 类别, 项目, 金额, 状态, 方式, 付款人, 收据号, 到期日, 经手人, 时间, 作废
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8;
    // 查询, 收费, 减免, 付款, 退款, 作废, 退出, 打印收据
    QPushButton *Button9; // 退学退费: the refund proposed by the stage reached, which the clerk confirms or edits

    // Shows the trainee with that number.
    void showTrainee(const QString &number);
    void openFor(const QString &number);

protected:
    void FormShow() override;

private:
    void build() override;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();
    void Button9Click();
    // The key of the line chosen in the table (0: none).
    qint64 chosenLine() const;
    // Shows a refusal in a box and puts the cursor into the box it names; true when refused.
    bool refused(const QString &field, const QString &message);
    // The logged-in user, who is named on every line; empty (and told so) when nobody logged in.
    QString collector();
    QString number_;
};

extern TaccountWindow *accountWindow;
