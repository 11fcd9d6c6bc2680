// The login window: lists the users, checks the typed password, opens the main window.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TForm1 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    QLabel *Label1;
    QComboBox *FlatComboBox1;
    QLabel *Label2;
    QLineEdit *FlatEdit1;
    QPushButton *FlatSpeedButton1;
    QPushButton *FlatSpeedButton2;

protected:
    void FormShow() override;
    void reject() override; // no way out but 取消

private:
    void FlatComboBox1Change();
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void LoadExpectedPassword();
    void UpgradeLegacyPassword(const QString &user, const QString &typed);

    QString ExpectedPassword;
};

extern TForm1 *Form1;
