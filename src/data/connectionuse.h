// What the windows and the user interface ask of a connection they borrow (dm's, or a query's),
// without the Connection class: connection.h is then read where connections are made, set up and
// driven (the data layer, the setup tool, the tests of the connection), and a change to it does
// not rebuild every window that runs a statement. Each function does what the member of the same
// name does (see connection.h).
#pragma once
#include "data/changestamp.h"
#include "data/connectionsettings.h"
#include "data/sqlparams.h"
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <functional>

class Connection;
class QObject;
class QSqlQuery;

namespace conn {

Connection *defaultConnection();
void setLongStatementHandler(std::function<bool(qint64 elapsedMs)> handler);
// How long an embedded database waits for another client's lock, and the wait it starts with.
void setBusyTimeout(int ms);
int busyTimeout();
int defaultBusyTimeout();

QString name(const Connection &c);
void setSettings(Connection &c, const ConnectionSettings &settings);
const ConnectionSettings &settings(const Connection &c);
void open(Connection &c);
void close(Connection &c);
bool isOpen(const Connection &c);
QString changeAuthor(const Connection &c);
QString changeWorkstation(const Connection &c);
void setChangeAuthor(Connection &c, const QString &user, const QString &workstation);
bool inTransaction(const Connection &c);
void runPendingCheck(Connection &c);
void startPendingCheck(Connection &c, std::function<void()> done);
void checkIntegrity(Connection &c);

QSqlQuery run(Connection &c, const QString &sql, const SqlParams &params = {});
void execute(Connection &c, const QString &sql, const SqlParams &params,
             const std::function<void(QSqlQuery &)> &read);
void runInTransaction(Connection &c, const std::function<void()> &work);
void runSerialised(Connection &c, const QString &table, const std::function<void()> &work);
void readAhead(Connection &c, const QVector<SqlStatement> &statements);
void dropReadAhead(Connection &c);
void runAtCommit(Connection &c, const SqlStatement &statement);

// The columns of the table's primary key (empty: none), and the table's columns in their order
// (empty: no such table), from the connection's caches.
QStringList primaryKey(Connection &c, const QString &table);
QStringList tableColumns(Connection &c, const QString &table);

// The round trips and preparations so far, which tests and benchmarks count.
quint64 statementCount(const Connection &c);
quint64 prepareCount(const Connection &c);
quint64 roundTripCount(const Connection &c);
ChangeStamp changeStamp(Connection &c);

// The connection as the QObject it is, for its properties and its destroyed() signal.
QObject &asObject(Connection &c);

} // namespace conn
