// The login window: lists the users, checks the typed password, opens the main window.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

class TForm1 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    // The clock that wrong passwords are timed by (UTC). By default the database's own clock, so that
    // every workstation of the office agrees on when a user's wait ends.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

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
    QDateTime Now() const;

    QString ExpectedPassword;
    std::function<QDateTime()> clock_;
};

extern TForm1 *Form1;
