// failures and unlock: the wrong passwords typed at login, listed with who has to wait, and a user's
// run of them ended.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/logins.h"
#include "data/query.h"
#include "data/schema.h"
#include <QDateTime>
#include <QStringList>

namespace setup {

namespace {

// Takes the UTC times that logins works with and shows them in this computer's time zone.
QString localTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Prints the recorded attempts first, then one line for each user who still has some that count,
// with the end of the wait if there is one. Running it can change the database, because the table
// is added when missing.
void failures(Connection &connection, const Arguments &args)
{
    const QString &user = args.user;
    openExisting(connection);
    // Added before the query below, which reads it. A table added just now is empty, so the
    // command then reports that nothing is recorded.
    if (!schema::tableExists(connection, logins::kTable)) {
        schema::addTable(connection, logins::kTable);
        out() << say("Added the table %1 to %2", "已在 %2 中添加表 %1").arg(logins::kTable, describe(conn::settings(connection)))
              << Qt::endl;
    }
    Query q(&connection);
    const QList<logins::Failure> list = logins::failures(q, user);
    if (list.isEmpty()) {
        if (chinese())
            out() << (user.isNull() ? QString() : user + QStringLiteral(" ")) << QStringLiteral("没有密码错误的记录") << Qt::endl;
        else
            out() << "No wrong passwords recorded" << (user.isNull() ? QString() : QStringLiteral(" for ") + user)
                  << Qt::endl;
        return;
    }
    out() << say("time\tuser\tworkstation\tstate\n", "时间\t用户\t工作站\t状态\n");
    QStringList counting; // users with wrong passwords that still count, in order of appearance
    for (const logins::Failure &f : list) {
        out() << localTimeText(f.atUtc) << '\t' << f.user << '\t' << f.workstation << '\t'
              << (f.cleared ? say("cleared", "已清除") : say("counts", "计数")) << '\n';
        // Each user is listed once, however many rows they have: uncleared rows of A, B and A
        // leave A, B.
        if (!f.cleared && !counting.contains(f.user))
            counting << f.user;
    }
    // Read once, so that every user's wait is measured from the same moment, and taken through the
    // database connection rather than from this computer's clock.
    const QDateTime now = logins::databaseNowUtc(q);
    for (const QString &name : counting) {
        const logins::Lock lock = logins::lockOf(q, name);
        if (chinese())
            out() << name << QStringLiteral("：连续 %1 次密码错误").arg(lock.failures);
        else
            out() << name << ": " << lock.failures << " wrong password" << (lock.failures == 1 ? "" : "s")
                  << " in a row";
        // Zero or less means no wait, and the clause is left out. With 90 seconds left at
        // 08:00:00, the time shown is 08:01:30, converted to local time.
        if (const qint64 left = lock.secondsLeft(now); left > 0)
            out() << say(", the login waits until %1", "，须等到 %1 才能登录").arg(localTimeText(now.addSecs(left)));
        out() << '\n';
    }
    out() << Qt::flush;
}

void unlock(Connection &connection, const Arguments &args)
{
    openExisting(connection);
    Query q(&connection);
    // Declared outside the lambda and captured by reference, because the message at the end needs
    // the count too.
    int n = 0;
    if (changelog::audited(args.configPath)) {
        // The unlock goes into the change log with the clearing it records, as the tool's own.
        logAsTool(connection);
        // The clearing and its record run inside one atomic step, so that neither is kept without
        // the other. The count has to come first, as recordUnlock is given it.
        changelog::atomically(connection, [&] {
            n = logins::clearFailures(q, args.user);
            changelog::recordUnlock(connection, conn::changeAuthor(connection), args.user, n);
        });
    } else {
        // With the change log off, the rows are cleared and no record is made.
        n = logins::clearFailures(q, args.user);
    }
    // Branches instead of calling say() because the English needs a plural: "1 wrong password",
    // but "0 wrong passwords".
    if (chinese())
        out() << QStringLiteral("已清除 %1 的 %2 次密码错误").arg(args.user).arg(n) << Qt::endl;
    else
        out() << "Cleared " << n << " wrong password" << (n == 1 ? "" : "s") << " of " << args.user << Qt::endl;
}

} // namespace setup
