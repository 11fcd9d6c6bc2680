// Wrong passwords at login: the table login_failure and the wait it imposes.
#include "data/logins.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/dberror.h"
#include "data/dialect.h"
#include "data/query.h"
#include "data/schema.h"
#include <QSysInfo>

namespace logins {

namespace {

// Times are kept as UTC text of this form, which sorts like the times themselves on every backend.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
constexpr int kWorkstationLength = 255;

QString timeText(const QDateTime &t)
{
    return t.toUTC().toString(kTimeFormat);
}

QDateTime timeOf(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, kTimeFormat);
    t.setTimeSpec(Qt::UTC); // the digits are UTC already
    return t;
}

// Whether a failed statement failed because the table is not there (an older database). Asking
// the catalogue throws when the connection itself is the trouble, so that reads as no table never.
bool tableMissing(Query &q)
{
    return !schema::tableExists(*q.connection(), kTable);
}

} // namespace

qint64 waitSeconds(int failuresInARow)
{
    if (failuresInARow < kFreeFailures)
        return 0;
    qint64 wait = kFirstWaitSeconds;
    for (int n = kFreeFailures; n < failuresInARow && wait < kLongestWaitSeconds; ++n)
        wait *= 2;
    return qMin(wait, kLongestWaitSeconds);
}

qint64 Lock::secondsLeft(const QDateTime &nowUtc) const
{
    const qint64 wait = waitSeconds(failures);
    if (wait == 0 || !lastFailureUtc.isValid())
        return 0;
    const qint64 ms = nowUtc.msecsTo(lastFailureUtc.addSecs(wait));
    if (ms <= 0)
        return 0;
    return qMin((ms + 999) / 1000, wait);
}

namespace {

// The user's run as lockOf reads it, the database's clock read with it when `nowUtc` is not
// valid (one statement for both), into `usedNowUtc`. A missing table throws as any failure does.
Lock lockAt(Query &q, const QString &user, const QDateTime &nowUtc, QDateTime &usedNowUtc)
{
    const bool readClock = !nowUtc.isValid();
    QString sql = QStringLiteral("select count(*), max(failed_utc)");
    if (readClock)
        sql += QStringLiteral(", (%1)").arg(SqlDialect::of(q.connection()).selectUtcNow());
    sql += QStringLiteral(" from login_failure where admin = :admin and cleared = 0");
    q.reopen(sql, {{QStringLiteral("admin"), user}});
    Lock lock;
    usedNowUtc = nowUtc;
    if (!q.isEmpty()) {
        lock.failures = q.text(0, 0).toInt();
        if (lock.failures > 0)
            lock.lastFailureUtc = timeOf(q.text(0, 1));
        if (readClock)
            usedNowUtc = timeOf(q.text(0, 2));
    }
    q.close();
    if (!usedNowUtc.isValid())
        throw DbError(QStringLiteral("无法读取数据库的时间"));
    return lock;
}

} // namespace

Lock lockOf(Query &q, const QString &user)
{
    Lock lock;
    try {
        q.reopen(QStringLiteral("select count(*), max(failed_utc) from login_failure "
                                "where admin = :admin and cleared = 0"),
                 {{QStringLiteral("admin"), user}});
    } catch (const DbError &) {
        q.close();
        if (tableMissing(q))
            return lock;
        throw;
    }
    if (!q.isEmpty()) {
        lock.failures = q.text(0, 0).toInt();
        if (lock.failures > 0)
            lock.lastFailureUtc = timeOf(q.text(0, 1));
    }
    q.close();
    return lock;
}

namespace {
const QString kFailureStatement = QStringLiteral("insert into login_failure(admin, failed_utc, workstation) "
                                                 "values(:admin, :at, :ws)");
const QString kClearStatement = QStringLiteral("update login_failure set cleared = 1 where admin = :admin and cleared = 0");

SqlParams failureParams(const QString &user, const QDateTime &atUtc, const QString &workstation)
{
    return {{QStringLiteral("admin"), user},
            {QStringLiteral("at"), timeText(atUtc)},
            {QStringLiteral("ws"), workstation.left(kWorkstationLength)}};
}
} // namespace

void recordFailure(Query &q, const QString &user, const QDateTime &atUtc, const QString &workstation)
{
    const QString &sql = kFailureStatement;
    const SqlParams params = failureParams(user, atUtc, workstation);
    try {
        q.rerun(sql, params);
    } catch (const DbError &) {
        q.close();
        if (!tableMissing(q))
            throw;
        schema::addTable(*q.connection(), kTable);
        q.rerun(sql, params);
    }
    q.close();
}

namespace {
// A wrong password of `user` and the entries that tell of it: the failure and, when it makes the
// login wait, the lockout; `failures` is the run with it in.
QVector<changelog::Event> failureEvents(const QString &user, const QString &workstation, int failures)
{
    const QString run = QString::number(failures);
    QVector<changelog::Event> events{{user, workstation, QStringLiteral("admin"), changelog::accountKey(user),
                                      changelog::kLoginFailed, std::nullopt,
                                      changelog::Values{{QStringLiteral("连续错误"), run}}}};
    if (const qint64 wait = waitSeconds(failures); wait > 0)
        events.append({user, workstation, QStringLiteral("admin"), changelog::accountKey(user), changelog::kLockout,
                       std::nullopt,
                       changelog::Values{{QStringLiteral("连续错误"), run}, {QStringLiteral("等待秒数"), QString::number(wait)}}});
    return events;
}
} // namespace

Attempt attempt(Query &q, const QString &user, const QDateTime &nowUtc, const QString &workstation,
                const std::function<bool()> &passwordIsRight)
{
    Connection &c = *q.connection();
    // The school's edition keeps the logins in the change log, each entry in the statement that
    // records the attempt (one round trip where the backend allows).
    const bool audited = changelog::audited();
    Attempt result;
    // Within the lock a right password writes too (the run cleared, even of no rows): a database
    // that takes no writes says so here, whichever password was typed.
    const auto once = [&] {
        conn::runSerialised(c, kTable, [&] {
            result.lock = lockAt(q, user, nowUtc, result.nowUtc);
            if (result.lock.secondsLeft(result.nowUtc) > 0) {
                result.outcome = Attempt::Outcome::Waiting;
                return;
            }
            if (passwordIsRight()) {
                if (audited) {
                    q.close();
                    changelog::runWithEvents(c, kClearStatement, {{QStringLiteral("admin"), user}},
                                             {{user, workstation, QStringLiteral("admin"), changelog::accountKey(user),
                                               changelog::kLogin, std::nullopt, std::nullopt}});
                } else {
                    clearFailures(q, user);
                }
                result.outcome = Attempt::Outcome::Right;
                return;
            }
            if (audited) {
                q.close();
                changelog::runWithEvents(c, kFailureStatement,
                                         failureParams(user, result.nowUtc, workstation),
                                         failureEvents(user, workstation, result.lock.failures + 1));
            } else {
                recordFailure(q, user, result.nowUtc, workstation);
            }
            result.lock = lockOf(q, user);
            result.outcome = Attempt::Outcome::Wrong;
        });
    };
    // The catalogue is asked only when the attempt fails: an older database without the table
    // fails at its first look at it, before any password is checked, and gets the table then.
    try {
        once();
    } catch (const ReadOnlyDatabase &) {
        throw;
    } catch (const DatabaseBusy &) {
        throw;
    } catch (const DbError &) {
        q.close();
        if (tableMissing(q))
            schema::addTable(c, kTable);
        else if (!audited || !changelog::addMissingTables(c)) // a database made before the change log
            throw;
        once();
    }
    return result;
}

int clearFailures(Query &q, const QString &user)
{
    int n = 0;
    try {
        n = q.rerun(kClearStatement, {{QStringLiteral("admin"), user}});
    } catch (const DbError &) {
        q.close();
        if (tableMissing(q))
            return 0;
        throw;
    }
    q.close();
    return n;
}

QList<Failure> failures(Query &q, const QString &user)
{
    const QString columns = QStringLiteral("select admin, failed_utc, workstation, cleared from login_failure");
    const QString order = QStringLiteral(" order by failed_utc, id");
    try {
        if (user.isNull())
            q.reopen(columns + order);
        else
            q.reopen(columns + QStringLiteral(" where admin = :admin") + order, {{QStringLiteral("admin"), user}});
    } catch (const DbError &) {
        q.close();
        if (tableMissing(q))
            return {};
        throw;
    }
    QList<Failure> list;
    for (int row = 0; row < q.recordCount(); ++row)
        list.append({q.text(row, 0), timeOf(q.text(row, 1)), q.text(row, 2), q.text(row, 3).toInt() != 0});
    q.close();
    return list;
}

QDateTime databaseNowUtc(Query &q)
{
    const QString sql = SqlDialect::of(q.connection()).selectUtcNow();
    q.reopen(sql);
    const QDateTime now = q.isEmpty() ? QDateTime() : timeOf(q.text(0, 0));
    q.close();
    if (!now.isValid())
        throw DbError(QStringLiteral("无法读取数据库的时间"));
    return now;
}

QString thisWorkstation()
{
    return QSysInfo::machineHostName();
}

} // namespace logins
