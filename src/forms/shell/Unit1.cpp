// The login window: lists the users, checks the typed password, opens the main window.
#include "forms/shell/Unit1.h"
#include "data/changelog.h"
#include "data/dialect.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/logins.h"
#include "data/password.h"
#include "data/permissions.h"
#include "data/users.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/mainwindow.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSettings>

TForm1 *Form1 = nullptr;

namespace {
// A wait as the messages say it: "1分钟", "1分30秒", "45秒".
QString waitText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1秒").arg(seconds);
    if (seconds % 60 == 0)
        return QStringLiteral("%1分钟").arg(seconds / 60);
    return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}

// The last user who logged in on this computer, in the user's own settings (never a password).
QSettings loginSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("jiaxiao"), QStringLiteral("login"));
}
const QString kLastUser = QStringLiteral("lastUser");

QString waitingText(const QString &user, const logins::Lock &lock, qint64 left)
{
    return QStringLiteral("用户“%1”已连续%2次密码错误，请%3后再试。").arg(user).arg(lock.failures).arg(waitText(left));
}
} // namespace

TForm1::TForm1(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("驾校培训公司信息管理"));
    setAutoFillBackground(true);
    // A typed password is nothing to keep: Esc leaves without asking.
    setAsksBeforeDiscarding(false);

    Label1 = ui::newLabel(this, QStringLiteral("Label1"), QStringLiteral("用户"));
    FlatComboBox1 = ui::newCombo(this, QStringLiteral("FlatComboBox1"), false);
    FlatComboBox1->setMinimumWidth(160);
    Label2 = ui::newLabel(this, QStringLiteral("Label2"), QStringLiteral("密码"));
    FlatEdit1 = ui::newEdit(this, QStringLiteral("FlatEdit1"), true);
    FlatSpeedButton1 = ui::newButton(this, QStringLiteral("FlatSpeedButton1"), QStringLiteral("登录"));
    FlatSpeedButton2 = ui::newButton(this, QStringLiteral("FlatSpeedButton2"), QStringLiteral("取消"));
    for (QLabel *l : {Label1, Label2}) {
        QPalette red = l->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(red);
    }

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(FlatComboBox1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(FlatEdit1, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FlatSpeedButton1);
    buttons->addWidget(FlatSpeedButton2);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 0, 1, 2);
    setTabOrder(FlatComboBox1, FlatEdit1);

    ui::on(FlatComboBox1, &QComboBox::activated, this, &TForm1::FlatComboBox1Change);
    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &TForm1::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &TForm1::FlatSpeedButton2Click);
    ui::onEnter(FlatEdit1, [this] { FlatSpeedButton1->click(); });

    makeFixedNoSystemMenu();
}

void TForm1::reject() {}

void TForm1::FormShow()
{
    // The users are added to what the list holds already; the first entry is chosen.
    QStringList names;
    for (int i = 0; i < FlatComboBox1->count(); ++i)
        names << FlatComboBox1->itemText(i);
    // The names and their passwords in one read: the chosen user's password is then at hand
    // without a further trip to a distant server.
    const QVector<std::pair<QString, QString>> read = users::namesWithPasswords(*dm->ADOQuery1);
    for (const auto &row : read)
        names << row.first;
    ui::fillPickList(FlatComboBox1, names);
    int chosen = names.isEmpty() ? -1 : 0;
    // The school's edition chooses the user who logged in last on this computer, while listed.
    if (edition::school()) {
        const int last = names.indexOf(loginSettings().value(kLastUser).toString());
        if (last >= 0)
            chosen = last;
    }
    FlatComboBox1->setCurrentIndex(chosen);
    // With a user chosen, what is left to type is the password (and Enter logs in).
    if (FlatComboBox1->currentIndex() >= 0)
        FlatEdit1->setFocus();
    // The first row of the chosen name, as the look-up by name would find it.
    for (const auto &row : read) {
        if (row.first == FlatComboBox1->currentText()) {
            ExpectedPassword = row.second;
            return;
        }
    }
    LoadExpectedPassword(); // a name the list held before, or none
}

void TForm1::LoadExpectedPassword()
{
    users::storedPassword(*dm->ADOQuery1, FlatComboBox1->currentText(), ExpectedPassword);
}

void TForm1::FlatComboBox1Change() { LoadExpectedPassword(); }

void TForm1::FlatSpeedButton1Click()
{
    const QString typed = FlatEdit1->text();
    FlatEdit1->clear();
    if (FlatComboBox1->currentIndex() < 0) {
        // No user is listed: nobody can log in, and there is nobody to count a wrong password for.
        ui::showMessage(QStringLiteral("密码错误"));
        return;
    }
    const QString user = FlatComboBox1->currentText();
    Query &q = *dm->ADOQuery1;

    // Five wrong passwords in a row make the user wait, on every workstation: while the wait lasts
    // an attempt is refused before the password is looked at, and it adds nothing to the count.
    // Without the count (the database unreachable) the error box shows and nothing is checked.
    if (typed.isEmpty()) {
        const QDateTime now = Now();
        // An empty box is neither checked nor counted.
        const logins::Lock lock = logins::lockOf(q, user);
        if (const qint64 left = lock.secondsLeft(now); left > 0)
            ui::showMessage(waitingText(user, lock, left));
        else
            ui::showMessage(QStringLiteral("密码错误"));
        return;
    }
    logins::Attempt attempt;
    try {
        // Without a clock of its own the window is timed by the database's, read with the count.
        // The change log's look at its tables goes with the login's record, where it can.
        attempt = logins::attempt(q, user, clock_ ? clock_() : QDateTime(), logins::thisWorkstation(),
                                  [&] { return password::verify(typed, ExpectedPassword); },
                                  changelog::tablesAsked(*dm->ADOConnection1));
    } catch (const ReadOnlyDatabase &) {
        // Wrong passwords could not be counted, nor anything saved: no one logs in.
        ui::showMessage(QStringLiteral("数据库是只读的，无法登录：登录要记下密码错误的次数，各窗口的修改也无法保存。"
                                       "请让管理员恢复数据库的写入权限后再登录。"));
        return;
    }
    switch (attempt.outcome) {
    case logins::Attempt::Outcome::Waiting:
        ui::showMessage(waitingText(user, attempt.lock, attempt.lock.secondsLeft(attempt.nowUtc)));
        return;
    case logins::Attempt::Outcome::Wrong: {
        // The count includes what other workstations added meanwhile.
        const qint64 left = attempt.lock.secondsLeft(attempt.nowUtc);
        ui::showMessage(left > 0 ? QStringLiteral("密码错误\n已连续%1次密码错误，请%2后再试。")
                                       .arg(attempt.lock.failures).arg(waitText(left))
                                 : QStringLiteral("密码错误"));
        return;
    }
    case logins::Attempt::Outcome::Right:
        break;
    }
    if (!password::isHash(ExpectedPassword))
        ui::guarded([&] { UpgradeLegacyPassword(user, typed); });
    dm->userName = user;
    // From here on the changes the windows make are logged under this user.
    ui::guarded([&] { changelog::start(*dm->ADOConnection1, user, logins::thisWorkstation(), attempt.alongside); });
    // The school's edition holds every window and write to what the user's role allows; rights
    // that cannot be read let nobody in (the error box says why), rather than everybody.
    if (edition::school() && !ui::guarded([&] { permissions::start(*dm->ADOConnection1, user); }))
        return;
    if (edition::school())
        loginSettings().setValue(kLastUser, user);
    ui::showMainWindow();
    hide();
}

QDateTime TForm1::Now() const
{
    return clock_ ? clock_() : logins::databaseNowUtc(*dm->ADOQuery1);
}

void TForm1::UpgradeLegacyPassword(const QString &user, const QString &typed)
{
    // An older database kept the password as typed: store its hash from now on.
    const QString hashed = password::hash(typed);
    users::replacePassword(*dm->ADOQuery1, user, typed, hashed);
    ExpectedPassword = hashed;
}

void TForm1::FlatSpeedButton2Click() { ui::terminateApplication(); }
