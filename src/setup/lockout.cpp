// failures and unlock: the wrong passwords typed at login, listed with who has to wait, and a user's
// run of them ended.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/connection.h"
#include "data/logins.h"
#include "data/query.h"
#include "data/schema.h"
#include <QDateTime>
#include <QStringList>

namespace setup {

namespace {

QString localTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

void failures(Connection &connection, const Arguments &args)
{
    const QString &user = args.user;
    openExisting(connection);
    if (!schema::tableExists(connection, logins::kTable)) {
        schema::addTable(connection, logins::kTable);
        out() << "Added the table " << logins::kTable << " to " << describe(connection.settings()) << Qt::endl;
    }
    Query q(&connection);
    const QList<logins::Failure> list = logins::failures(q, user);
    if (list.isEmpty()) {
        out() << "No wrong passwords recorded" << (user.isNull() ? QString() : QStringLiteral(" for ") + user)
              << Qt::endl;
        return;
    }
    out() << "time\tuser\tworkstation\tstate\n";
    QStringList counting; // users with wrong passwords that still count, in order of appearance
    for (const logins::Failure &f : list) {
        out() << localTimeText(f.atUtc) << '\t' << f.user << '\t' << f.workstation << '\t'
              << (f.cleared ? "cleared" : "counts") << '\n';
        if (!f.cleared && !counting.contains(f.user))
            counting << f.user;
    }
    const QDateTime now = logins::databaseNowUtc(q);
    for (const QString &name : counting) {
        const logins::Lock lock = logins::lockOf(q, name);
        out() << name << ": " << lock.failures << " wrong password" << (lock.failures == 1 ? "" : "s")
              << " in a row";
        if (const qint64 left = lock.secondsLeft(now); left > 0)
            out() << ", the login waits until " << localTimeText(now.addSecs(left));
        out() << '\n';
    }
    out() << Qt::flush;
}

void unlock(Connection &connection, const Arguments &args)
{
    openExisting(connection);
    Query q(&connection);
    const int n = logins::clearFailures(q, args.user);
    out() << "Cleared " << n << " wrong password" << (n == 1 ? "" : "s") << " of " << args.user << Qt::endl;
}

} // namespace setup
