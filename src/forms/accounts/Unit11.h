// Account management: adding and deleting users, changing passwords.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Declares a form with one boxed group of controls each for adding a user, deleting a user and
// changing a password, plus a seventh button outside those groups. build() and FormShow() are the
// hooks it overrides from ui::Form, and each button has a click method of its own. The widget
// pointers have no initialiser here, so they must be assigned before anything reads them.
class Tpass : public ui::Form {
    Q_OBJECT
public:
    explicit Tpass(QWidget *parent = nullptr);

    // 新增用户
    QGroupBox *FlatGroupBox1;
    QLabel *Label1;
    QLineEdit *FlatEdit1;
    QLabel *Label2;
    QLineEdit *FlatEdit2;
    QPushButton *FlatSpeedButton1;
    QPushButton *FlatSpeedButton2;
    // 删除用户
    QGroupBox *FlatGroupBox2;
    QLabel *Label3;
    QComboBox *FlatComboBox1;
    QLabel *Label4;
    QLineEdit *FlatEdit3;
    QPushButton *FlatSpeedButton3;
    QPushButton *FlatSpeedButton4;
    // 修改密码
    QGroupBox *FlatGroupBox3;
    QLabel *Label5;
    QComboBox *FlatComboBox2;
    QLabel *Label6;
    QLineEdit *FlatEdit4;
    QLabel *Label7;
    QLineEdit *FlatEdit5;
    QPushButton *FlatSpeedButton5;
    QPushButton *FlatSpeedButton6;

    QPushButton *FlatSpeedButton7;

protected:
    void FormShow() override;

private:
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton3Click();
    void FlatSpeedButton4Click();
    void FlatSpeedButton5Click();
    void FlatSpeedButton6Click();
    void FlatSpeedButton7Click();

    void ListUsers(QComboBox *combo);
    void Tell(const QString &text);

private:
    void build() override;
};

extern Tpass *pass;
