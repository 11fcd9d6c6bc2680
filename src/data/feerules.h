// The fee rules that follow the training: the course package of each licence grade, the 补考费 of
// a failed exam, the charge for hours beyond the grade's required hours, the refund proposed on
// withdrawal by the stage reached, and the settings they read (table 收费设置), the amount limit
// among them. Every charge goes through the ledger's own write (fees.h) and records its cause.
#pragma once
#include "data/fees.h"
#include "data/money.h"
#include "data/schoolrules.h"
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

class Connection;

namespace feerules {

using money::Fen;
using school::Refusal;

// The tables of the fee rules, in the order the schema scripts create them.
QStringList tableNames();
// The table of the charges' causes: its rows belong with posted money (no undo either).
inline const char *const kCausesTable = "收费依据";

// ---- Settings (收费设置) ----
struct Rules {
    bool chargeRetakes = true;               // 补考收费
    Fen amountLimit = fees::kAmountLimit;    // 单笔金额上限, kept in whole yuan
    std::array<int, 4> refundPercent{80, 60, 30, 10}; // by subjects passed: none, 科目一, 科目二, 科目三
};
// The settings as stored; a missing or unreadable value keeps its default.
Rules readRules(Connection &c);
// The largest single amount a ledger line may hold now.
Fen amountLimit(Connection &c);

struct SettingRange {
    QString name;
    qint64 min, max;
};
QVector<SettingRange> settingRanges();
// Refuses a value that is not a whole number (digits only) within the setting's range, field "值";
// a name that is no setting, field "名称".
Refusal checkSetting(const QString &name, const QString &value);

// ---- Fee items and packages ----
// The fee item `name` for grade `grade`: the grade's own, else the one of every grade; its amount
// in fen, or -1 when there is none.
Fen itemAmount(Connection &c, const QString &name, const QString &grade);
struct PackageItem {
    QString name;
    Fen amount = 0;
};
// The items of the grade's package, by name; those without a price are left out.
QVector<PackageItem> package(Connection &c, const QString &grade);
// Refuses a fee item row: an empty or overlong name ("名称"), a grade the register does not hold
// ("等级"; empty means every grade), an amount that is no amount of yuan within the limit ("金额").
// On success *fen is the amount.
Refusal checkItem(Connection &c, const QString &name, const QString &grade, const QString &amount, Fen *fen);
// Refuses a package row: an empty grade or one the register does not hold ("等级"), an item that is
// neither the grade's nor one of every grade ("项目").
Refusal checkPackageRow(Connection &c, const QString &grade, const QString &item);

// ---- Charges that follow the training (each in the caller's transaction) ----
// Who the ledger names as having written a line: the logged-in user (empty before a login, and
// then no line is written).
QString clerk(const Connection &c);
// Charges trainee `number` the package of `grade`, each item its own line, recorded as 套餐.
// Nothing when the package is empty. Throws DbError with the refusal's message when one is refused.
void chargePackage(Connection &c, const QString &number, const QString &grade, const QString &collector);
// The exam attempt `examId` of trainee `number`, which failed (不合格 or 缺考) in `subject`:
// charges the subject's 补考费 ("科目二补考费", else "补考费") once per attempt, when the settings
// say so and the item has a price. Gives what was charged (0: nothing).
Fen chargeRetake(Connection &c, qint64 examId, const QString &number, int subject, const QString &collector);
// The minutes by which `counted` ([1] .. [4], the trainee's counted minutes per stage) exceed the
// required hours ([1] .. [4], below 0: none set, nothing exceeds).
int extraMinutes(const std::array<int, 5> &counted, const std::array<int, 5> &required);
// What `minutes` cost at `perHour` fen an hour, to the nearest fen (half a fen up).
Fen extraHoursCost(int minutes, Fen perHour);
// Charges trainee `number` the extra-hours rate (item 超学时费, per hour) for the minutes beyond the
// grade's required hours not charged yet (a voided charge's minutes count as not charged). Gives
// what was charged (0: nothing, also without a rate).
Fen chargeExtraHours(Connection &c, const QString &number, const QString &collector);

// ---- Refund on withdrawal ----
// How far the trainee got: the subjects passed in order from 科目一 in the current round (0 .. 4).
int stageReached(const school::Progress &progress);
QString stageText(int reached); // 未过科目一, 已过科目一 .. 已过科目三, 已学完
// The share of `paid` refunded at stage `reached`, rounded down to the fen; nothing after 科目四.
Fen proRataRefund(Fen paid, int reached, const Rules &rules);

struct Withdrawal {
    int reached = 0;
    int percent = 0;
    Fen paid = 0;      // paid towards the package charges (all charges when none came from a package)
    Fen credit = 0;    // money held in advance, refunded whole
    Fen proposed = 0;  // the share of `paid` plus the credit
    Fen refundable = 0; // what the live payments still hold: no refund goes beyond it
};
Withdrawal proposeWithdrawal(Connection &c, const QString &number);
// Refunds `amount` (typed, in yuan) to trainee `number` who withdraws, from the latest live
// payments back, each refund linked to its payment. Refuses what the payments do not hold
// ("金额"), a bad amount or method, a trainee who does not exist ("学号").
Refusal refundWithdrawal(Connection &c, const QString &number, const QString &amount, const QString &method,
                         const QString &collector);

} // namespace feerules
