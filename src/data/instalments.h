// Instalments: charges with a due date, paid in the order they fall due (as fees::chargeStates
// counts them). Those due or overdue and not yet paid go onto the reminder board, and the arrears
// list shows each trainee's first instalment not paid and what is left of it.
#pragma once
#include "data/money.h"
#include "data/sqlparams.h"
#include <QDate>
#include <QString>
#include <QVector>

class Connection;
class SqlDialect;

namespace fees {

struct Instalment {
    QString number, name; // the trainee's
    QString item;
    QDate due;
    money::Fen left = 0; // what is still to pay of it
};
// The live charges with a due date on or before `until` that are not paid whole, earliest first.
QVector<Instalment> dueInstalments(Connection &c, const QDate &until);

// The arrears list's statement with its values: 学号, 姓名, 等级, 欠费分 (fen), 欠费 (yuan, as
// text), 应缴日期 (the due date of the trainee's first instalment not paid whole), 应缴 (yuan, what
// is left of it), 应缴分. The longest overdue first; those without an instalment due last.
QString arrearsDueStatement(const SqlDialect &dialect, SqlParams &params);

} // namespace fees
