// Instalments and each trainee's standing: charges with a due date are paid in the order they fall
// due (as fees::chargeStates counts them). A trainee's standing (学员欠费: what is owed, the first
// instalment not paid whole and what is left of it) is rewritten from all the trainee's lines by
// every write of them, in its transaction, so that the arrears list and the reminder board read one
// row per trainee instead of summing the whole ledger. The ledger's own balance stays computed.
#pragma once
#include "data/money.h"
#include "data/sqlparams.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class Connection;
class SqlDialect;

namespace fees {

struct Line;

// The table of the trainees' standing.
QStringList standingTables();

struct Standing {
    money::Fen owed = 0;  // the balance: above zero the trainee owes
    QString item;         // the first instalment not paid whole (empty: none)
    QDate due;
    money::Fen left = 0;  // what is left of it
};
// The standing that lines `lines` (one trainee's) give.
Standing standingOf(const QVector<Line> &lines);

// Rewrites trainee `number`'s standing from the trainee's lines, within the caller's transaction,
// after its write. The trainee's row is locked before the lines are read, so that two clerks
// writing for one trainee at once leave the standing of both their lines.
void restate(Connection &c, const QString &number);
// Rewrites every trainee's standing from the whole ledger (a database made before the table, or
// lines written around the ledger's functions, as the data generator does).
void restateAll(Connection &c);

struct Instalment {
    QString number, name; // the trainee's
    QString item;
    QDate due;
    money::Fen left = 0; // what is still to pay of it
};
// Each trainee's first instalment not paid whole whose due date is on or before `until`, earliest first.
QVector<Instalment> dueInstalments(Connection &c, const QDate &until);

// The arrears list's statement with its values: 学号, 姓名, 等级, 欠费分 (fen), 欠费 (yuan, as
// text), 应缴日期 (the due date of the trainee's first instalment not paid whole), 应缴 (yuan, what
// is left of it), 应缴分. The longest overdue first; those without an instalment due last.
QString arrearsDueStatement(const SqlDialect &dialect, SqlParams &params);

} // namespace fees
