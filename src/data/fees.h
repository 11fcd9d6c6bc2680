// Fees and payments in the database: the fee items, a trainee's ledger (charges, discounts,
// payments, refunds), receipts numbered unbroken per year, a trainee's balance and the states of
// the charges, and the trainees in arrears. Posted lines are never changed or deleted: they are
// voided, keeping their receipt number. Every write is a logged write of the data layer.
#pragma once
#include "data/money.h"
#include "data/schoolrules.h"
#include "data/sqlparams.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class Connection;
class SqlDialect;

namespace fees {

using money::Fen;
using school::Refusal;

// The tables of fees and payments, in the order the schema scripts create them.
QStringList tableNames();
// Tables whose rows hold posted money: the change log does not restore or undo them.
bool holdsMoney(const QString &table);

// The largest single amount a line may hold unless the settings say otherwise (收费设置 单笔金额上限):
// a typing error beyond it is refused.
constexpr Fen kAmountLimit = Fen(100'000'000); // 1,000,000.00 yuan

enum class Kind { Charge, Discount, Payment, Refund };
QString kindText(Kind kind); // 收费, 减免, 付款, 退款
// The payment methods a line may name.
QStringList methods();

struct Line {
    qint64 id = 0;
    QString number; // the trainee's
    Kind kind = Kind::Charge;
    QString item;
    Fen amount = 0;
    qint64 link = 0; // the charge a discount reduces, the payment a refund returns
    QString method, payer, receipt, due, collector, time, note;
    bool voided = false;
    QString voidReason, voidBy, voidTime;
};
// A trainee's lines, in the order they were written.
QVector<Line> ledger(Connection &c, const QString &number);

// charges − discounts − payments + refunds, voided lines left out: above zero the trainee owes,
// below zero the school holds money in advance (预收).
Fen balance(const QVector<Line> &lines);

enum class ChargeState { Unpaid, Partial, Paid };
QString stateText(ChargeState state); // 未付, 部分, 已付
struct ChargeStanding {
    qint64 id = 0;
    Fen due = 0;  // the charge less its discounts
    Fen paid = 0; // what the payments (less refunds) cover of it
    ChargeState state = ChargeState::Unpaid;
};
// The state of each live charge: the payments less refunds cover the charges in the order they
// fall due (undated ones last, then as written), each charge less its own discounts. A charge
// waived whole is paid.
QVector<ChargeStanding> chargeStates(const QVector<Line> &lines);

// What a write gives back: a refusal naming the field (and nothing written), or the new line.
struct Posted {
    Refusal refusal;
    qint64 id = 0;
    QString receipt;
};

struct ChargeInput {
    QString number, item, amount, due, note;
};
Posted charge(Connection &c, const ChargeInput &input, const QString &collector);
// The same in the caller's transaction, for a charge written with what causes it (a package at
// enrolment, a failed exam): a refusal writes nothing, and the caller decides about the rest.
Posted chargeInTransaction(Connection &c, const ChargeInput &input, const QString &collector);
// A discount or waiver of the live charge `chargeId`, at most what is left of it after its discounts.
Posted discount(Connection &c, qint64 chargeId, const QString &amount, const QString &note, const QString &collector);

struct PaymentInput {
    QString number, amount, method, payer, note;
    bool credit = false; // the clerk agreed to keep what exceeds the balance as 预收
};
// A payment with the next receipt number of the year (the database's clock, this computer's time
// zone), given in the payment's own transaction. A payment larger than the balance is refused
// unless `credit`; the field is 金额 then, and the text says so.
Posted pay(Connection &c, const PaymentInput &input, const QString &collector);
// A refund of the live payment `paymentId`, at most what is left of it after its refunds.
Posted refund(Connection &c, qint64 paymentId, const QString &amount, const QString &method, const QString &note,
              const QString &collector);
// The same in the transaction the caller holds, so that several refunds stand or fall together.
Posted refundInTransaction(Connection &c, qint64 paymentId, const QString &amount, const QString &method,
                           const QString &note, const QString &collector);
// Voids line `id`: refused when it is voided already, without a reason, or when live lines still
// correct it (a charge's discounts, a payment's refunds: void those first). The cash of a closed
// day (dayclose.h) is not changed: a payment of an earlier closed day is returned instead by a
// reversal today, a 退款 of what is left of it linked to it (项目 "冲销 <receipt>", the reason as
// its 备注); a refund of a closed day is refused, and so is any payment's or refund's void while
// today is closed. Payments, refunds and voids of them are refused on a closed day.
Refusal voidLine(Connection &c, qint64 id, const QString &reason, const QString &by);

// Whether refusal `r` of pay() is the one a clerk may overrule by keeping the excess as credit.
bool exceedsBalance(const Refusal &r);

// ---- Receipts ----
struct ReceiptCopy {
    Line line;           // the payment
    QString traineeName;
    bool reprint = false; // printed before: this copy says 补打
};
// The payment `paymentId` as its receipt prints now, the printing recorded under `by`; nothing
// when it is no payment with a receipt. A voided payment still prints, marked 作废 by the layout.
std::optional<ReceiptCopy> printReceipt(Connection &c, qint64 paymentId, const QString &by);

// ---- Fee items ----
struct Item {
    QString name, grade; // grade empty: every grade
    Fen amount = 0;
};
// The items for licence grade `grade` (those of every grade too), by name.
QVector<Item> items(Connection &c, const QString &grade);

// ---- Arrears ----
struct Arrear {
    QString number, name, grade;
    Fen owed = 0;
    QDate firstDue; // the due date of the first instalment not paid whole; invalid: none
};
// Trainees whose balance is above zero, the longest overdue first (those without a due date last).
QVector<Arrear> arrears(Connection &c);
// The statement arrears() reads, with its values: 学号, 姓名, 等级, 欠费分 (fen), 欠费 (yuan, as
// text), 应缴日期, 应缴 (see fees::arrearsDueStatement). A grid shows it as it stands.
QString arrearsStatement(const SqlDialect &dialect, SqlParams &params);

} // namespace fees
