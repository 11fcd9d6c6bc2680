// init, adduser and passwd: a new database with its first user, and the users added or given a new
// password later.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "prompt.h"
#include "data/connectionuse.h"
#include "data/password.h"
#include "data/permissions.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/users.h"
#include <QFile>

namespace setup {

namespace {

bool userExists(Connection &connection, const QString &name)
{
    Query q(&connection);
    return users::exists(q, name);
}

void addUser(Connection &connection, const QString &name, const QString &hash)
{
    Query q(&connection);
    users::add(q, name, hash);
}

} // namespace

void init(Connection &connection, const Arguments &args)
{
    const QString &name = args.user;
    const ConnectionSettings &settings = conn::settings(connection);
    // Everything the person has to give is asked before the database is touched.
    const QString hash = password::hash(askPassword(name));

    const QString createdFile = openTarget(connection);
    try {
        if (hasTables(connection))
            throw Failure{say("%1 has its tables already; add users with \"jiaxiao-setup adduser <user>\"",
                              "%1 已经有数据表；请用 \"jiaxiao-setup adduser <用户>\" 添加用户")
                              .arg(describe(settings))};
        schema::createTables(connection);
        logAsTool(connection);
        addUser(connection, name, hash);
        // The first user may do everything, and assigns the others their roles.
        permissions::makeAdministrator(connection, name);
    } catch (...) {
        if (!createdFile.isEmpty()) {
            conn::close(connection);
            QFile::remove(createdFile);
        }
        throw;
    }
    out() << say("Set up %1 with user %2", "已建立 %1，用户 %2").arg(describe(settings), name) << Qt::endl;
    guardForProgram(connection, args);
}

void adduser(Connection &connection, const Arguments &args)
{
    const QString &name = args.user;
    openExisting(connection);
    if (userExists(connection, name))
        throw Failure{say("the user %1 exists already", "用户 %1 已经存在").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    addUser(connection, name, hash);
    out() << say("Added user %1", "已添加用户 %1").arg(name) << Qt::endl;
    if (permissions::tablesExist(connection)) {
        // A database left without an administrator gets one back this way; otherwise the new
        // user waits for a role.
        if (permissions::administratorCount(connection) == 0) {
            permissions::makeAdministrator(connection, name);
            out() << say("%1 is an administrator: the database had none", "%1 是管理员：数据库里还没有管理员").arg(name)
                  << Qt::endl;
        } else {
            out() << say("%1 has no role yet and may only look (只读) until an administrator assigns one",
                         "%1 还没有角色，在管理员分配角色之前只能查看（只读）")
                         .arg(name)
                  << Qt::endl;
        }
    }
}

void passwd(Connection &connection, const Arguments &args)
{
    const QString &name = args.user;
    openExisting(connection);
    if (!userExists(connection, name))
        throw Failure{say("there is no user %1", "没有用户 %1").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    Query q(&connection);
    if (users::setPassword(q, name, hash) == 0)
        throw Failure{say("there is no user %1", "没有用户 %1").arg(name)};
    out() << say("Changed the password of %1", "已修改 %1 的密码").arg(name) << Qt::endl;
}

} // namespace setup
