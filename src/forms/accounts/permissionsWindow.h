// 用户与权限: the users with their roles, coach links and exceptions, and each role's grid of
// areas × rights with who holds it; an administrator assigns roles and edits them here.
#pragma once
#include "ui/form.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

class TpermissionsWindow : public ui::Form {
    Q_OBJECT
public:
    explicit TpermissionsWindow(QWidget *parent = nullptr);

    // The users: 用户, 角色, 教练, 例外 (an exception granting beyond the role says so).
    QTreeWidget *userList;
    QComboBox *roleCombo;   // the role assignRoleButton gives the chosen user
    QComboBox *coachCombo;  // the coach linked to the chosen user (editable; empty: none)
    QPushButton *assignRoleButton, *linkCoachButton;
    QComboBox *exceptionArea, *exceptionRight, *exceptionKind; // 允许, 禁止, 取消
    QPushButton *exceptionButton;
    // The roles; the chosen one's grid (rows: areas, columns: rights, checkable) and holders.
    QListWidget *roleList;
    QTableWidget *roleGrid;
    QLabel *holdersLabel;
    QLineEdit *roleName; // the new role's name, or the chosen role's new name
    QPushButton *newRoleButton, *saveRoleButton, *renameRoleButton, *removeRoleButton, *closeButton;

    // Reads users and roles again, keeping the chosen ones.
    void refresh();

protected:
    void FormShow() override;

private:
    void build() override;
    void showRole();
    void showUser();
    void closeButtonClick();
    QString chosenUser() const;
    QString chosenRole() const;
    int chosenVersion() const;
    void assignRoleButtonClick();
    void linkCoachButtonClick();
    void exceptionButtonClick();
    void newRoleButtonClick();
    void saveRoleButtonClick();
    void renameRoleButtonClick();
    void removeRoleButtonClick();
    void Tell(const QString &text);
};

extern TpermissionsWindow *permissionsWindow;
