// The users table (admin: a user name and its stored password) and the statements on it.
// Every function runs through the query object the caller lends it, in the usual borrower's way
// (close, set the statement and its values, open or execute, read, close).
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

class Query;

namespace users {
// Every user name, in the order the database returns them.
QStringList names(Query &q);
// The stored password (a hash, or a legacy plain text) of `name`; false when there is no such user.
bool storedPassword(Query &q, const QString &name, QString &stored);
// Every user's name with the password stored for it, in the order the database gives them (the
// order of names()): a list of users and the password of the one it chooses in one read.
QVector<std::pair<QString, QString>> namesWithPasswords(Query &q);
bool exists(Query &q, const QString &name);
// Whether the database has the users table at all (a database without tables has not been set up).
bool tableExists(Query &q);
void add(Query &q, const QString &name, const QString &storedPassword);
// Both return the number of rows changed: 0 when the user is gone.
int remove(Query &q, const QString &name);
int setPassword(Query &q, const QString &name, const QString &storedPassword);
// Replaces the stored password only while it still is `old` (a legacy plain text being upgraded).
int replacePassword(Query &q, const QString &name, const QString &old, const QString &storedPassword);
} // namespace users
