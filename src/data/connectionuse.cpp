// What the windows ask of a connection they borrow: the members of Connection, one call each.
#include "data/connectionuse.h"
#include "data/connection.h"

namespace conn {

// May be null: Tdm's constructor registers its connection as the default, and
// DataSet::connection(), which falls back on this one, throws DbError when there is none.
Connection *defaultConnection() { return Connection::defaultConnection(); }

void setLongStatementHandler(std::function<bool(qint64 elapsedMs)> handler)
{
    // A static member takes the handler, so it belongs to no single connection; moving it spares a
    // second copy of what it captured.
    Connection::setLongStatementHandler(std::move(handler));
}

void setBusyTimeout(int ms) { Connection::setBusyTimeout(ms); }
int busyTimeout() { return Connection::busyTimeout(); }
// Lets a caller put the starting wait back through setBusyTimeout() without seeing Connection's
// constant.
int defaultBusyTimeout() { return Connection::kDefaultBusyTimeoutMs; }

QString name(const Connection &c) { return c.name(); }
void setSettings(Connection &c, const ConnectionSettings &settings) { c.setSettings(settings); }
// Hands out a reference, password included: copy the settings if they must outlive the connection.
const ConnectionSettings &settings(const Connection &c) { return c.settings(); }
void open(Connection &c) { c.open(); }
void close(Connection &c) { c.close(); }
bool isOpen(const Connection &c) { return c.isOpen(); }
QString changeAuthor(const Connection &c) { return c.changeAuthor(); }
QString changeWorkstation(const Connection &c) { return c.changeWorkstation(); }
void setChangeAuthor(Connection &c, const QString &user, const QString &workstation)
{
    c.setChangeAuthor(user, workstation);
}
bool inTransaction(const Connection &c) { return c.inTransaction(); }
// After Tdm::setIntegrityCheckDeferred(true), DataModuleCreate() returns with the check still
// pending, and it is left to a later call such as this one.
void runPendingCheck(Connection &c) { c.runPendingCheck(); }
void startPendingCheck(Connection &c, std::function<void()> done) { c.startPendingCheck(std::move(done)); }
void checkIntegrity(Connection &c) { c.checkIntegrity(); }

// The empty default for params stands in the header alone, since C++ allows a default argument to
// be given once per scope.
QSqlQuery run(Connection &c, const QString &sql, const SqlParams &params) { return c.run(sql, params); }

void execute(Connection &c, const QString &sql, const SqlParams &params,
             const std::function<void(QSqlQuery &)> &read)
{
    c.execute(sql, params, read);
}

void runInTransaction(Connection &c, const std::function<void()> &work) { c.runInTransaction(work); }

void runSerialised(Connection &c, const QString &table, const std::function<void()> &work)
{
    c.runSerialised(table, work);
}

QStringList primaryKey(Connection &c, const QString &table) { return c.primaryKey(table); }
void readAhead(Connection &c, const QVector<SqlStatement> &statements) { c.readAhead(statements); }
void dropReadAhead(Connection &c) { c.dropReadAhead(); }
void runAtCommit(Connection &c, const SqlStatement &statement) { c.runAtCommit(statement); }
QStringList tableColumns(Connection &c, const QString &table) { return c.tableColumns(table); }

quint64 statementCount(const Connection &c) { return c.statementCount(); }
quint64 prepareCount(const Connection &c) { return c.prepareCount(); }
quint64 roundTripCount(const Connection &c) { return c.roundTripCount(); }
ChangeStamp changeStamp(Connection &c) { return c.changeStamp(); }

// The conversion to the base class needs Connection's full definition, which callers holding just
// the forward declaration lack.
QObject &asObject(Connection &c) { return c; }

} // namespace conn
