// The day's close (日结): a day's payments and refunds per collector and method, with the receipt
// numbers they cover, and the closing that locks the day. The school's day is the database's clock
// read in this computer's time zone, as a receipt's year is. Once a day is closed no payment or
// refund is written on it, and its cash is corrected on an open day (see fees::voidLine).
#pragma once
#include "data/money.h"
#include "data/schoolrules.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class Connection;

namespace dayclose {

using money::Fen;
using school::Refusal;

// The table of closed days.
QStringList tableNames();

// The school's day of `utcTime`, a time of the database's clock (UTC, yyyy-MM-dd hh:mm:ss).
QDate dayOf(const QString &utcTime);
// Today, by the database's clock.
QDate today(Connection &c);
// The database's clock, yyyy-MM-dd hh:mm:ss in UTC.
QString nowUtc(Connection &c);
// The times of day `day`, as the ledger writes them: from (inclusive) and to (exclusive), in UTC.
std::pair<QString, QString> utcRange(const QDate &day);

// One collector's takings by one method.
struct Row {
    QString collector, method;
    int payments = 0;
    Fen paid = 0;
    int refunds = 0;
    Fen refunded = 0;
    int voided = 0; // payments voided (their receipts stay numbered)
    QString firstReceipt, lastReceipt;
    Fen net() const { return paid - refunded; }
};

struct Closing {
    QString by, time; // who closed the day, and when (UTC)
};

// A day's cash: per collector and method (by collector, then in the order of fees::methods()),
// the totals, and the receipts it covers. Voided payments count in no total; their numbers are
// listed so that the receipt range has no unexplained gap.
struct Day {
    QDate day;
    QVector<Row> rows;
    int payments = 0;
    Fen paid = 0;
    int refunds = 0;
    Fen refunded = 0;
    QString firstReceipt, lastReceipt; // of every payment of the day, voided ones too
    QStringList voidedReceipts;
    std::optional<Closing> closed;
    Fen net() const { return paid - refunded; }
};
// What day `day` holds now, and whether (by whom, when) it is closed.
Day read(Connection &c, const QDate &day);

// Whether day `day` is closed, and by whom.
std::optional<Closing> closing(Connection &c, const QDate &day);
// "“日期”2026-12-26 已日结（张三 2026-12-26 10:00:00）…": what a write on closed day `day` is told.
Refusal closedRefusal(const QDate &day, const Closing &closing, const QString &what);

// Within a transaction that writes a payment or refund dated on `day`: refused when the day is
// closed. Unless `locked` (a payment holds it already, from its receipt number), it first takes the
// row lock of the year's receipt counter, which the closing takes too, so that a day's close and
// the cash written on that day run one after the other.
Refusal refuseClosed(Connection &c, const QDate &day, bool locked = false);
// Within such a transaction: whether day `day` is closed, after taking the lock of its year when
// `lock`.
std::optional<Closing> closingLocked(Connection &c, const QDate &day, bool lock);

struct Closed {
    Refusal refusal; // the day closed already (naming it), or not yet begun: nothing written
    Day day;         // the day as it was closed
};
// Closes day `day` under the name `by`: reads its cash and records the closing with its totals, in
// one transaction. A day closed already, or one after today, is refused. Of two clerks closing the
// same day at once, one closes it and the other is refused.
Closed close(Connection &c, const QDate &day, const QString &by);

} // namespace dayclose
