// The users table and the statements on it.
#include "data/users.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/dberror.h"
#include "data/permissions.h"
#include "data/query.h"
#include <optional>

namespace users {

// Reads and changes the rows of the admin table through a query lent by the caller. Reads reopen
// the query, copy what they need and close it; changes go through changelog::rerun, and remove and
// setPassword also consult the permissions. Names and passwords are bound as values, not written
// into the statement.
QStringList names(Query &q)
{
    q.reopen(QStringLiteral("select admin from admin"));
    const QStringList list = q.columnTexts(0);
    q.close();
    return list;
}

bool storedPassword(Query &q, const QString &name, QString &stored)
{
    q.reopen(QStringLiteral("select pass from admin where admin = :admin"), {{QStringLiteral("admin"), name}});
    const bool found = !q.isEmpty();
    // An unknown name empties `stored`, so no earlier value of the caller's is left in it.
    stored = found ? q.text(0, 0) : QString();
    q.close();
    return found;
}

QVector<std::pair<QString, QString>> namesWithPasswords(Query &q)
{
    q.reopen(QStringLiteral("select admin, pass from admin"));
    const QStringList names = q.columnTexts(0);
    const QStringList passwords = q.columnTexts(1);
    q.close();
    QVector<std::pair<QString, QString>> rows;
    rows.reserve(names.size());
    // Both lists come from one result, so index i means the same row in each.
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append({names.at(i), passwords.value(i)});
    return rows;
}

bool exists(Query &q, const QString &name)
{
    q.reopen(QStringLiteral("select count(*) from admin where admin = :admin"), {{QStringLiteral("admin"), name}});
    const bool found = !q.isEmpty() && q.text(0, 0).toLongLong() > 0;
    q.close();
    return found;
}

bool tableExists(Query &q)
{
    // The count itself is the probe: a DbError from it is taken to mean that there is no table.
    // The query is closed on both ways out.
    try {
        q.reopen(QStringLiteral("select count(*) from admin"));
        q.close();
        return true;
    } catch (const DbError &) {
        q.close();
        return false;
    }
}

void add(Query &q, const QString &name, const QString &storedPassword)
{
    changelog::rerun(q, QStringLiteral("admin"), QStringLiteral("insert into admin(admin, pass) values(:admin, :pass)"),
            {{QStringLiteral("admin"), name}, {QStringLiteral("pass"), storedPassword}});
    q.close();
}

int remove(Query &q, const QString &name)
{
    Connection &c = *q.connection();
    int n = 0;
    // The user's role and exceptions go with the user, the last administrator never; both under
    // the lock of the users' roles, so that two removals at once cannot leave no administrator.
    const auto work = [&] {
        // Permission and the rule about administrators are checked inside the work, so that under
        // the lock they see the same state as the delete that follows.
        permissions::require(c, permissions::Area::Accounts, permissions::Right::Delete);
        permissions::beforeRemovingUser(c, name);
        n = changelog::rerun(q, QStringLiteral("admin"), QStringLiteral("delete from admin where admin = :admin"),
                             {{QStringLiteral("admin"), name}});
    };
    // When the caller already has a transaction open, or the permission tables do not exist, the
    // work runs directly; otherwise runSerialised runs it under the lock.
    if (!conn::inTransaction(c) && permissions::tablesExist(c))
        conn::runSerialised(c, permissions::kUserRoles, work);
    else
        work();
    q.close();
    return n;
}

int setPassword(Query &q, const QString &name, const QString &storedPassword)
{
    // Anyone may change their own password (the caller checks the old one); another user's is
    // the work of 用户与权限.
    Connection &c = *q.connection();
    const bool own = permissions::active(c) && permissions::sessionUser(c) == name;
    // The optional lets the scope begin only for the user's own password; it lasts until the
    // function returns and so covers the update.
    std::optional<permissions::Unchecked> scope;
    if (own)
        scope.emplace(c);
    const int n = changelog::rerun(q, QStringLiteral("admin"), QStringLiteral("update admin set pass = :pass where admin = :admin"),
                          {{QStringLiteral("pass"), storedPassword}, {QStringLiteral("admin"), name}});
    q.close();
    return n;
}

int replacePassword(Query &q, const QString &name, const QString &old, const QString &storedPassword)
{
    // The old password is part of the condition, so check and change are one statement: if the
    // stored value has changed meanwhile, no row matches and the result is 0.
    const int n = changelog::rerun(q, QStringLiteral("admin"), QStringLiteral("update admin set pass = :pass where admin = :admin and pass = :old"),
                          {{QStringLiteral("pass"), storedPassword}, {QStringLiteral("admin"), name},
                           {QStringLiteral("old"), old}});
    q.close();
    return n;
}

} // namespace users
