// Wrong passwords typed at login, recorded per user in table login_failure, and the wait they impose.
// The count lives in the database, so every workstation sees the same count for a user. Every
// function runs through the query object the caller lends it, like the functions of users.h. A
// database without the table reads as one without failures; recording a login adds it.
#pragma once
#include "data/sqlparams.h"
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class Query;

namespace logins {

inline const QString kTable = QStringLiteral("login_failure");

// Wrong passwords in a row that cost nothing; the next attempt after the fifth one waits.
constexpr int kFreeFailures = 5;
constexpr qint64 kFirstWaitSeconds = 60;      // after the fifth wrong password in a row
constexpr qint64 kLongestWaitSeconds = 15 * 60;

// The wait after `failuresInARow` wrong passwords: none below five, then one minute, doubling with
// each further wrong password up to fifteen minutes.
qint64 waitSeconds(int failuresInARow);

// A user's wrong passwords since the last correct one (or the last unlock).
struct Lock {
    int failures = 0;
    QDateTime lastFailureUtc; // invalid when there are none

    // Whole seconds still to wait at `nowUtc`, rounded up; 0 when the user may try. A clock that
    // went back never makes the wait longer than the wait itself.
    qint64 secondsLeft(const QDateTime &nowUtc) const;
};

Lock lockOf(Query &q, const QString &user);

// What became of one typed password.
struct Attempt {
    enum class Outcome {
        Waiting, // refused unchecked: the user's wait is not over
        Wrong,   // checked and wrong, and recorded
        Right,   // checked and right: the user's run of wrong passwords is over
    };
    Outcome outcome = Outcome::Waiting;
    // Waiting: the run that imposes the wait; Wrong: the run with this password in it; Right: the
    // run it ended.
    Lock lock;
    // The time the attempt was timed by: the one given, or the database's own clock.
    QDateTime nowUtc;
    // The rows of the `alongside` statements, each one's rows of texts; empty when they were not sent.
    QVector<QVector<QStringList>> alongside;
};

// One login of `user` at `nowUtc` (the clock waits are timed by; not valid: the database's clock,
// read with the user's count of wrong passwords in one statement): while the user's wait lasts the
// attempt is refused and `passwordIsRight` is never asked; otherwise it is asked, and the answer
// recorded: a wrong password as a failure (see recordFailure), a right one by clearing the run.
// The look at the count and its record are one transaction holding the write lock of the table,
// so that attempts from several workstations at once are taken one after the other: no more
// passwords are checked than the wait allows. A database without the table gets it before any
// password is checked.
// Throws ReadOnlyDatabase when the database takes no writes: the attempt cannot be recorded, and
// nothing else of it counts either (the caller refuses the login).
// Where the look-up and the record can each go as one batch of statements (Connection::runBatch)
// the attempt is two round trips and the hash, and `alongside` (reads that need no lock, such as
// the change log's look at its tables) go with the record, their rows in Attempt::alongside;
// elsewhere they are not sent.
Attempt attempt(Query &q, const QString &user, const QDateTime &nowUtc, const QString &workstation,
                const std::function<bool()> &passwordIsRight, const QVector<SqlStatement> &alongside = {});
// Records one wrong password of `user` (the name, the time and the workstation; never the password).
void recordFailure(Query &q, const QString &user, const QDateTime &atUtc, const QString &workstation);
// Ends the user's run of wrong passwords (the rows stay, marked cleared); returns the rows cleared.
int clearFailures(Query &q, const QString &user);

struct Failure {
    QString user;
    QDateTime atUtc;
    QString workstation;
    bool cleared = false; // false: still counts towards the user's wait
};
// Every recorded wrong password, oldest first; of one user only when `user` is not null.
QList<Failure> failures(Query &q, const QString &user = QString());

// The database's clock in UTC, whole seconds: one clock for every workstation of the office.
QDateTime databaseNowUtc(Query &q);
// The name of this workstation as it is recorded: the machine's host name.
QString thisWorkstation();

} // namespace logins
