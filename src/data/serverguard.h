// What a database server itself enforces for the program's login, beyond what the program checks:
// on PostgreSQL the database's objects belong to an owner role that nobody logs in as, and the
// program's login may read and write the registers but only read and add rows to the change log,
// its undo marks and the posted money (the ledger, the receipt counters, the printings, what a
// charge was for), whose
// triggers let through the two updates the program makes (a void, a counter raised by one). A
// clerk who connects with the program's settings in a SQL client can add rows there, as the
// program does, but not rewrite, delete or empty them, nor drop or disable the triggers.
// Other backends: nothing is done here (an embedded file is guarded by its permissions alone).
#pragma once
#include <QString>
#include <QStringList>

class Connection;

namespace serverguard {

// The tables whose rows, once written, stay as written.
QStringList writtenOnceTables();
// The owner role of database `database`: its name with "_owner" where that is a plain name,
// else a name made from a hash of it.
QString ownerRoleOf(const QString &database);
// Whether the backend of `c` is one this guard is made on.
bool available(const Connection &c);
// On `c`, connected as a superuser, hands the database to its owner role and gives `login` (an
// existing login that is no superuser and may not create roles) the program's rights; running it
// again after an upgrade covers the tables added since. Throws DbError saying why when the
// connected login may not, or `login` is unfit. Returns what was done, for the tool to print.
QStringList guard(Connection &c, const QString &login);

} // namespace serverguard
