// Account management: adding and deleting users, changing passwords.
#include "forms/accounts/Unit11.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/permissions.h"
#include "data/password.h"
#include "data/query.h"
#include "data/text.h"
#include "data/users.h"
#include "ui/guard.h"
#include "ui/inputcheck.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPalette>
#include <QVBoxLayout>

// Builds and drives a window of three sections: adding a user, deleting one and changing a
// password. FormShow() sets what the session may do, empties the boxes and reads the user names
// into both lists; the handlers call it again after a successful change, so the lists follow the
// table. Deleting and changing first look up the stored password through ADOQuery3 and then write
// through ADOQuery4, while adding works through ADOQuery3 alone. In the school's edition the
// rights decide which buttons are enabled and when an old password is asked for.
Tpass *pass = nullptr;

namespace {

// The parent given here owns the box, so nothing has to delete it.
QGroupBox *newGroup(QWidget *parent, const QString &name, const QString &title)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setFlat(true);
    return g;
}

} // namespace

Tpass::Tpass(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("pass"));
    setWindowTitle(QStringLiteral("密码管理"));
    buildOrDefer();
}

// Makes the widgets first, then binds their limits, lays them out, sets the tab order and connects
// the buttons; each of the later steps uses the pointers set by the first.
void Tpass::build()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE3, 0xE3, 0xE3));
    setPalette(pal);
    // Without this a widget placed inside another one would not paint the Window colour set in its
    // palette.
    setAutoFillBackground(true);

    FlatGroupBox1 = newGroup(this, QStringLiteral("FlatGroupBox1"), QStringLiteral("新增用户"));
    Label1 = ui::newLabel(FlatGroupBox1, QStringLiteral("Label1"), QStringLiteral("用户名"));
    FlatEdit1 = ui::newEdit(FlatGroupBox1, QStringLiteral("FlatEdit1"));
    Label2 = ui::newLabel(FlatGroupBox1, QStringLiteral("Label2"), QStringLiteral("密    码"));
    // The boxes that take a password are made with the last argument true, the boxes for names are
    // not; keep to this when adding one.
    FlatEdit2 = ui::newEdit(FlatGroupBox1, QStringLiteral("FlatEdit2"), true);
    FlatSpeedButton1 = ui::newButton(FlatGroupBox1, QStringLiteral("FlatSpeedButton1"), QStringLiteral("确定"));
    FlatSpeedButton2 = ui::newButton(FlatGroupBox1, QStringLiteral("FlatSpeedButton2"), QStringLiteral("重置"));

    FlatGroupBox2 = newGroup(this, QStringLiteral("FlatGroupBox2"), QStringLiteral("删除用户"));
    Label3 = ui::newLabel(FlatGroupBox2, QStringLiteral("Label3"), QStringLiteral("用户名"));
    FlatComboBox1 = ui::newCombo(FlatGroupBox2, QStringLiteral("FlatComboBox1"), true);
    Label4 = ui::newLabel(FlatGroupBox2, QStringLiteral("Label4"), QStringLiteral("密     码"));
    FlatEdit3 = ui::newEdit(FlatGroupBox2, QStringLiteral("FlatEdit3"), true);
    FlatSpeedButton3 = ui::newButton(FlatGroupBox2, QStringLiteral("FlatSpeedButton3"), QStringLiteral("确定"));
    FlatSpeedButton4 = ui::newButton(FlatGroupBox2, QStringLiteral("FlatSpeedButton4"), QStringLiteral("重置"));

    FlatGroupBox3 = newGroup(this, QStringLiteral("FlatGroupBox3"), QStringLiteral("修改密码"));
    Label5 = ui::newLabel(FlatGroupBox3, QStringLiteral("Label5"), QStringLiteral("用户名"));
    FlatComboBox2 = ui::newCombo(FlatGroupBox3, QStringLiteral("FlatComboBox2"), true);
    Label6 = ui::newLabel(FlatGroupBox3, QStringLiteral("Label6"), QStringLiteral("原密码"));
    FlatEdit4 = ui::newEdit(FlatGroupBox3, QStringLiteral("FlatEdit4"), true);
    Label7 = ui::newLabel(FlatGroupBox3, QStringLiteral("Label7"), QStringLiteral("新密码"));
    FlatEdit5 = ui::newEdit(FlatGroupBox3, QStringLiteral("FlatEdit5"), true);
    FlatSpeedButton5 = ui::newButton(FlatGroupBox3, QStringLiteral("FlatSpeedButton5"), QStringLiteral("确定"));
    FlatSpeedButton6 = ui::newButton(FlatGroupBox3, QStringLiteral("FlatSpeedButton6"), QStringLiteral("重置"));

    FlatSpeedButton7 = ui::newButton(this, QStringLiteral("FlatSpeedButton7"), QStringLiteral("关闭窗口"));

    // Names are limited by their column; new passwords, stored as hashes, by a limit of their own.
    // The boxes of the old passwords are only compared with a hash and take any length.
    ui::bindToColumn(FlatEdit1, Label1, QStringLiteral("admin"), QStringLiteral("admin"));
    ui::bindToColumn(FlatComboBox1, Label3, QStringLiteral("admin"), QStringLiteral("admin"));
    ui::bindToColumn(FlatComboBox2, Label5, QStringLiteral("admin"), QStringLiteral("admin"));
    ui::bindWithLimit(FlatEdit2, Label2, password::kMaxLength);
    ui::bindWithLimit(FlatEdit5, Label7, password::kMaxLength);

    // Each section: caption and box per row, its two buttons at the bottom.
    auto section = [](QGroupBox *group, std::initializer_list<std::pair<QLabel *, QWidget *>> rows,
                      QPushButton *ok, QPushButton *reset) {
        auto *grid = new QGridLayout(group);
        int r = 0;
        for (const auto &row : rows) {
            grid->addWidget(row.first, r, 0);
            grid->addWidget(row.second, r, 1);
            row.second->setMinimumWidth(130);
            ++r;
        }
        // The empty row after the last box takes all spare height and so pushes the buttons to the
        // bottom. A section of two boxes uses rows 0 and 1, stretches row 2 and has its buttons in
        // row 3; the section of three boxes has them in row 4. Standing side by side, the sections
        // thus keep their buttons level.
        grid->setRowStretch(r, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(reset);
        buttons->addStretch();
        // One row high and two columns wide, so the buttons are centred under captions and boxes
        // together.
        grid->addLayout(buttons, r + 1, 0, 1, 2);
    };
    section(FlatGroupBox1, {{Label1, FlatEdit1}, {Label2, FlatEdit2}}, FlatSpeedButton1, FlatSpeedButton2);
    section(FlatGroupBox2, {{Label3, FlatComboBox1}, {Label4, FlatEdit3}}, FlatSpeedButton3, FlatSpeedButton4);
    section(FlatGroupBox3, {{Label5, FlatComboBox2}, {Label6, FlatEdit4}, {Label7, FlatEdit5}}, FlatSpeedButton5,
            FlatSpeedButton6);

    auto *outer = new QVBoxLayout(this);
    auto *groups = new QHBoxLayout;
    groups->addWidget(FlatGroupBox1);
    groups->addWidget(FlatGroupBox2);
    groups->addWidget(FlatGroupBox3);
    outer->addLayout(groups);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(FlatSpeedButton7);
    bottom->addStretch();
    outer->addLayout(bottom);

    // Down each section, sections left to right.
    const QList<QWidget *> order{FlatEdit1,        FlatEdit2,        FlatSpeedButton1, FlatSpeedButton2,
                                 FlatComboBox1,    FlatEdit3,        FlatSpeedButton3, FlatSpeedButton4,
                                 FlatComboBox2,    FlatEdit4,        FlatEdit5,        FlatSpeedButton5,
                                 FlatSpeedButton6, FlatSpeedButton7};
    // Qt takes the tab order in pairs, so the list is chained: 14 widgets give 13 calls, each
    // linking a widget to the one before it. The loop starts at 1 because the first has no
    // predecessor.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    ui::on(FlatSpeedButton1, &QPushButton::clicked, this, &Tpass::FlatSpeedButton1Click);
    ui::on(FlatSpeedButton2, &QPushButton::clicked, this, &Tpass::FlatSpeedButton2Click);
    ui::on(FlatSpeedButton3, &QPushButton::clicked, this, &Tpass::FlatSpeedButton3Click);
    ui::on(FlatSpeedButton4, &QPushButton::clicked, this, &Tpass::FlatSpeedButton4Click);
    ui::on(FlatSpeedButton5, &QPushButton::clicked, this, &Tpass::FlatSpeedButton5Click);
    ui::on(FlatSpeedButton6, &QPushButton::clicked, this, &Tpass::FlatSpeedButton6Click);
    ui::on(FlatSpeedButton7, &QPushButton::clicked, this, &Tpass::FlatSpeedButton7Click);

    makeFixedNoSystemMenu(true);
}

void Tpass::Tell(const QString &text)
{
    ui::messageBox(this, text, QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Ok);
}

// Uses dm without testing it, so the data module must exist before the window is shown. The names
// are read through the same query that the lookups and the adding use.
void Tpass::ListUsers(QComboBox *combo) { ui::fillPickList(combo, users::names(*dm->ADOQuery3)); }

namespace {
using permissions::Area;
using permissions::Right;

// In the school's edition the rights decide: an administrator removes a user and resets a password
// without knowing it; everyone changes their own knowing the old one.
bool school() { return edition::school(); }
// Outside the school's edition the answer is yes without asking for rights; the same holds for
// mayRemove().
bool mayAdd() { return !school() || permissions::allowed(Area::Accounts, Right::Add); }
bool mayRemove() { return !school() || permissions::allowed(Area::Accounts, Right::Delete); }
// True when roles are in force for this connection. The tests of dm and of the connection come
// first because the last call dereferences both.
bool checked() { return school() && dm && dm->ADOConnection1 && permissions::active(*dm->ADOConnection1); }
// Unlike mayAdd() and mayRemove(), this is false outside the school's edition, so there the old
// password is asked for whichever user is chosen.
bool mayReset() { return checked() && permissions::allowed(Area::Accounts, Right::Edit); }
// Gives an empty name when there is no connection. The password handler compares with it only
// after mayReset() or checked() has held, and both need a connection.
QString self() { return dm && dm->ADOConnection1 ? permissions::sessionUser(*dm->ADOConnection1) : QString(); }

// The reason is shown only while the widget is disabled; enabling it clears the tooltip, so no
// outdated reason stays when the window is shown again.
void gate(QWidget *w, bool on, const QString &why)
{
    w->setEnabled(on);
    w->setToolTip(on ? QString() : why);
}
} // namespace

// Works out the rights afresh on each call, so it can be repeated at will; whatever was typed in
// the five boxes and both lists is lost.
void Tpass::FormShow()
{
    if (school()) {
        gate(FlatSpeedButton1, mayAdd(), permissions::whyNot(Area::Accounts, Right::Add));
        gate(FlatSpeedButton3, mayRemove(), permissions::whyNot(Area::Accounts, Right::Delete));
        // An administrator's removal needs no password of the user removed.
        const bool asks = !checked();
        FlatEdit3->setEnabled(asks);
        FlatEdit3->setToolTip(asks ? QString() : QStringLiteral("管理员删除用户不需要该用户的密码"));
        // This box stays enabled even for someone who may reset passwords, because whether the old
        // password is needed depends on the name chosen, which is known only when the button is
        // clicked.
        FlatEdit4->setToolTip(mayReset() ? QStringLiteral("修改自己的密码要输入原密码；管理员重置他人的密码不需要")
                                         : QStringLiteral("输入原密码"));
    }
    for (QLineEdit *e : {FlatEdit1, FlatEdit2, FlatEdit3, FlatEdit4, FlatEdit5})
        e->clear();
    for (QComboBox *c : {FlatComboBox1, FlatComboBox2}) {
        c->setEditText(QString());
        ui::fillPickList(c, {});
    }
    ListUsers(FlatComboBox1);
    ListUsers(FlatComboBox2);
}

void Tpass::FlatSpeedButton1Click()
{
    ui::checkInput({FlatEdit1, FlatEdit2});
    // The trimmed name is used for the check, the insert and the later lookup, so a name of blanks
    // alone counts as empty and blanks around a name are not stored.
    const QString name = trimBlanks(FlatEdit1->text());
    // A user without a name would be chosen first at login and could never log in; an empty
    // password could never be typed there (the login refuses an empty box).
    if (name.isEmpty()) {
        Tell(QStringLiteral("用户名不能为空"));
        return;
    }
    if (trimBlanks(FlatEdit2->text()).isEmpty()) {
        Tell(QStringLiteral("密码不能为空"));
        return;
    }
    if (school()) {
        // An empty answer means the password is long enough. The text speaks of a new password,
        // which suits the section for changing one, so here the word is replaced before it is
        // shown.
        if (QString why = permissions::passwordTooShort(trimBlanks(FlatEdit2->text())); !why.isEmpty()) {
            Tell(why.replace(QStringLiteral("新密码"), QStringLiteral("密码")));
            return;
        }
    }
    const QString hashed = password::hash(trimBlanks(FlatEdit2->text()));
    Query *q = dm->ADOQuery3;
    try {
        users::add(*q, name, hashed);
    } catch (const DbError &) {
        // The query is closed after the failed insert because the lookup below uses the same
        // object again.
        q->close();
        // Only a refusal because the name is taken is reported as such; any other failure
        // (a lost connection, a value the column refuses) keeps the database's own text.
        bool taken = false;
        // The lookup may fail too, for instance on the same lost connection. Its exception is
        // dropped and `taken` stays false, so the `throw` below passes on the first error, that of
        // the insert, and not the one from the lookup.
        try {
            taken = users::exists(*q, name);
        } catch (const DbError &) {
        }
        if (!taken)
            throw;
        Tell(QStringLiteral("该用户已存在!"));
        return;
    }
    Tell(QStringLiteral("创建成功"));
    // Besides emptying the boxes, this reads the names again, so the new user can be chosen in the
    // other two sections at once.
    FormShow();
}

void Tpass::FlatSpeedButton2Click()
{
    FlatEdit1->clear();
    FlatEdit2->clear();
}

void Tpass::FlatSpeedButton3Click()
{
    ui::checkCharacters({FlatComboBox1});
    const QString name = FlatComboBox1->currentText();
    QString stored;
    // The false result is the sign of an unknown user; `stored` is used only after this test has
    // passed.
    if (!users::storedPassword(*dm->ADOQuery3, name, stored)) {
        Tell(QStringLiteral("该用户不存在"));
        return;
    }
    // With the roles checked, 用户与权限 删除 is what lets a user go (the data layer refuses
    // without it), and the removed user's password is no longer asked.
    if (!checked() && !password::verify(FlatEdit3->text(), stored)) {
        Tell(QStringLiteral("密码错误，请重试"));
        return;
    }
    // The count of rows removed is tested because another session may delete the user between the
    // lookup above and this statement.
    if (users::remove(*dm->ADOQuery4, name) == 0) { // gone in the meantime
        Tell(QStringLiteral("该用户不存在"));
        return;
    }
    Tell(QStringLiteral("删除成功"));
    FlatEdit3->clear();
    FlatComboBox1->setEditText(QString());
    ui::fillPickList(FlatComboBox1, {});
    FormShow();
}

void Tpass::FlatSpeedButton4Click()
{
    // Drops the chosen entry and the text in the box but leaves the list filled, so no query is
    // needed.
    FlatComboBox1->setCurrentIndex(-1);
    FlatComboBox1->setEditText(QString());
    FlatEdit3->clear();
}

void Tpass::FlatSpeedButton5Click()
{
    ui::checkCharacters({FlatComboBox2});
    ui::checkInput({FlatEdit5});
    const QString name = FlatComboBox2->currentText();
    const QString oldPassword = FlatEdit4->text();
    const QString newPassword = FlatEdit5->text();
    if (newPassword.isEmpty()) { // the login refuses an empty box: the user would be locked out
        Tell(QStringLiteral("新密码不能为空"));
        return;
    }
    if (school()) {
        if (const QString why = permissions::passwordTooShort(newPassword); !why.isEmpty()) {
            Tell(why);
            return;
        }
    }
    QString stored;
    if (!users::storedPassword(*dm->ADOQuery3, name, stored)) {
        Tell(QStringLiteral("该用户不存在"));
        return;
    }
    // An administrator resets another user's password without it; one's own needs the old one.
    const bool reset = mayReset() && name != self();
    // Reached with roles in force by someone who may not edit accounts and has chosen another
    // user: it is refused even if the old password was typed correctly. One's own name passes on
    // to the password check below. Without roles in force checked() is false, and this step is
    // skipped for every name.
    if (checked() && !reset && name != self()) {
        Tell(permissions::deniedText(*dm->ADOConnection1, Area::Accounts, Right::Edit));
        return;
    }
    // A reset skips the comparison, so the old password box may be empty then. In the other cases
    // that got this far, the text typed must match the stored hash.
    if (!reset && !password::verify(oldPassword, stored)) {
        Tell(QStringLiteral("原密码错误"));
        return;
    }
    // One statement: the user's row is never missing, whatever fails.
    const QString hashed = password::hash(newPassword);
    // The lookup's query is still untouched here, as the update runs on ADOQuery4; ADOQuery3 is
    // closed right after it, before either outcome is reported and FormShow() reads the names
    // through it again.
    const int changed = users::setPassword(*dm->ADOQuery4, name, hashed);
    dm->ADOQuery3->close();
    if (changed == 0) { // gone in the meantime
        Tell(QStringLiteral("该用户不存在"));
        return;
    }
    Tell(QStringLiteral("修改密码成功"));
    FormShow();
}

void Tpass::FlatSpeedButton6Click()
{
    FlatComboBox2->setCurrentIndex(-1);
    FlatComboBox2->setEditText(QString());
    FlatEdit4->clear();
    FlatEdit5->clear();
}

void Tpass::FlatSpeedButton7Click() { close(); }
