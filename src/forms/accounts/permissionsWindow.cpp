// 用户与权限: users, roles and exceptions, through the data layer's permission functions, which
// check the administrator's own rights and refuse what would leave no administrator.
#include "forms/accounts/permissionsWindow.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/permissions.h"
#include "ui/guard.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSqlQuery>
#include <QVBoxLayout>

// Runs a window with two halves: users with their role, coach link and exceptions on the left,
// roles with a grid of ticks on the right. build() makes and connects the widgets; FormShow() sets
// the editing buttons by the rights of the person logged in and calls refresh(), which reads both
// lists. The lists' current items are the shared state: the editing handlers take their input from
// them and from the boxes, hand it to a permissions function and call refresh() to show what is
// now stored.
TpermissionsWindow *permissionsWindow = nullptr;

namespace {
using namespace permissions;

// Fetched anew by each caller, so no reference is kept between clicks. It throws when the data
// module or its connection is absent, which ends the calling handler before it reads or writes
// anything.
Connection &connection()
{
    if (!dm || !dm->ADOConnection1)
        throw DbError(QStringLiteral("没有数据库连接"));
    return *dm->ADOConnection1;
}

// A name's position is used as its Area value: the grid's rows and exceptionArea's index are both
// cast with Area(...). This holds as long as areas() lists the areas in the order of their enum
// values, starting at 0.
QStringList areaNames()
{
    QStringList names;
    for (Area a : areas())
        names << areaName(a);
    return names;
}

// Position r holds the name of Right(r), so a grid column or an index of exceptionRight can be
// cast straight back to a Right.
QStringList rightNames()
{
    QStringList names;
    for (int r = 0; r < kRightCount; ++r)
        names << rightName(Right(r));
    return names;
}

// Joins the exceptions into one cell: a grant starts with + and a ban with -, then come area,
// colon and right. A grant and a ban read as "+area:right；-area:right", with （超出角色） after an entry
// that grantsBeyondRole() also returns. Without exceptions the text is empty.
QString exceptionsText(Connection &c, const Account &a)
{
    const QVector<Exception> beyond = grantsBeyondRole(c, a);
    QStringList parts;
    for (const Exception &e : a.exceptions) {
        bool isBeyond = false;
        for (const Exception &b : beyond)
            isBeyond = isBeyond || (b.area == e.area && b.right == e.right);
        // The four texts go into one arg() call, which fills the places in a single pass; chained
        // calls would also replace a %1 that happened to stand inside a name.
        parts << QStringLiteral("%1%2:%3%4").arg(e.grant ? QStringLiteral("+") : QStringLiteral("-"), areaName(e.area),
                                                 rightName(e.right),
                                                 isBeyond ? QStringLiteral("（超出角色）") : QString());
    }
    return parts.join(QStringLiteral("；"));
}
} // namespace

TpermissionsWindow::TpermissionsWindow(QWidget *parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("permissionsWindow"));
    setWindowTitle(QStringLiteral("用户与权限"));
    // build() is virtual, and a call made while ui::Form is still being constructed would not
    // reach this class's version, so the request comes from this constructor.
    buildOrDefer();
}

void TpermissionsWindow::build()
{
    userList = new QTreeWidget(this);
    userList->setObjectName(QStringLiteral("userList"));
    userList->setColumnCount(4);
    userList->setHeaderLabels({QStringLiteral("用户"), QStringLiteral("角色"), QStringLiteral("教练"), QStringLiteral("例外")});
    userList->setRootIsDecorated(false);
    userList->setUniformRowHeights(true);
    userList->setMinimumWidth(420);
    roleCombo = ui::newCombo(this, QStringLiteral("roleCombo"), false);
    coachCombo = ui::newCombo(this, QStringLiteral("coachCombo"), true);
    assignRoleButton = ui::newButton(this, QStringLiteral("assignRoleButton"), QStringLiteral("分配角色"));
    linkCoachButton = ui::newButton(this, QStringLiteral("linkCoachButton"), QStringLiteral("关联教练"));
    exceptionArea = ui::newCombo(this, QStringLiteral("exceptionArea"), false, areaNames());
    exceptionRight = ui::newCombo(this, QStringLiteral("exceptionRight"), false, rightNames());
    // The order matters: exceptionButtonClick() reads the index, with 0 as allow, 1 as forbid and
    // 2 as cancel.
    exceptionKind = ui::newCombo(this, QStringLiteral("exceptionKind"), false,
                                 {QStringLiteral("允许"), QStringLiteral("禁止"), QStringLiteral("取消")});
    exceptionButton = ui::newButton(this, QStringLiteral("exceptionButton"), QStringLiteral("设置例外"));

    roleList = new QListWidget(this);
    roleList->setObjectName(QStringLiteral("roleList"));
    roleList->setMaximumWidth(160);
    roleGrid = new QTableWidget(kAreaCount, kRightCount, this);
    roleGrid->setObjectName(QStringLiteral("roleGrid"));
    roleGrid->setVerticalHeaderLabels(areaNames());
    roleGrid->setHorizontalHeaderLabels(rightNames());
    roleGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every cell gets its item here, so showRole() and gridOf() can use item(a, r) without a null
    // check. A change of the grid's size has to keep this loop in step.
    for (int a = 0; a < kAreaCount; ++a)
        for (int r = 0; r < kRightCount; ++r) {
            auto *item = new QTableWidgetItem;
            // The cells can be ticked but neither selected nor edited as text. A tick changes just
            // the table on screen; it reaches the database when gridOf() is read for a save or a
            // new role.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            roleGrid->setItem(a, r, item);
        }
    holdersLabel = ui::newLabel(this, QStringLiteral("holdersLabel"), QString());
    holdersLabel->setWordWrap(true);
    roleName = ui::newEdit(this, QStringLiteral("roleName"));
    roleName->setMaxLength(50);
    newRoleButton = ui::newButton(this, QStringLiteral("newRoleButton"), QStringLiteral("新建角色"));
    saveRoleButton = ui::newButton(this, QStringLiteral("saveRoleButton"), QStringLiteral("保存权限"));
    renameRoleButton = ui::newButton(this, QStringLiteral("renameRoleButton"), QStringLiteral("改名"));
    removeRoleButton = ui::newButton(this, QStringLiteral("removeRoleButton"), QStringLiteral("删除角色"));
    closeButton = ui::newButton(this, QStringLiteral("closeButton"), QStringLiteral("关闭"));

    auto *users = new QGridLayout;
    users->addWidget(userList, 0, 0, 1, 4);
    users->addWidget(ui::newLabel(this, QStringLiteral("roleLabel"), QStringLiteral("角色")), 1, 0);
    users->addWidget(roleCombo, 1, 1);
    users->addWidget(assignRoleButton, 1, 2);
    users->addWidget(ui::newLabel(this, QStringLiteral("coachLabel"), QStringLiteral("教练")), 2, 0);
    users->addWidget(coachCombo, 2, 1);
    users->addWidget(linkCoachButton, 2, 2);
    auto *exceptions = new QHBoxLayout;
    exceptions->addWidget(ui::newLabel(this, QStringLiteral("exceptionLabel"), QStringLiteral("例外")));
    exceptions->addWidget(exceptionArea);
    exceptions->addWidget(exceptionRight);
    exceptions->addWidget(exceptionKind);
    exceptions->addWidget(exceptionButton);
    users->addLayout(exceptions, 3, 0, 1, 4);

    auto *roles = new QGridLayout;
    // The role list spans two rows, beside both the grid and the holders' label below it.
    roles->addWidget(roleList, 0, 0, 2, 1);
    roles->addWidget(roleGrid, 0, 1);
    roles->addWidget(holdersLabel, 1, 1);
    auto *roleButtons = new QHBoxLayout;
    roleButtons->addWidget(roleName);
    roleButtons->addWidget(newRoleButton);
    roleButtons->addWidget(saveRoleButton);
    roleButtons->addWidget(renameRoleButton);
    roleButtons->addWidget(removeRoleButton);
    roles->addLayout(roleButtons, 2, 0, 1, 2);

    auto *top = new QHBoxLayout;
    top->addLayout(users, 1);
    top->addLayout(roles, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    auto *frame = new QVBoxLayout(this);
    frame->addLayout(top, 1);
    frame->addLayout(bottom);
    resize(1000, 520);

    // Connected last, when all the widgets the handlers touch exist. Moving to another role or
    // user refills the controls that belong to it.
    ui::on(roleList, &QListWidget::currentRowChanged, this, &TpermissionsWindow::showRole);
    ui::on(userList, &QTreeWidget::currentItemChanged, this, &TpermissionsWindow::showUser);
    ui::on(assignRoleButton, &QPushButton::clicked, this, &TpermissionsWindow::assignRoleButtonClick);
    ui::on(linkCoachButton, &QPushButton::clicked, this, &TpermissionsWindow::linkCoachButtonClick);
    ui::on(exceptionButton, &QPushButton::clicked, this, &TpermissionsWindow::exceptionButtonClick);
    ui::on(newRoleButton, &QPushButton::clicked, this, &TpermissionsWindow::newRoleButtonClick);
    ui::on(saveRoleButton, &QPushButton::clicked, this, &TpermissionsWindow::saveRoleButtonClick);
    ui::on(renameRoleButton, &QPushButton::clicked, this, &TpermissionsWindow::renameRoleButtonClick);
    ui::on(removeRoleButton, &QPushButton::clicked, this, &TpermissionsWindow::removeRoleButtonClick);
    ui::on(closeButton, &QPushButton::clicked, this, &TpermissionsWindow::closeButtonClick);
}

void TpermissionsWindow::Tell(const QString &text)
{
    ui::messageBox(this, text, QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Ok);
}

// Runs at a showing of the window, so the buttons follow the rights held at that moment. The close
// button is not gated, and a disabled button explains itself in its tooltip.
void TpermissionsWindow::FormShow()
{
    // Editing needs the rights of 用户与权限 (the data layer refuses without them): the buttons say so.
    const auto gate = [](QPushButton *b, Right r) {
        const bool on = allowed(Area::Accounts, r);
        b->setEnabled(on);
        b->setToolTip(on ? QString() : whyNot(Area::Accounts, r));
    };
    for (QPushButton *b : {assignRoleButton, linkCoachButton, exceptionButton, saveRoleButton, renameRoleButton})
        gate(b, Right::Edit);
    gate(newRoleButton, Right::Add);
    gate(removeRoleButton, Right::Delete);
    refresh();
}

// Rebuilds both lists and the two pick lists from the database. The chosen names are noted first
// because clearing the lists loses them, and the boxes are filled before a user is made current
// because showUser() then looks up that user's role in roleCombo.
void TpermissionsWindow::refresh()
{
    Connection &c = connection();
    const QString user = chosenUser();
    const QString role = chosenRole();
    // Read before the signals are blocked, so a read that throws cannot leave roleList silent.
    const QVector<Role> all = roles(c);
    QStringList names;
    // Keeps showRole() from running, with a database read each time, while the list is cleared and
    // half filled.
    roleList->blockSignals(true);
    roleList->clear();
    for (const Role &r : all) {
        auto *item = new QListWidgetItem(r.builtIn ? r.name + QStringLiteral("（内置）") : r.name, roleList);
        // The bare name and the version travel with the item. The visible text may end in （内置）, so
        // it must not be used to look a role up.
        item->setData(Qt::UserRole, r.name);
        item->setData(Qt::UserRole + 1, r.version);
        names << r.name;
    }
    roleList->blockSignals(false);
    ui::fillPickList(roleCombo, names);
    // The empty first entry lets a user be left without a coach.
    QStringList coaches{QString()};
    {
        // A null name is left out too, since comparing null with '' is not true in SQL. The
        // surrounding braces end this query before the accounts are read on the same connection.
        QSqlQuery q = conn::run(c, QStringLiteral("select distinct 名称 from 教练 where 名称 <> '' order by 名称"));
        while (q.next())
            coaches << q.value(0).toString();
    }
    ui::fillPickList(coachCombo, coaches);
    userList->clear();
    for (const Account &a : accounts(c)) {
        auto *item = new QTreeWidgetItem(userList, {a.user, a.hasRole() ? a.role : QStringLiteral("（未分配，按只读）"), a.coach,
                                                    exceptionsText(c, a)});
        // This fires showUser(), which puts the user's role and coach back into the boxes. If the
        // user is gone, no row is chosen here and the handlers ask for one.
        if (a.user == user)
            userList->setCurrentItem(item);
    }
    const int at = names.indexOf(role);
    // A role found at index 2 gets row 2 again; one that was deleted or renamed gives -1, and row
    // 0 is taken instead.
    roleList->setCurrentRow(at >= 0 ? at : 0);
    // Called directly as well, because the list signals only a change of its current row, while
    // the role's stored grid may have changed on the same row.
    showRole();
}

void TpermissionsWindow::showUser()
{
    if (QTreeWidgetItem *item = userList->currentItem()) {
        // An account without a role shows a placeholder that is not among the role names, so
        // findText() gives -1 and the box shows no role.
        roleCombo->setCurrentIndex(roleCombo->findText(item->text(1)));
        coachCombo->setEditText(item->text(2));
    }
}

void TpermissionsWindow::closeButtonClick() { close(); }

QString TpermissionsWindow::chosenUser() const
{
    return userList->currentItem() ? userList->currentItem()->text(0) : QString();
}

QString TpermissionsWindow::chosenRole() const
{
    return roleList->currentItem() ? roleList->currentItem()->data(Qt::UserRole).toString() : QString();
}

// Gives the version stored with the current role, or 0 when none is current. Saving, renaming and
// removing pass it on, so it has to belong to the grid on screen.
int TpermissionsWindow::chosenVersion() const
{
    return roleList->currentItem() ? roleList->currentItem()->data(Qt::UserRole + 1).toInt() : 0;
}

// Reads the chosen role afresh and copies it into the grid, discarding ticks that were not saved.
void TpermissionsWindow::showRole()
{
    const QString name = chosenRole();
    // No role is current when the list is empty, or for a moment in removeRoleButtonClick() when
    // it drops the selection.
    if (name.isEmpty())
        return;
    const std::optional<Role> r = role(connection(), name);
    if (!r)
        return;
    for (int a = 0; a < kAreaCount; ++a)
        for (int x = 0; x < kRightCount; ++x)
            roleGrid->item(a, x)->setCheckState(r->grid.allows(Area(a), Right(x)) ? Qt::Checked : Qt::Unchecked);
    // 管理员's grid is all and fixed.
    roleGrid->setEnabled(name != kAdministrator);
    holdersLabel->setText(QStringLiteral("持有者：%1").arg(r->holders.isEmpty() ? QStringLiteral("（无）")
                                                                            : r->holders.join(QStringLiteral("、"))));
    // Keeps the version in step with the grid just drawn. If the list was read at version 4 and
    // the role is now at 5, the grid shows 5 and a save must send 5, not 4.
    if (roleList->currentItem())
        roleList->currentItem()->setData(Qt::UserRole + 1, r->version);
}

namespace {
// Turns the ticks on screen, saved or not, into a Grid. Row and column numbers are cast to Area
// and Right just as showRole() does when it draws them, so the two must change together.
Grid gridOf(const QTableWidget *table)
{
    Grid g;
    for (int a = 0; a < kAreaCount; ++a)
        for (int r = 0; r < kRightCount; ++r)
            g.set(Area(a), Right(r), table->item(a, r)->checkState() == Qt::Checked);
    return g;
}
} // namespace

void TpermissionsWindow::assignRoleButtonClick()
{
    if (chosenUser().isEmpty()) {
        Tell(QStringLiteral("请先选择用户"));
        return;
    }
    assignRole(connection(), chosenUser(), roleCombo->currentText());
    // Reached when assignRole() returned without throwing. The message is built before refresh(),
    // which refills the list and the box it quotes.
    Tell(QStringLiteral("已将“%1”的角色设为“%2”，下次登录时生效").arg(chosenUser(), roleCombo->currentText()));
    refresh();
}

void TpermissionsWindow::linkCoachButtonClick()
{
    if (chosenUser().isEmpty()) {
        Tell(QStringLiteral("请先选择用户"));
        return;
    }
    // An empty text is passed on as it is and stands for no coach. Blanks around a typed name are
    // removed first.
    setCoach(connection(), chosenUser(), coachCombo->currentText().trimmed());
    refresh();
}

void TpermissionsWindow::exceptionButtonClick()
{
    if (chosenUser().isEmpty()) {
        Tell(QStringLiteral("请先选择用户"));
        return;
    }
    const Area area = Area(exceptionArea->currentIndex());
    const Right right = Right(exceptionRight->currentIndex());
    const int kind = exceptionKind->currentIndex();
    // Three choices become an optional: index 0 gives true (grant), 1 gives false (forbid), and 2
    // gives no value, which takes the exception away.
    const std::optional<bool> grant = kind == 2 ? std::nullopt : std::optional<bool>(kind == 0);
    Connection &c = connection();
    setException(c, chosenUser(), area, right, grant);
    // A grant beyond the role is allowed, and said so: the user may then do more than the role.
    const Account a = account(c, chosenUser());
    // The account was read again after the write, so its exceptions include the one just set. The
    // loop looks for that area and right alone; other grants beyond the role raise no message
    // here.
    for (const Exception &e : grantsBeyondRole(c, a))
        if (e.area == area && e.right == right) {
            Tell(QStringLiteral("注意：“%1”的角色“%2”不允许“%3”的“%4”，这个例外让该用户可以这样做（列表中标为“超出角色”）")
                     .arg(a.user, a.hasRole() ? a.role : kReadOnly, areaName(area), rightName(right)));
            break;
        }
    refresh();
}

void TpermissionsWindow::newRoleButtonClick()
{
    const QString name = roleName->text();
    // The new role starts with the ticks now on screen, so it can be made from the chosen role's
    // grid with a few changes.
    addRole(connection(), name, gridOf(roleGrid));
    roleName->clear();
    refresh();
    // refresh() went back to the role chosen before, so the new one is looked up by its stored
    // name and made current, which also draws its grid.
    for (int i = 0; i < roleList->count(); ++i)
        if (roleList->item(i)->data(Qt::UserRole).toString() == name)
            roleList->setCurrentRow(i);
}

void TpermissionsWindow::saveRoleButtonClick()
{
    // Name, ticks and version are all taken from the screen before refresh() replaces them.
    saveRole(connection(), chosenRole(), gridOf(roleGrid), chosenVersion());
    Tell(QStringLiteral("角色“%1”的权限已保存，持有者下次登录时生效").arg(chosenRole()));
    refresh();
}

void TpermissionsWindow::renameRoleButtonClick()
{
    const QString name = roleName->text();
    renameRole(connection(), chosenRole(), name, chosenVersion());
    roleName->clear();
    refresh();
    // The old name is no longer in the list, so refresh() fell back to the first row; this moves
    // to the role under its new name.
    for (int i = 0; i < roleList->count(); ++i)
        if (roleList->item(i)->data(Qt::UserRole).toString() == name)
            roleList->setCurrentRow(i);
}

void TpermissionsWindow::removeRoleButtonClick()
{
    // Noted before the question, so the role named there is the one removed.
    const QString name = chosenRole();
    if (ui::messageBox(this, QStringLiteral("确定删除角色“%1”吗？").arg(name), QStringLiteral("提示"), QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    removeRole(connection(), name, chosenVersion());
    // With nothing chosen, refresh() does not search for the removed role and settles on the first
    // row.
    roleList->setCurrentRow(-1);
    refresh();
}
