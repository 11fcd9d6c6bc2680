// Fees and payments: money as fen, balances and charge states, ledger writes and their refusals,
// receipt numbers under racing clerks, and the change log's refusal of ledger rows.
#include "data/changelog.h"
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/fees.h"
#include "data/money.h"
#include "data/schema.h"
#include "data/school.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "app/commands.h"
#include "forms/fees/accountWindow.h"
#include "forms/fees/arrearsWindow.h"
#include "report/gridreport.h"
#include "report/receipt.h"
#include "forms/shell/Unit2.h"
#include <QMenu>
#include <QApplication>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <vector>

using jxtest::TestDatabase;
using money::Fen;

namespace {

// Names the environment variable that turns this executable into one clerk. Its value is the
// target database, "sqlite:" plus the server setting or "postgresql:" plus the database name;
// startClerks sets it and main reads it. Without it the program runs the tests.
const char *const kChildVariable = "JX_FEES_CHILD";
// Set for a child that takes no credit: a payment beyond the balance is refused (printed as "refused").
const char *const kNoCreditVariable = "JX_FEES_NO_CREDIT";
// The expected figures of both clerk tests are computed from these two constants: 4 clerks with 15
// payments each make 60 attempts. Change them here and the receipts, refusals and ledger lines
// expected follow.
constexpr int kClerks = 4;
constexpr int kPaymentsEach = 15;

// The parent and the clerk processes share this trainee number. A test has to add the trainee
// before it starts the clerks, since the charge with the number "nobody" in writesAndRefusals
// shows that an unknown number is refused.
const QString kNumber = QStringLiteral("2026001");

// Every trainee added here has the same name, 张三, and differs only in number. accountWindow looks
// for that name in the window's label after the search.
void addTrainee(TestDatabase &db, const QString &number, const QString &grade = QStringLiteral("C1"))
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, :m, :g)"),
            {{QStringLiteral("x"), number}, {QStringLiteral("m"), QStringLiteral("张三")}, {QStringLiteral("g"), grade}});
}

// Builds a ledger line in memory, so the arithmetic can be tested without a database. Amounts are
// positive for every kind, and the kind decides whether the line adds to the debt or takes from
// it. A discount's link is the id of its charge, a refund's the id of its payment; 0 means no
// link. An empty due date means undated.
fees::Line line(qint64 id, fees::Kind kind, Fen amount, qint64 link = 0, const QString &due = {}, bool voided = false)
{
    fees::Line l;
    l.id = id;
    l.kind = kind;
    l.amount = amount;
    l.link = link;
    l.due = due;
    l.voided = voided;
    return l;
}

// Turns the text made by startClerks back into settings. The two prefixes here and there must stay
// the same, because anything that does not start with "sqlite:" is taken as a PostgreSQL database
// name.
ConnectionSettings settingsOf(const QString &spec)
{
    ConnectionSettings settings;
    // Takes everything after the first colon, so later colons stay in the value:
    // "sqlite:C:/t/a.db" gives "C:/t/a.db".
    const QString where = spec.section(QLatin1Char(':'), 1);
    if (spec.startsWith(QLatin1String("sqlite:"))) {
        settings.backend = Backend::SQLite;
        settings.server = where;
    } else {
        // Only the database name travels in the text. The remaining PostgreSQL settings come from
        // the same helper in the child, which inherits the parent's environment.
        settings = TestDatabase::pgAdminSettings();
        settings.database = where;
    }
    return settings;
}

// A child: one clerk taking kPaymentsEach payments as fast as it can once told to go, printing
// each receipt number on a line of its own.
int runChild(const QString &spec)
{
    // The exit code tells the parent what went wrong: 3 when no go line came, 4 for a refusal
    // although credit is allowed, 5 for a database error, whose message goes to stderr. Only 0
    // passes the parent's check.
    Connection c(QStringLiteral("clerk"));
    c.setSettings(settingsOf(spec));
    std::fputs("ready\n", stdout);
    // The output is a pipe and therefore buffered. Without this flush the word would stay in the
    // child while the child waits for its go line, and the parent would wait for the word until
    // its timeout.
    std::fflush(stdout);
    // Reading a line blocks until the parent writes one. If the parent closes the pipe instead,
    // the line is empty and the child leaves without having paid anything.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly) || in.readLine().isEmpty())
        return 3;
    try {
        for (int i = 0; i < kPaymentsEach; ++i) {
            const bool credit = qEnvironmentVariableIsEmpty(kNoCreditVariable);
            const fees::Posted p = fees::pay(c, {kNumber, QStringLiteral("1.00"), QStringLiteral("现金"), {}, {}, credit},
                                             QStringLiteral("clerk"));
            // With credit allowed no payment should exceed anything, so a refusal ends the child
            // as a failure. Without credit a refusal is an expected result: it is printed and the
            // loop goes on, so each child still prints one line per attempt.
            if (p.refusal && credit)
                return 4;
            if (p.refusal) {
                std::fputs("refused\n", stdout);
                continue;
            }
            std::fputs(p.receipt.toUtf8().append('\n').constData(), stdout);
        }
    } catch (const DbError &e) {
        std::fputs(e.message().toUtf8().append('\n').constData(), stderr);
        return 5;
    }
    std::fflush(stdout);
    return 0;
}

// Starts kClerks children paying into `db` (keeping credit or not), waits until each is ready and
// tells them all to go at once.
void startClerks(const QString &backend, TestDatabase &db, bool credit, std::vector<std::unique_ptr<QProcess>> &children)
{
    // The checks in this function return only from the function itself, so callers must look at
    // QTest::currentTestFailed() before they go on. The processes are handed over through the
    // vector, which belongs to the caller; destroying a QProcess kills a child that is still
    // running, so an early return leaves none behind.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable),
               backend == QLatin1String("sqlite") ? QStringLiteral("sqlite:") + db.settings().server
                                                  : QStringLiteral("postgresql:") + db.settings().database);
    // The child tests only whether this variable is empty, so the value has no meaning beyond
    // being there.
    if (!credit)
        env.insert(QString::fromLatin1(kNoCreditVariable), QStringLiteral("1"));
    for (int i = 0; i < kClerks; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        // Starts this same executable without arguments. The variable in its environment makes
        // main take the clerk's branch, so a child does not run the tests and start children of
        // its own.
        p->start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(p->waitForStarted());
        children.push_back(std::move(p));
    }
    // All children are waited for before the first go line is written, so the time a process needs
    // to start is not part of the contest. A child that ends early or says nothing for 30 seconds
    // fails the check, with its stderr as the message. Reading the line also removes it from the
    // output that the tests collect later.
    for (auto &p : children) {
        while (!p->canReadLine())
            QVERIFY2(p->waitForReadyRead(30000), qPrintable(p->readAllStandardError()));
        QCOMPARE(p->readLine(), QByteArray("ready\n"));
    }
    for (auto &p : children)
        p->write("go\n");
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// slot with the same name plus _data. Tests that touch a database create a TestDatabase of their
// own for each run, so ledger rows do not pass from one to the next. Two things are shared by the
// whole process and must be put back: the user name in dm and the SysConfig.ini beside the
// executable.
class TestFees : public QObject {
    Q_OBJECT
private slots:
    void parseAmounts_data();
    void parseAmounts();
    void formatAmounts();
    void capitals_data();
    void capitals();
    void balanceAndStates_data();
    void balanceAndStates();
    void writesAndRefusals_data();
    void writesAndRefusals();
    void receiptsUnderRacingClerks_data();
    void receiptsUnderRacingClerks();
    void racingClerksNeverOverpay_data();
    void racingClerksNeverOverpay();
    void changeLogKeepsLedgerWrites_data();
    void changeLogKeepsLedgerWrites();
    void upgradeAddsTheTables();
    void accountWindow_data();
    void accountWindow();
    void arrearsWindow_data();
    void arrearsWindow();
    void receiptPrints();
    void menuOnlyInTheSchoolsEdition();
};

void TestFees::parseAmounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<bool>("zero");
    // Since -1 stands for a refusal, a row cannot expect an amount of exactly minus one fen. The
    // accepted negative amount is therefore another one, -320.
    QTest::addColumn<qint64>("fen"); // -1: refused
    QTest::addColumn<QString>("why");
    // The values must be streamed in the order of the addColumn calls above, because Qt Test
    // matches them by position and type.
    const auto row = [](const char *name, const char *typed, bool negative, bool zero, qint64 fen, const char *why = "") {
        QTest::newRow(name) << QString::fromUtf8(typed) << negative << zero << fen << QString::fromUtf8(why);
    };
    row("whole", "12", false, false, 1200);
    row("one decimal", "12.5", false, false, 1250);
    row("two decimals", "12.50", false, false, 1250);
    row("grouped", "1,234.56", false, false, 123456);
    row("grouped millions", "12,345,678.90", false, false, 1234567890);
    row("leading point", ".5", false, false, 50);
    row("trailing point", "3.", false, false, 300);
    row("blanks", "  8.08 ", false, false, 808);
    row("full width", "１２．５", false, false, 1250);
    row("leading zeros", "0012.30", false, false, 1230);
    row("one fen", "0.01", false, false, 1);
    // 99,999,999.99 yuan are 9,999,999,999 fen, which does not fit in 32 bits, so amounts have to
    // stay 64 bits wide. The row "over the limit" is just one fen more.
    row("largest", "99,999,999.99", false, false, 9999999999);
    row("negative allowed", "-3.20", true, false, -320);
    row("zero allowed", "0", false, true, 0);
    row("three decimals", "12.505", false, false, -1, "最多两位小数（到分）");
    row("negative refused", "-1", false, false, -1, "不能为负数");
    row("zero refused", "0.00", false, false, -1, "不能为零");
    row("over the limit", "100,000,000.00", false, false, -1, "超过上限 99,999,999.99 元");
    // These 24 digits are too many for a 64-bit integer. The refusal must still be the one about
    // the limit, so a parser must not let the value wrap round into the accepted range.
    row("far over", "123456789012345678901234", false, false, -1, "超过上限 99,999,999.99 元");
    row("text", "十二元", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("mixed", "12a", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("bad groups", "12,34", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("empty group", "1,,234", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("comma in decimals", "1.2,3", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("two points", "1.2.3", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("exponent", "1e3", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    // Negative amounts are allowed in this row, so the sign is not what is refused: there are no
    // digits after it.
    row("sign only", "-", true, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("point only", ".", false, false, -1, "不是金额：请输入元，最多两位小数，如 12.50");
    row("empty", "  ", false, false, -1, "不能为空");
}

void TestFees::parseAmounts()
{
    QFETCH(QString, typed);
    QFETCH(bool, negative);
    QFETCH(bool, zero);
    QFETCH(qint64, fen);
    QFETCH(QString, why);
    // A fresh Limits for each row, with only the two switches set, so the upper limit is the
    // default one that the "over the limit" rows name.
    money::Limits limits;
    limits.negative = negative;
    limits.zero = zero;
    QString said;
    const auto got = money::parse(typed, limits, &said);
    // A refusal is checked by its exact text as well, so a row refused for the wrong reason fails.
    // The value_or(0) only serves the failure message, which shows the amount that was wrongly
    // accepted.
    if (fen == -1) {
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
        QCOMPARE(said, why);
    } else {
        QVERIFY2(got, qPrintable(said));
        QCOMPARE(*got, fen);
    }
}

void TestFees::formatAmounts()
{
    // Two cases guard the sign. -5 fen must show as -0.05 although its yuan part is 0, which has
    // no sign of its own. The smallest 64-bit number has no positive counterpart, so code that
    // negates the amount before splitting it would overflow.
    const struct {
        qint64 fen;
        bool grouped;
        const char *shown;
    } cases[] = {{0, false, "0.00"},        {1, false, "0.01"},           {10, false, "0.10"},
                 {1250, false, "12.50"},    {-5, false, "-0.05"},         {123456, false, "1234.56"},
                 {123456, true, "1,234.56"}, {9999999999, true, "99,999,999.99"}, {100000, true, "1,000.00"},
                 {std::numeric_limits<qint64>::min(), false, "-92233720368547758.08"}};
    for (const auto &c : cases) {
        // 0, -5 and the 64-bit minimum are only formatted; the condition below lets positive
        // amounts up to kMaxFen be read back. The default of -1 makes a failed parse differ from
        // each of those amounts.
        QCOMPARE(money::format(c.fen, c.grouped), QString::fromUtf8(c.shown));
        // What is shown reads back as the same fen.
        if (c.fen > 0 && c.fen <= money::kMaxFen)
            QCOMPARE(money::parse(money::format(c.fen, c.grouped)).value_or(-1), c.fen);
    }
}

// Each row is named after its amount in figures, so a failure shows for instance 10005.00 beside
// the characters expected for it.
void TestFees::capitals_data()
{
    QTest::addColumn<qint64>("fen");
    QTest::addColumn<QString>("written");
    const auto row = [](qint64 fen, const char *written) {
        QTest::newRow(qPrintable(money::format(fen))) << fen << QString::fromUtf8(written);
    };
    // Below one yuan the text keeps 零元 in front. 整 ends an amount only when there are neither jiao
    // nor fen: 100 fen give 壹元整, 150 give 壹元伍角. A missing jiao before fen is written as 零, so 105
    // gives 壹元零伍分.
    row(1, "零元壹分");
    row(5, "零元伍分");
    row(50, "零元伍角");
    row(99, "零元玖角玖分");
    row(100, "壹元整");
    row(105, "壹元零伍分");
    row(150, "壹元伍角");
    row(1000, "壹拾元整");
    row(1500, "壹拾伍元整");
    row(10000, "壹佰元整");
    row(10100, "壹佰零壹元整");
    row(10110, "壹佰零壹元壹角");
    row(101000, "壹仟零壹拾元整");
    row(100100, "壹仟零壹元整");
    // A run of zeros is written as a single 零: 10,005 yuan have three zeros in a row and give
    // 壹万零伍元整.
    row(1000500, "壹万零伍元整");
    row(1000000, "壹万元整");
    row(1010000, "壹万零壹佰元整");
    // No 零 here, because in 11,000 the 1 of the 万 part is followed directly by the 1 of the
    // thousands.
    row(1100000, "壹万壹仟元整");
    row(1234567, "壹万贰仟叁佰肆拾伍元陆角柒分");
    row(10000000, "壹拾万元整");
    row(10000500, "壹拾万零伍元整");
    row(100000000, "壹佰万元整");
    // 1,001,000 yuan split into 100 万 and 1000. The thousands digit is not zero, yet 零 is needed,
    // because the 万 part itself ends in zeros. Compare 11,000 above, where it does not.
    row(100100000, "壹佰万零壹仟元整");
    row(120050000, "壹佰贰拾万零伍佰元整");
    row(1000000001, "壹仟万元零壹分");
    row(1000100000, "壹仟万零壹仟元整");
    row(1001000000, "壹仟零壹万元整");
    row(9999999999, "玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分");
    row(-1250, "负壹拾贰元伍角");
    row(0, "零元整");
    // One fen above the largest accepted amount gives an empty text rather than a wrong one.
    row(10000000000, "");
}

void TestFees::capitals()
{
    QFETCH(qint64, fen);
    QFETCH(QString, written);
    QCOMPARE(money::capitals(fen), written);
}

// The rows fix one sum: charges and refunds add to the balance, discounts and payments take from
// it, and voided lines count for nothing. A positive balance is owed, a negative one is credit.
// Amounts are in fen, so 300000 is 3,000 yuan.
void TestFees::balanceAndStates_data()
{
    using fees::Kind;
    QTest::addColumn<QVector<fees::Line>>("lines");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("states"); // each live charge's state, in the order written
    QTest::newRow("nothing") << QVector<fees::Line>{} << qint64(0) << QString();
    QTest::newRow("one charge unpaid") << QVector<fees::Line>{line(1, Kind::Charge, 300000)} << qint64(300000)
                                       << QStringLiteral("未付");
    QTest::newRow("partly paid") << QVector<fees::Line>{line(1, Kind::Charge, 300000), line(2, Kind::Payment, 100000)}
                                 << qint64(200000) << QStringLiteral("部分");
    // Instalments adding up to the charge leave it paid, to the fen.
    QTest::newRow("paid in thirds")
        << QVector<fees::Line>{line(1, Kind::Charge, 100000), line(2, Kind::Payment, 33333), line(3, Kind::Payment, 33333),
                               line(4, Kind::Payment, 33334)}
        << qint64(0) << QStringLiteral("已付");
    // A discount belongs to its charge: the charge is paid once the rest of it is.
    QTest::newRow("discount then the rest")
        << QVector<fees::Line>{line(1, Kind::Charge, 300000), line(2, Kind::Discount, 50000, 1), line(3, Kind::Payment, 250000)}
        << qint64(0) << QStringLiteral("已付");
    QTest::newRow("waived whole") << QVector<fees::Line>{line(1, Kind::Charge, 20000), line(2, Kind::Discount, 20000, 1)}
                                  << qint64(0) << QStringLiteral("已付");
    // Of the 100000 paid, 40000 went back, so 60000 still cover the charge. It is partly paid
    // again and 40000 are owed.
    QTest::newRow("refund reopens")
        << QVector<fees::Line>{line(1, Kind::Charge, 100000), line(2, Kind::Payment, 100000), line(3, Kind::Refund, 40000, 2)}
        << qint64(40000) << QStringLiteral("部分");
    QTest::newRow("voided payment counts nothing")
        << QVector<fees::Line>{line(1, Kind::Charge, 100000), line(2, Kind::Payment, 100000, 0, {}, true)} << qint64(100000)
        << QStringLiteral("未付");
    // A voided charge gets no state at all, not even an unpaid one: the two charges here give a
    // single word, that of the second.
    QTest::newRow("voided charge gone")
        << QVector<fees::Line>{line(1, Kind::Charge, 100000, 0, {}, true), line(2, Kind::Charge, 5000)} << qint64(5000)
        << QStringLiteral("未付");
    QTest::newRow("overpaid is credit")
        << QVector<fees::Line>{line(1, Kind::Charge, 10000), line(2, Kind::Payment, 15000)} << qint64(-5000)
        << QStringLiteral("已付");
    // Payments cover what falls due first; undated charges last.
    QTest::newRow("earliest due first")
        << QVector<fees::Line>{line(1, Kind::Charge, 10000), line(2, Kind::Charge, 20000, 0, QStringLiteral("2026-05-01")),
                               line(3, Kind::Charge, 30000, 0, QStringLiteral("2026-03-01")), line(4, Kind::Payment, 40000)}
        << qint64(20000) << QStringLiteral("未付 部分 已付");
}

void TestFees::balanceAndStates()
{
    QFETCH(QVector<fees::Line>, lines);
    QFETCH(qint64, balance);
    QFETCH(QString, states);
    QCOMPARE(fees::balance(lines), balance);
    QStringList got;
    // The states are joined into one text, so a wrong number of charges or a wrong order fails
    // just like a wrong state does.
    for (const fees::ChargeStanding &s : fees::chargeStates(lines))
        got << fees::stateText(s.state);
    QCOMPARE(got.join(QLatin1Char(' ')), states);
}

// The rows name the database backends, and the test below runs from the start for each of them
// with the same expectations.
void TestFees::writesAndRefusals_data() { jxtest::addBackendRows(); }

// Each refusal names its field and writes nothing; what goes through is one line more.
void TestFees::writesAndRefusals()
{
    // The steps build on one ledger, so their order matters. In yuan, the charge of 3000 less the
    // discount of 500 leaves 2500, the payment of 1000 leaves 1500 and the refund of 200 makes it
    // 1700. Voiding the refund and then the payment brings it back to 2500.
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, kNumber);
    Connection &c = db.check();
    const QString clerk = QStringLiteral("alice");
    const auto lines = [&] { return db.count(QStringLiteral("学员账目")); };
    // Gives an empty text when the refusal is the expected one, otherwise a text saying what came
    // instead. The field must match exactly, the message only has to contain the given part.
    const auto refusedWith = [&](const school::Refusal &r, const char *field, const char *text) {
        if (!r)
            return QStringLiteral("not refused");
        if (r.field != QString::fromUtf8(field) || !r.text.contains(QString::fromUtf8(text)))
            return r.message();
        return QString();
    };
    // The checks inside return from this lambda, not from the test. After a failed one the steps
    // that follow still run, with the test already marked as failed.
    const auto refused = [&](const school::Refusal &r, const char *field, const char *text) {
        const int before = lines();
        const QString wrong = refusedWith(r, field, text);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(lines(), before);
    };

    const fees::Posted course = fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("3,000"), {}, {}}, clerk);
    QVERIFY2(!course.refusal, qPrintable(course.refusal.message()));
    // The amount typed as 3,000 yuan is stored as a whole number of fen, 3000 × 100.
    QCOMPARE(db.scalar(QStringLiteral("select 金额 from 学员账目 where jx_rowid = :i"), {{QStringLiteral("i"), course.id}}),
             QStringLiteral("300000"));
    // Counted before the run of bad charges. The comparison after the run covers all of them
    // together, and the one after the exception covers that call too.
    const int afterCharge = lines();
    refused(fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("12.345"), {}, {}}, clerk).refusal, "金额", "两位小数");
    refused(fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("-5"), {}, {}}, clerk).refusal, "金额", "负数");
    refused(fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("abc"), {}, {}}, clerk).refusal, "金额", "不是金额");
    // Two million yuan is an amount money::parse accepts by default, as parseAmounts shows with
    // 99,999,999.99. The refusal therefore comes from a lower limit that holds for charges.
    refused(fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("2000000"), {}, {}}, clerk).refusal, "金额", "上限");
    refused(fees::charge(c, {kNumber, QString(), QStringLiteral("5"), {}, {}}, clerk).refusal, "项目", "不能为空");
    // The date has the right form but February has no 30th, so checking the pattern alone would
    // let it through.
    refused(fees::charge(c, {kNumber, QStringLiteral("x"), QStringLiteral("5"), QStringLiteral("2026-02-30"), {}}, clerk).refusal,
            "到期日", "不是日期");
    refused(fees::charge(c, {QStringLiteral("nobody"), QStringLiteral("x"), QStringLiteral("5"), {}, {}}, clerk).refusal, "学号",
            "没有这个学员");
    QCOMPARE(lines(), afterCharge);
    // No line without the user who wrote it: nothing is written under a made-up name.
    QVERIFY_THROWS_EXCEPTION(DbError, fees::charge(c, {kNumber, QStringLiteral("x"), QStringLiteral("5"), {}, {}}, QString()));
    QCOMPARE(lines(), afterCharge);

    const fees::Posted off = fees::discount(c, course.id, QStringLiteral("500"), QStringLiteral("老学员"), clerk);
    QVERIFY2(!off.refusal, qPrintable(off.refusal.message()));
    // A discount cannot exceed what is left of its charge after earlier discounts: 3000.00 less
    // 500 is 2500.00, and one fen more is refused.
    refused(fees::discount(c, course.id, QStringLiteral("2500.01"), {}, clerk).refusal, "金额", "2500.00");

    // A payment beyond the balance asks first; with the clerk's yes the excess is credit.
    refused(fees::pay(c, {kNumber, QStringLiteral("2500.01"), QStringLiteral("现金"), {}, {}, false}, clerk).refusal, "金额",
            "超过欠费余额 2500.00");
    // exceedsBalance picks out the one refusal that the clerk may overrule, so that a window can
    // ask a question for it. The last member of the request says whether the excess may be kept as
    // credit.
    QVERIFY(fees::exceedsBalance(fees::pay(c, {kNumber, QStringLiteral("9000"), QStringLiteral("微信"), {}, {}, false}, clerk).refusal));
    // 10 yuan are well within the balance, so only the method can be the reason for this refusal.
    refused(fees::pay(c, {kNumber, QStringLiteral("10"), QStringLiteral("支票"), {}, {}, false}, clerk).refusal, "方式", "现金");
    const fees::Posted paid = fees::pay(c, {kNumber, QStringLiteral("1000"), QStringLiteral("微信"), QStringLiteral("张父"), {}, false}, clerk);
    QVERIFY2(!paid.refusal, qPrintable(paid.refusal.message()));
    // The payments refused above must not have used up a number: the first one that goes through
    // in this new database is 000001 after the four digits of the year.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-000001$")).match(paid.receipt).hasMatch(), qPrintable(paid.receipt));
    const QList<QStringList> row = db.rows(QStringLiteral("select 方式, 付款人, 经手人, 收据号, 时间 from 学员账目 where jx_rowid = :i"),
                                           {{QStringLiteral("i"), paid.id}});
    // The first four columns are compared as a whole. The time cannot be known beforehand, so the
    // line below checks only its form.
    QCOMPARE(row.first().mid(0, 4), (QStringList{QStringLiteral("微信"), QStringLiteral("张父"), clerk, paid.receipt}));
    QVERIFY(QDateTime::fromString(row.first().at(4), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

    refused(fees::refund(c, paid.id, QStringLiteral("1000.01"), QStringLiteral("现金"), {}, clerk).refusal, "金额", "1000.00");
    // A refund has to point to a payment that is still valid; this id is that of the charge.
    refused(fees::refund(c, course.id, QStringLiteral("1"), QStringLiteral("现金"), {}, clerk).refusal, "付款", "未作废的付款");
    const fees::Posted back = fees::refund(c, paid.id, QStringLiteral("200"), QStringLiteral("现金"), {}, clerk);
    QVERIFY2(!back.refusal, qPrintable(back.refusal.message()));
    QCOMPARE(fees::balance(fees::ledger(c, kNumber)), Fen(300000 - 50000 - 100000 + 20000));

    // Voids: a reason, no live corrections left, once only; the receipt number stays.
    refused(fees::voidLine(c, paid.id, QStringLiteral("  "), clerk), "作废原因", "不能为空");
    // A payment cannot be voided while a refund of it still counts, or the refund would stay in
    // the balance without its payment. So the refund is voided first and the payment after it.
    refused(fees::voidLine(c, paid.id, QStringLiteral("收错"), clerk), "账目", "请先作废退款");
    QVERIFY(!fees::voidLine(c, back.id, QStringLiteral("退错"), clerk));
    refused(fees::voidLine(c, back.id, QStringLiteral("再次"), clerk), "账目", "已作废");
    QVERIFY(!fees::voidLine(c, paid.id, QStringLiteral("收错"), clerk));
    // Voiding marks the line and leaves its receipt number in place, so the series of numbers
    // keeps no hole where the payment was.
    QCOMPARE(db.scalar(QStringLiteral("select 收据号 from 学员账目 where jx_rowid = :i"), {{QStringLiteral("i"), paid.id}}),
             paid.receipt);
    QCOMPARE(db.scalar(QStringLiteral("select 作废原因 from 学员账目 where jx_rowid = :i"), {{QStringLiteral("i"), paid.id}}),
             QStringLiteral("收错"));
    // With the refund and the payment voided, only the charge and its discount count: 300000 -
    // 50000.
    QCOMPARE(fees::balance(fees::ledger(c, kNumber)), Fen(250000));
    // This id is that of a discount. It is valid but not a charge, so no discount can be given on
    // it.
    refused(fees::discount(c, off.id, QStringLiteral("1"), {}, clerk).refusal, "收费", "未作废的收费");

    // The database itself refuses what the checks would: no line edits a posted amount to nothing.
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec(QStringLiteral("update 学员账目 set 金额 = 0 where jx_rowid = :i"),
                                              {{QStringLiteral("i"), course.id}}));

    // The arrears list: the trainee owes what the ledger says.
    addTrainee(db, QStringLiteral("2026002"));
    fees::charge(c, {QStringLiteral("2026002"), QStringLiteral("考试费"), QStringLiteral("80"), QStringLiteral("2026-01-10"), {}}, clerk);
    const QVector<fees::Arrear> owing = fees::arrears(c);
    // The payment of the first trainee is voided by now, so both trainees owe money: 2500 yuan
    // without a due date and 80 yuan due on 10 January. The order follows the date and not the
    // size of the debt.
    QCOMPARE(owing.size(), 2);
    QCOMPARE(owing.at(0).number, QStringLiteral("2026002")); // a due date sorts first
    QCOMPARE(owing.at(0).firstDue, QDate(2026, 1, 10));
    QCOMPARE(owing.at(1).owed, Fen(250000));
}

void TestFees::receiptsUnderRacingClerks_data() { jxtest::addBackendRows(); }

// Clerks on several workstations taking payments at the same moment: every receipt number is
// given once, and the year's numbers run from 1 without a gap.
void TestFees::receiptsUnderRacingClerks()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    // No charge is written for the trainee, so every payment here is pure credit. That is why the
    // clerks are started with credit allowed and why the ledger must end with the payments as its
    // only lines.
    addTrainee(db, kNumber);
    std::vector<std::unique_ptr<QProcess>> children;
    startClerks(backend, db, true, children);
    // A failed check in startClerks ends only that function. Without this return the test would go
    // on with children that may not have started.
    if (QTest::currentTestFailed())
        return;
    QSet<QString> receipts;
    for (auto &p : children) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(p->readAllStandardError()));
        const QStringList got = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // startClerks has already read the ready line, so what remains is exactly one receipt
        // number for each payment.
        QCOMPARE(got.size(), kPaymentsEach);
        for (const QString &r : got) {
            QVERIFY2(!receipts.contains(r), qPrintable(r));
            receipts.insert(r);
        }
    }
    // The year is taken from a receipt rather than from the clock. The set cannot be empty here,
    // because each child's count was checked above.
    const QString year = receipts.begin()->left(4);
    // 60 different receipts were collected, and each number from 1 to 60 is looked up in the form
    // year-000001. Together this proves that there is neither a gap nor a number beyond 60.
    for (int n = 1; n <= kClerks * kPaymentsEach; ++n)
        QVERIFY2(receipts.contains(QStringLiteral("%1-%2").arg(year).arg(n, 6, 10, QLatin1Char('0'))), qPrintable(QString::number(n)));
    // The counter holds the last number given, so after 60 payments it must stand at 60.
    QCOMPARE(db.scalar(QStringLiteral("select 上一号 from 收据计数")), QString::number(kClerks * kPaymentsEach));
    QCOMPARE(db.count(QStringLiteral("学员账目")), kClerks * kPaymentsEach);
}

void TestFees::racingClerksNeverOverpay_data() { jxtest::addBackendRows(); }

// Clerks paying one trainee's charge at the same moment, none keeping credit: the payments taken
// add up to the charge exactly, the rest are refused, and the receipts refused leave no gap.
void TestFees::racingClerksNeverOverpay()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, kNumber);
    // This is in yuan, and each payment is 1.00 yuan. Of the 60 attempts 30 therefore fit into the
    // charge and the other 30 must be refused.
    const int owed = kClerks * kPaymentsEach / 2;
    {
        Connection c(QStringLiteral("office"));
        c.setSettings(db.settings());
        QVERIFY(!fees::charge(c, {kNumber, QStringLiteral("培训费"), QString::number(owed), {}, {}}, QStringLiteral("clerk"))
                     .refusal);
    }
    std::vector<std::unique_ptr<QProcess>> children;
    startClerks(backend, db, false, children);
    if (QTest::currentTestFailed())
        return;
    QSet<QString> receipts;
    int refused = 0;
    for (auto &p : children) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(p->readAllStandardError()));
        for (const QString &r : QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The child prints this word in place of a receipt number, so the two kinds of line
            // must be told apart before they are counted.
            if (r == QLatin1String("refused"))
                ++refused;
            else
                receipts.insert(r);
        }
    }
    // A number given twice would be one entry in the set, so the size also proves that the
    // receipts differ.
    QCOMPARE(receipts.size(), owed);
    QCOMPARE(refused, kClerks * kPaymentsEach - owed);
    // The counter stands at the number of payments taken, so a refused payment has not moved it.
    // The ledger count below has one line more, which is the charge.
    QCOMPARE(db.scalar(QStringLiteral("select 上一号 from 收据计数")), QString::number(owed));
    QCOMPARE(db.count(QStringLiteral("学员账目")), owed + 1);
}

void TestFees::changeLogKeepsLedgerWrites_data() { jxtest::addBackendRows(); }

// Ledger writes are logged; restoring or undoing them is refused with a reason.
void TestFees::changeLogKeepsLedgerWrites()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, kNumber);
    Connection &c = db.check();
    // Only the writes between start and stop are to be logged. The trainee was added before, and
    // the query below looks at the ledger table alone.
    QVERIFY(changelog::start(c, QStringLiteral("alice"), QStringLiteral("ws1")));
    const fees::Posted charged = fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("100"), {}, {}}, QStringLiteral("alice"));
    QVERIFY(!charged.refusal);
    QVERIFY(!fees::voidLine(c, charged.id, QStringLiteral("录错"), QStringLiteral("alice")));
    changelog::stop(c);
    const QList<QStringList> logged = db.rows(QStringLiteral("select action, id from change_log where table_name = :t order by id"),
                                              {{QStringLiteral("t"), QStringLiteral("学员账目")}});
    // A void is logged as an update, not as a deletion: the line stays in the ledger and only its
    // marks change.
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.at(0).at(0), changelog::kInsert);
    QCOMPARE(logged.at(1).at(0), changelog::kUpdate);
    try {
        // The second column of the query is the id of the log entry, and undoUpdate is given that
        // id, not the id of the ledger line.
        changelog::undoUpdate(c, logged.at(1).at(1).toLongLong());
        QFAIL("undo of a void went through");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("不能恢复或撤销修改")), qPrintable(e.message()));
    }
    // The ledger has a single line, so the query needs no condition. The line must still be voided
    // after the refused undo.
    QCOMPARE(db.scalar(QStringLiteral("select 作废 from 学员账目")), QStringLiteral("1"));
}

// An older database gets the fee tables from the school's upgrade, once.
void TestFees::upgradeAddsTheTables()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection &c = db.check();
    // Dropping the fee tables from a new database imitates one made before they existed.
    for (const QString &table : fees::tableNames())
        c.run(QStringLiteral("drop table %1").arg(c.quoteIdentifier(table)));
    QStringList added;
    for (const school::UpgradeStep &s : school::upgrade(c))
        if (s.added)
            added << s.table;
    // The whole lists are compared, so the upgrade must report each table once and in the order of
    // tableNames().
    QCOMPARE(added, fees::tableNames());
    for (const school::UpgradeStep &s : school::upgrade(c))
        QVERIFY2(!s.added, qPrintable(s.table));
    // A ledger made before its index by time gets the index, once.
    c.run(QStringLiteral("drop index ix_ledger_time"));
    added.clear();
    for (const school::UpgradeStep &s : school::upgrade(c))
        if (s.added)
            added << s.table;
    // A step that adds an index reports itself in the same member as a table does, with the word
    // index in front of the name.
    QCOMPARE(added, QStringList{QStringLiteral("index ix_ledger_time")});
    QVERIFY(schema::indexExists(c, QStringLiteral("学员账目"), QStringLiteral("ix_ledger_time")));
    for (const school::UpgradeStep &s : school::upgrade(c))
        QVERIFY2(!s.added, qPrintable(s.table));
    // The copy between backends and the backups find them in the schema.
    for (const QString &table : fees::tableNames())
        QVERIFY(schema::systemTables().contains(table));
}

void TestFees::accountWindow_data() { jxtest::addBackendRows(); }

// The account window: each refusal shows in a box naming the field and writes nothing; a charge
// and a payment post, the balance follows, a payment beyond it waits for the clerk's yes.
void TestFees::accountWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, kNumber);
    // Must be there before the window can open a box: a modal box stops the test until somebody
    // answers it. count() and last() tell what was shown since the last clear().
    jxtest::ModalAnswerer boxes;
    TaccountWindow w;
    w.show();
    const auto lines = [&] { return db.count(QStringLiteral("学员账目")); };
    const auto click = [&](const char *button) { jxtest::child<QPushButton>(&w, button)->click(); };
    const auto set = [&](const char *edit, const QString &text) { jxtest::child<QLineEdit>(&w, edit)->setText(text); };

    click("Button2"); // no trainee yet
    QCOMPARE(boxes.count(), 1);
    // A refusal is shown as the field's name in quotation marks followed directly by the text. The
    // later checks rely on the same form.
    QCOMPARE(boxes.last().text, QStringLiteral("“学号”请先查询一名学员"));
    set("Edit1", kNumber);
    click("Button1");
    QVERIFY(w.traineeLabel->text().contains(QStringLiteral("张三")));
    QCOMPARE(w.balanceLabel->text(), QStringLiteral("欠费：0.00 元"));

    // Nobody logged in: no line is written under an invented name.
    dm->userName.clear();
    set("Edit2", QStringLiteral("培训费"));
    set("Edit3", QStringLiteral("100"));
    boxes.clear();
    click("Button2");
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("“经手人”没有登录的用户：请先登录再记账"));
    QCOMPARE(lines(), 0);
    dm->userName = QStringLiteral("bob");
    // dm outlives this test, and a failed check returns early. The guard clears the name on every
    // way out, so the user does not stay logged in for the tests that follow.
    const auto logout = qScopeGuard([] { dm->userName.clear(); });

    // Each row has one fault and is otherwise a valid entry, so the message can only come from the
    // field it names.
    const struct {
        const char *item, *amount, *due, *message;
    } refusals[] = {{"培训费", "12.345", "", "“金额”最多两位小数（到分）"},
                    {"培训费", "三千", "", "“金额”不是金额：请输入元，最多两位小数，如 12.50"},
                    {"培训费", "-1", "", "“金额”不能为负数"},
                    {"", "100", "", "“项目”不能为空"},
                    {"培训费", "100", "2026-13-01", "“到期日”不是日期：请按 2026-03-01 的样子输入"}};
    for (const auto &r : refusals) {
        boxes.clear();
        set("Edit2", QString::fromUtf8(r.item));
        set("Edit3", QString::fromUtf8(r.amount));
        set("Edit5", QString::fromUtf8(r.due));
        click("Button2");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QString::fromUtf8(r.message));
        QCOMPARE(lines(), 0);
    }
    set("Edit2", QStringLiteral("培训费"));
    set("Edit3", QStringLiteral("3,000"));
    set("Edit5", QString());
    boxes.clear();
    click("Button2");
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(lines(), 1);
    QCOMPARE(w.balanceLabel->text(), QStringLiteral("欠费：3,000.00 元"));
    // Row 0 is the charge, and column 3 shows its state. The payment posted further down becomes
    // row 1.
    QCOMPARE(w.ledgerTable->item(0, 3)->text(), QStringLiteral("未付"));

    // Beyond the balance: the clerk says no, nothing is written.
    set("Edit3", QStringLiteral("5000"));
    // The answer is set before the click, because the click does not return until the question has
    // been answered.
    boxes.answer(QMessageBox::No);
    click("Button4");
    QCOMPARE(boxes.count(), 1);
    // The amount in the refusal is written without grouping, 3000.00, while the window's label
    // shows 3,000.00.
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("“金额”超过欠费余额 3000.00 元")), qPrintable(boxes.last().text));
    QCOMPARE(lines(), 1);
    boxes.clear();
    set("Edit3", QStringLiteral("1000"));
    click("Button4");
    // 1000 yuan are within the balance, so no question comes first. The only box is the notice
    // with the receipt number.
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith(QStringLiteral("已收款 1,000.00 元，收据号 ")), qPrintable(boxes.last().text));
    QCOMPARE(lines(), 2);
    QCOMPARE(w.balanceLabel->text(), QStringLiteral("欠费：2,000.00 元"));
    QCOMPARE(w.ledgerTable->item(0, 3)->text(), QStringLiteral("部分"));
    // Each line names the user who logged in, whether or not the change log is kept.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员账目 where 经手人 = 'bob'")), QStringLiteral("2"));

    // A void needs a row and a reason.
    boxes.clear();
    // Takes away the selection, so that the button finds no current row. Posting may have left one
    // selected.
    w.ledgerTable->setCurrentCell(-1, -1);
    click("Button6");
    QCOMPARE(boxes.last().text, QStringLiteral("“账目”请先在表格中选中一条"));
    w.ledgerTable->setCurrentCell(1, 0);
    set("Edit6", QString());
    click("Button6");
    QCOMPARE(boxes.last().text, QStringLiteral("“作废原因”不能为空"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员账目 where 作废 = 1")), QStringLiteral("0"));
    set("Edit6", QStringLiteral("收错"));
    boxes.clear();
    click("Button6");
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w.balanceLabel->text(), QStringLiteral("欠费：3,000.00 元"));
    QVERIFY(w.ledgerTable->item(1, 10)->text().startsWith(QStringLiteral("作废：收错")));
    // Still two lines: the voided payment stays in the table with its reason in column 10, while
    // the balance is back at the full charge.
    QCOMPARE(lines(), 2);

    // 打印收据 needs a payment; the voided one still prints, and the printing is recorded.
    boxes.clear();
    // Row 0 is the charge, which has no receipt number. The refusal must also leave the record of
    // printings empty.
    w.ledgerTable->setCurrentCell(0, 0);
    click("Button8");
    QCOMPARE(boxes.last().text, QStringLiteral("“账目”请先在表格中选中一笔有收据号的付款"));
    QCOMPARE(db.count(QStringLiteral("收据打印")), 0);
    w.ledgerTable->setCurrentCell(1, 0);
    boxes.clear();
    click("Button8");
    QCOMPARE(boxes.windowsHandled, 1); // the preview, closed by the answerer
    QCOMPARE(db.count(QStringLiteral("收据打印")), 1);
}

void TestFees::arrearsWindow_data() { jxtest::addBackendRows(); }

// The arrears grid: who owes, in yuan, the earliest due first; its printout reads back.
void TestFees::arrearsWindow()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    const QString clerk = QStringLiteral("alice");
    for (const char *n : {"2026001", "2026002", "2026003"})
        addTrainee(db, QString::fromLatin1(n));
    // The first trainee owes 3000 - 1000.50 = 1999.50 yuan without a due date, the second 0.05
    // yuan due in February. The third has paid the whole 80 and must not appear in the grid.
    fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("培训费"), QStringLiteral("3000"), {}, {}}, clerk);
    fees::pay(c, {QStringLiteral("2026001"), QStringLiteral("1000.50"), QStringLiteral("现金"), {}, {}, false}, clerk);
    fees::charge(c, {QStringLiteral("2026002"), QStringLiteral("考试费"), QStringLiteral("0.05"), QStringLiteral("2026-02-01"), {}}, clerk);
    fees::charge(c, {QStringLiteral("2026003"), QStringLiteral("考试费"), QStringLiteral("80"), {}, {}}, clerk);
    fees::pay(c, {QStringLiteral("2026003"), QStringLiteral("80"), QStringLiteral("现金"), {}, {}, false}, clerk);
    jxtest::ModalAnswerer boxes;
    TarrearsWindow w;
    w.show();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(jxtest::gridColumn(w.DBGridEh1, 0), (QStringList{QStringLiteral("2026002"), QStringLiteral("2026001")}));
    QCOMPARE(jxtest::gridColumn(w.DBGridEh1, 3), (QStringList{QStringLiteral("0.05"), QStringLiteral("1999.50")}));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("arrears.pdf"));
    QVERIFY(report::printGridReportToPdf(w.DBGridEh1, QStringLiteral("欠费"), pdf));
    QProcess text;
    // Needs the pdftotext program on the search path; the dash makes it write the text to its
    // standard output. If it cannot be started, the wait below fails the test.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString read = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(read.contains(QStringLiteral("1999.50")) && read.contains(QStringLiteral("欠费")), qPrintable(read));
}

namespace {
QString pdfText(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The result of the wait is not checked here. If the program cannot be started the text is
    // empty, and the checks for expected words fail on that.
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}
} // namespace

// A receipt's PDF read back: number, amount in figures and capitals; 补打 on the second printing,
// 作废 once the payment is voided.
void TestFees::receiptPrints()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection &c = db.check();
    addTrainee(db, kNumber);
    // The charge is larger than the payment of 12,345.67 that follows, so the payment goes through
    // without credit.
    fees::charge(c, {kNumber, QStringLiteral("培训费"), QStringLiteral("20000"), {}, {}}, QStringLiteral("alice"));
    const fees::Posted paid = fees::pay(c, {kNumber, QStringLiteral("12,345.67"), QStringLiteral("银行卡"), QStringLiteral("张父"), {}, false},
                                        QStringLiteral("alice"));
    QVERIFY(!paid.refusal);
    QTemporaryDir dir;
    // Each call asks for the receipt anew, and each counts as a printing: that is what makes the
    // second one a reprint and brings the count at the end to three. An empty text means that the
    // receipt was refused or the PDF could not be written.
    const auto printed = [&](const QString &name) {
        const auto copy = fees::printReceipt(c, paid.id, QStringLiteral("alice"));
        if (!copy)
            return QString();
        const QString pdf = dir.filePath(name);
        return report::printReceiptToPdf(*copy, QStringLiteral("顺安驾校"), pdf) ? pdfText(pdf) : QString();
    };
    const QString first = printed(QStringLiteral("1.pdf"));
    for (const QString &part : {paid.receipt, QStringLiteral("12,345.67"), QStringLiteral("壹万贰仟叁佰肆拾伍元陆角柒分"),
                                QStringLiteral("银行卡"), QStringLiteral("张父"), QStringLiteral("alice"), QStringLiteral("顺安驾校")})
        QVERIFY2(first.contains(part), qPrintable(part + QLatin1Char('\n') + first));
    // Says something only because the loop above has already found words in the same text; an
    // empty text would pass this check as well.
    QVERIFY(!first.contains(QStringLiteral("补打")) && !first.contains(QStringLiteral("作废")));
    QVERIFY2(printed(QStringLiteral("2.pdf")).contains(QStringLiteral("补打")), "a reprint says so");
    QVERIFY(!fees::voidLine(c, paid.id, QStringLiteral("收错"), QStringLiteral("alice")));
    // Voiding does not take the receipt away: it still prints, under its old number and with the
    // mark on it.
    const QString voided = printed(QStringLiteral("3.pdf"));
    QVERIFY2(voided.contains(QStringLiteral("作废")) && voided.contains(paid.receipt), qPrintable(voided));
    QCOMPARE(db.count(QStringLiteral("收据打印")), 3);
    // A charge has no receipt.
    const auto lines = fees::ledger(c, kNumber);
    QVERIFY(!fees::printReceipt(c, lines.first().id, QStringLiteral("alice")));
}

// The menu 收费管理 only with [ui] school = 1.
void TestFees::menuOnlyInTheSchoolsEdition()
{
    const QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini");
    // The check also protects an existing file, since the test overwrites the one at this path and
    // deletes it at the end.
    QVERIFY2(!QFileInfo::exists(ini), "a SysConfig.ini beside the test would change other tests");
    {
        // The first window is built while there is no file and is gone before the file is written,
        // so it cannot show the menu of the second.
        TForm2 w(mainWindowTable());
        w.show();
        QVERIFY(!w.findChild<QMenu *>(QStringLiteral("mnuFees")));
    }
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[UI]\nSchool = 1\n");
    // Closing writes out the buffered text. Without it the window below could find an empty or
    // partial file.
    file.close();
    // Removes the file after a failed check too; otherwise the next run would stop at the check
    // for an existing one. The guard is declared before the window, so the window is destroyed
    // first.
    const auto removeIni = qScopeGuard([&] { QFile::remove(ini); });
    TForm2 w(mainWindowTable());
    w.setAfterLogin([] {});
    w.show();
    QMenu *menu = w.findChild<QMenu *>(QStringLiteral("mnuFees"));
    QVERIFY(menu && menu->menuAction()->isVisible());
    QCOMPARE(menu->title(), QStringLiteral("收费管理"));
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << a->text();
    // Compares the whole list, so a new, renamed or moved menu entry has to be entered here too.
    QCOMPARE(entries, (QStringList{QStringLiteral("学员账户"), QStringLiteral("欠费"), QStringLiteral("日结"),
                                   QStringLiteral("收费项目"), QStringLiteral("课程套餐"), QStringLiteral("收费设置")}));
}

// Written out instead of using QTEST_MAIN, which would leave no place to branch into the clerk.
// The application object comes first in both branches, because Qt needs one to load its database
// drivers.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString child = qEnvironmentVariable(kChildVariable);
    if (!child.isEmpty())
        return runChild(child);
    // Fixes the resolution at 96 dots per inch, so the layout of the windows under test does not
    // depend on the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFees test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fees.moc"
