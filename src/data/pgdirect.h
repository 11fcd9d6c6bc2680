// What the data layer asks of libpq beyond Qt's PostgreSQL driver, through the library that driver
// has loaded: statements with values sent whole, prepared nowhere (for a session shared through a
// pooler in transaction mode, where the next statement may reach another server session than the
// one a statement was prepared in), and a look at whether an idle session is still there.
#pragma once
#include "data/sqlparams.h"
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlDatabase;

namespace pgdirect {

struct Outcome {
    bool ok = false;
    QSqlRecord record;       // the result's columns, typed as Qt's driver types them
    QVector<QVariant> cells; // row after row
    int affected = -1;
    bool select = false;
    QString errorText; // the server's (or libpq's) message
    QString errorCode; // SQLSTATE
};

// ":name" placeholders as $1, $2 …, a name used twice given one number; quoted texts, quoted names
// and "::" casts left alone. `order` gets the names in their numbers' order.
QString positional(const QString &sql, QStringList *order);

// Whether libpq's functions can be reached through the library that Qt's driver has loaded.
bool available();

// Whether the idle session of `db` (a QPSQL connection) is known to be gone: what the server or
// the network has said since the last statement is read, without waiting and without sending
// anything (the server's notice that it shuts down, a connection closed or reset, a keepalive that
// went unanswered). False when it cannot tell.
bool sessionGone(const QSqlDatabase &db);

// Runs `sql` on the libpq session of `db` (a QPSQL connection) with the values bound as the
// statement's parameters (PQexecParams: an unnamed statement, parsed and run in one message).
Outcome run(const QSqlDatabase &db, const QString &sql, const SqlParams &params);

} // namespace pgdirect
