// init, adduser and passwd: a new database with its first user, and the users added or given a new
// password later.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "prompt.h"
#include "data/connection.h"
#include "data/password.h"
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
    const ConnectionSettings &settings = connection.settings();
    // Everything the person has to give is asked before the database is touched.
    const QString hash = password::hash(askPassword(name));

    const QString createdFile = openTarget(connection);
    try {
        if (hasTables(connection))
            throw Failure{QStringLiteral("%1 has its tables already; add users with \"jiaxiao-setup adduser <user>\"")
                              .arg(describe(settings))};
        schema::createTables(connection);
        logAsTool(connection);
        addUser(connection, name, hash);
    } catch (...) {
        if (!createdFile.isEmpty()) {
            connection.close();
            QFile::remove(createdFile);
        }
        throw;
    }
    out() << "Set up " << describe(settings) << " with user " << name << Qt::endl;
}

void adduser(Connection &connection, const Arguments &args)
{
    const QString &name = args.user;
    openExisting(connection);
    if (userExists(connection, name))
        throw Failure{QStringLiteral("the user %1 exists already").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    addUser(connection, name, hash);
    out() << "Added user " << name << Qt::endl;
}

void passwd(Connection &connection, const Arguments &args)
{
    const QString &name = args.user;
    openExisting(connection);
    if (!userExists(connection, name))
        throw Failure{QStringLiteral("there is no user %1").arg(name)};
    const QString hash = password::hash(askPassword(name));
    logAsTool(connection);
    Query q(&connection);
    if (users::setPassword(q, name, hash) == 0)
        throw Failure{QStringLiteral("there is no user %1").arg(name)};
    out() << "Changed the password of " << name << Qt::endl;
}

} // namespace setup
