// The day's close: a day's cash against its receipts, the lock of a closed day, corrections on the
// open day, clerks closing and paying at the same moment, the cash report read back, the window;
// and the instalments due on the reminder board and in the arrears list.
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dayclose.h"
#include "data/dberror.h"
#include "data/fees.h"
#include "data/instalments.h"
#include "data/money.h"
#include "data/school.h"
#include "forms/fees/accountWindow.h"
#include "forms/fees/arrearsWindow.h"
#include "forms/fees/dayCloseWindow.h"
#include "forms/school/dueBoard.h"
#include "report/cashreport.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include <QApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <thread>

using jxtest::TestDatabase;
using money::Fen;

namespace {

void addTrainee(TestDatabase &db, const QString &number, const QString &name = QStringLiteral("张三"))
{
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, :m, 'C1')"),
            {{QStringLiteral("x"), number}, {QStringLiteral("m"), name}});
}

fees::Posted pay(Connection &c, const QString &number, const char *amount, const char *method, const QString &by)
{
    return fees::pay(c, {number, QString::fromLatin1(amount), QString::fromUtf8(method), {}, {}, true}, by);
}

// Moves line `id` to `utc` (the database's clock, UTC): a line written on another day.
void dateLine(TestDatabase &db, qint64 id, const QString &utc)
{
    // The server lets no posted line be rewritten: the test sets that guard aside for the move.
    const bool guarded = db.settings().backend != Backend::SQLite;
    if (guarded)
        db.exec(QStringLiteral("alter table 学员账目 disable trigger jx_ledger_void_only"));
    db.exec(QStringLiteral("update 学员账目 set 时间 = :t where jx_rowid = :i"), {{QStringLiteral("t"), utc}, {QStringLiteral("i"), id}});
    if (guarded)
        db.exec(QStringLiteral("alter table 学员账目 enable trigger jx_ledger_void_only"));
}

QString utcOf(const QDate &day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(day, QTime(hour, minute, second), Qt::LocalTime).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString pdfText(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// A clerk on a connection of its own, on a thread of its own.
template <class Work> std::thread clerk(const ConnectionSettings &settings, const QString &name, Work work)
{
    return std::thread([settings, name, work] {
        Connection c(name);
        c.setSettings(settings);
        work(c);
    });
}

} // namespace

class TestDayClose : public QObject {
    Q_OBJECT
private slots:
    void totalsMatchTheReceipts_data() { jxtest::addBackendRows(); }
    void totalsMatchTheReceipts();
    void dayFollowsTheTimeZone();
    void closedDayRefusesWrites_data() { jxtest::addBackendRows(); }
    void closedDayRefusesWrites();
    void correctionGoesToTheOpenDay_data() { jxtest::addBackendRows(); }
    void correctionGoesToTheOpenDay();
    void clerksCloseAndPayAtOnce_data() { jxtest::addBackendRows(); }
    void clerksCloseAndPayAtOnce();
    void cashReportReadsBack();
    void window_data() { jxtest::addBackendRows(); }
    void window();
    void instalmentsDue_data() { jxtest::addBackendRows(); }
    void instalmentsDue();
    void standingFollowsTheLedger_data() { jxtest::addBackendRows(); }
    void standingFollowsTheLedger();
};

// Per collector and method, the day's payments and refunds add up to the receipts issued; a voided
// payment counts in no total and keeps its number in the range.
void TestDayClose::totalsMatchTheReceipts()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    addTrainee(db, QStringLiteral("2026002"));
    const QString alice = QStringLiteral("alice"), bob = QStringLiteral("bob");
    QVERIFY(!fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("培训费"), QStringLiteral("5000"), {}, {}}, alice).refusal);
    const fees::Posted a1 = pay(c, QStringLiteral("2026001"), "1000", "现金", alice);
    const fees::Posted a2 = pay(c, QStringLiteral("2026001"), "200.50", "现金", alice);
    const fees::Posted a3 = pay(c, QStringLiteral("2026002"), "300", "微信", alice);
    const fees::Posted b1 = pay(c, QStringLiteral("2026002"), "0.01", "微信", bob);
    const fees::Posted b2 = pay(c, QStringLiteral("2026001"), "999", "银行卡", bob);
    for (const fees::Posted *p : {&a1, &a2, &a3, &b1, &b2})
        QVERIFY2(!p->refusal, qPrintable(p->refusal.message()));
    QVERIFY(!fees::refund(c, a1.id, QStringLiteral("100"), QStringLiteral("现金"), {}, bob).refusal);
    QVERIFY(!fees::voidLine(c, b2.id, QStringLiteral("收错"), bob));
    // Yesterday's payment is not today's.
    const fees::Posted old = pay(c, QStringLiteral("2026002"), "50", "现金", alice);
    const QDate today = dayclose::today(c);
    dateLine(db, old.id, utcOf(today.addDays(-1), 12));

    const dayclose::Day d = dayclose::read(c, today);
    QVERIFY(!d.closed);
    QStringList rows;
    for (const dayclose::Row &r : d.rows)
        rows << QStringLiteral("%1 %2 %3/%4 %5/%6 %7 %8-%9")
                    .arg(r.collector, r.method)
                    .arg(r.payments)
                    .arg(money::format(r.paid))
                    .arg(r.refunds)
                    .arg(money::format(r.refunded))
                    .arg(r.voided)
                    .arg(r.firstReceipt.right(2), r.lastReceipt.right(2));
    QCOMPARE(rows, (QStringList{QStringLiteral("alice 现金 2/1200.50 0/0.00 0 01-02"),
                                QStringLiteral("alice 微信 1/300.00 0/0.00 0 03-03"),
                                QStringLiteral("bob 现金 0/0.00 1/100.00 0 -"),
                                QStringLiteral("bob 微信 1/0.01 0/0.00 0 04-04"),
                                QStringLiteral("bob 银行卡 0/0.00 0/0.00 1 05-05")}));
    // The totals are the receipts' own amounts, read back by their numbers.
    const QString live = db.scalar(QStringLiteral("select sum(金额) from 学员账目 where 收据号 in (:a, :b, :c, :d)"),
                                   {{QStringLiteral("a"), a1.receipt}, {QStringLiteral("b"), a2.receipt},
                                    {QStringLiteral("c"), a3.receipt}, {QStringLiteral("d"), b1.receipt}});
    QCOMPARE(QString::number(d.paid), live);
    QCOMPARE(d.payments, 4);
    QCOMPARE(d.refunded, Fen(10000));
    QCOMPARE(d.net(), Fen(120050 + 30000 + 1 - 10000));
    QCOMPARE(d.firstReceipt, a1.receipt);
    QCOMPARE(d.lastReceipt, b2.receipt);
    QCOMPARE(d.voidedReceipts, QStringList{b2.receipt});
    const dayclose::Day yesterday = dayclose::read(c, today.addDays(-1));
    QCOMPARE(yesterday.paid, Fen(5000));
    QCOMPARE(yesterday.firstReceipt, old.receipt);
}

// The school's day runs from this computer's midnight, whatever the database's clock says in UTC.
void TestDayClose::dayFollowsTheTimeZone()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    const QDate day(2026, 3, 2);
    const struct {
        QString utc;
        bool inDay;
    } cases[] = {{utcOf(day, 0, 0, 0), true},
                 {utcOf(day.addDays(-1), 23, 59, 59), false},
                 {utcOf(day, 23, 59, 59), true},
                 {utcOf(day.addDays(1), 0, 0, 0), false}};
    Fen expected = 0;
    for (int i = 0; i < 4; ++i) {
        const fees::Posted p = pay(c, QStringLiteral("2026001"), "1", "现金", QStringLiteral("alice"));
        QVERIFY(!p.refusal);
        dateLine(db, p.id, cases[i].utc);
        QCOMPARE(dayclose::dayOf(cases[i].utc) == day, cases[i].inDay);
        if (cases[i].inDay)
            expected += 100;
    }
    QCOMPARE(dayclose::read(c, day).paid, expected);
    // The offset is not zero here (main sets the zone), so the day's bounds are not UTC's.
    QVERIFY(dayclose::utcRange(day).first != QStringLiteral("2026-03-02 00:00:00"));
}

// A closed day takes no more cash: payments, refunds and voids of its lines are refused naming the
// day, and nothing is written (the receipt number taken goes back too). Closing it again is refused.
void TestDayClose::closedDayRefusesWrites()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    const QString alice = QStringLiteral("alice");
    QVERIFY(!fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("培训费"), QStringLiteral("3000"), {}, {}}, alice).refusal);
    const fees::Posted paid = pay(c, QStringLiteral("2026001"), "1000", "现金", alice);
    QVERIFY(!paid.refusal);
    const QDate today = dayclose::today(c);
    const QString date = today.toString(QStringLiteral("yyyy-MM-dd"));

    const dayclose::Closed closed = dayclose::close(c, today, alice);
    QVERIFY2(!closed.refusal, qPrintable(closed.refusal.message()));
    QCOMPARE(closed.day.paid, Fen(100000));
    QCOMPARE(db.rows(QStringLiteral("select 日期, 收款笔数, 收款金额, 退款金额, 首张收据, 末张收据, 经手人 from 日结")),
             (QList<QStringList>{{date, QStringLiteral("1"), QStringLiteral("100000"), QStringLiteral("0"), paid.receipt,
                                  paid.receipt, alice}}));

    const int lines = db.count(QStringLiteral("学员账目"));
    const QString counter = db.scalar(QStringLiteral("select 上一号 from 收据计数"));
    const auto refusedNamingTheDay = [&](const school::Refusal &r) {
        QVERIFY(r);
        QCOMPARE(r.field, QStringLiteral("日期"));
        QVERIFY2(r.text.startsWith(date + QStringLiteral(" 已日结（alice ")), qPrintable(r.message()));
        QCOMPARE(db.count(QStringLiteral("学员账目")), lines);
        QCOMPARE(db.scalar(QStringLiteral("select 上一号 from 收据计数")), counter);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from 学员账目 where 作废 = 1")), QStringLiteral("0"));
    };
    refusedNamingTheDay(pay(c, QStringLiteral("2026001"), "10", "现金", alice).refusal);
    refusedNamingTheDay(fees::refund(c, paid.id, QStringLiteral("10"), QStringLiteral("现金"), {}, alice).refusal);
    refusedNamingTheDay(fees::voidLine(c, paid.id, QStringLiteral("收错"), alice));
    const dayclose::Closed again = dayclose::close(c, today, QStringLiteral("bob"));
    QVERIFY(again.refusal);
    QCOMPARE(again.refusal.message(), QStringLiteral("“日期”%1 已日结（alice %2），不能再次日结").arg(date, closed.day.closed->time));
    QCOMPARE(db.count(QStringLiteral("日结")), 1);
    // A day still to come is not closed.
    QVERIFY(dayclose::close(c, today.addDays(1), alice).refusal.text.contains(QStringLiteral("还没有到")));
    QCOMPARE(db.count(QStringLiteral("日结")), 1);
    // What is no cash goes on: a charge is written and voided as before.
    const fees::Posted exam = fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("考试费"), QStringLiteral("80"), {}, {}}, alice);
    QVERIFY(!exam.refusal);
    QVERIFY(!fees::voidLine(c, exam.id, QStringLiteral("录错"), alice));
    // The closed totals stand.
    QCOMPARE(dayclose::read(c, today).paid, Fen(100000));
}

// A payment of a closed day voided later is returned by a reversal on the open day: the closed
// day's totals stay as closed, today's show the reversal, the balance is as after a void.
void TestDayClose::correctionGoesToTheOpenDay()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    const QString alice = QStringLiteral("alice"), bob = QStringLiteral("bob");
    QVERIFY(!fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("培训费"), QStringLiteral("3000"), {}, {}}, alice).refusal);
    const fees::Posted paid = pay(c, QStringLiteral("2026001"), "1000", "微信", alice);
    const fees::Posted partly = fees::refund(c, paid.id, QStringLiteral("100"), QStringLiteral("微信"), {}, alice);
    QVERIFY(!paid.refusal && !partly.refusal);
    const QDate today = dayclose::today(c), yesterday = today.addDays(-1);
    dateLine(db, paid.id, utcOf(yesterday, 10));
    dateLine(db, partly.id, utcOf(yesterday, 11));
    QVERIFY(!dayclose::close(c, yesterday, alice).refusal);
    const Fen before = fees::balance(fees::ledger(c, QStringLiteral("2026001")));

    // The refund of the closed day cannot be voided; the payment is reversed for what is left of it.
    const school::Refusal refundVoid = fees::voidLine(c, partly.id, QStringLiteral("退错"), bob);
    QVERIFY(refundVoid);
    QVERIFY2(refundVoid.text.contains(QStringLiteral("已日结")) && refundVoid.text.contains(QStringLiteral("另记一笔付款")),
             qPrintable(refundVoid.message()));
    QVERIFY(!fees::voidLine(c, paid.id, QStringLiteral("收错人"), bob));
    const QList<QStringList> reversal = db.rows(
        QStringLiteral("select 类别, 项目, 金额, 关联, 方式, 经手人, 备注 from 学员账目 where jx_rowid > :i order by jx_rowid"),
        {{QStringLiteral("i"), partly.id}});
    QCOMPARE(reversal, (QList<QStringList>{{QStringLiteral("退款"), QStringLiteral("冲销 ") + paid.receipt, QStringLiteral("90000"),
                                            QString::number(paid.id), QStringLiteral("微信"), bob, QStringLiteral("收错人")}}));
    QCOMPARE(db.scalar(QStringLiteral("select 作废 from 学员账目 where jx_rowid = :i"), {{QStringLiteral("i"), paid.id}}),
             QStringLiteral("0"));
    QCOMPARE(fees::balance(fees::ledger(c, QStringLiteral("2026001"))), before + 90000);
    const dayclose::Day closedDay = dayclose::read(c, yesterday);
    QCOMPARE(closedDay.paid, Fen(100000));
    QCOMPARE(closedDay.refunded, Fen(10000));
    const dayclose::Day open = dayclose::read(c, today);
    QCOMPARE(open.refunded, Fen(90000));
    QCOMPARE(open.rows.size(), 1);
    QCOMPARE(open.rows.first().collector, bob);
    // Nothing is left to reverse.
    QVERIFY(fees::voidLine(c, paid.id, QStringLiteral("再次"), bob).text.contains(QStringLiteral("已全部退还")));
    QCOMPARE(db.count(QStringLiteral("学员账目")), 4);

    // In the account window the clerk is told that a payment of a closed day was reversed.
    const fees::Posted second = pay(c, QStringLiteral("2026001"), "50", "现金", alice);
    dateLine(db, second.id, utcOf(yesterday, 12));
    dm->userName = bob;
    const auto logout = qScopeGuard([] { dm->userName.clear(); });
    jxtest::ModalAnswerer boxes;
    TaccountWindow w;
    w.show();
    w.Edit1->setText(QStringLiteral("2026001"));
    w.Button1->click();
    w.ledgerTable->setCurrentCell(4, 0);
    w.Edit6->setText(QStringLiteral("收错"));
    w.Button6->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("收据 %1 所在的 %2 已日结：这笔付款没有作废，已在今天记一笔冲销退款")
                                    .arg(second.receipt, yesterday.toString(QStringLiteral("yyyy-MM-dd"))));
    QCOMPARE(db.count(QStringLiteral("学员账目")), 6);
}

// Two clerks close the same day while two others take payments: one closing stands, the other is
// told, and every payment of the day that went through is in the closed totals.
void TestDayClose::clerksCloseAndPayAtOnce()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2026001"));
    Connection &c = db.check();
    QVERIFY(!pay(c, QStringLiteral("2026001"), "1", "现金", QStringLiteral("first")).refusal);
    const QDate today = dayclose::today(c);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    const auto waitForAll = [&] {
        ++ready;
        while (!go)
            std::this_thread::yield();
    };
    std::atomic<int> closedBy{0}, toldClosed{0}, paidAfter{0}, refused{0}, errors{0};
    std::vector<std::thread> threads;
    for (const char *name : {"closer1", "closer2"})
        threads.push_back(clerk(db.settings(), QString::fromLatin1(name), [&, today](Connection &own) {
            try {
                own.run(QStringLiteral("select 1"));
                waitForAll();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const dayclose::Closed r = dayclose::close(own, today, own.name());
                if (!r.refusal)
                    ++closedBy;
                else if (r.refusal.text.contains(QStringLiteral("已日结")))
                    ++toldClosed;
            } catch (const DbError &) {
                ++errors;
            }
        }));
    for (const char *name : {"payer1", "payer2"})
        threads.push_back(clerk(db.settings(), QString::fromLatin1(name), [&](Connection &own) {
            try {
                own.run(QStringLiteral("select 1"));
                waitForAll();
                for (int i = 0; i < 20; ++i) {
                    const fees::Posted p = pay(own, QStringLiteral("2026001"), "1", "现金", own.name());
                    if (p.refusal)
                        ++refused;
                    else
                        ++paidAfter;
                }
            } catch (const DbError &) {
                ++errors;
            }
        }));
    while (ready < 4)
        std::this_thread::yield();
    go = true;
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(errors.load(), 0);
    QCOMPARE(closedBy.load(), 1);
    QCOMPARE(toldClosed.load(), 1);
    QCOMPARE(db.count(QStringLiteral("日结")), 1);
    QCOMPARE(paidAfter + refused, 40);
    // The closing holds exactly the payments the ledger has for the day.
    QCOMPARE(db.scalar(QStringLiteral("select 收款笔数 from 日结")), QString::number(1 + paidAfter));
    QCOMPARE(db.count(QStringLiteral("学员账目")), 1 + paidAfter);
    QCOMPARE(dayclose::read(c, today).payments, 1 + paidAfter.load());
}

// The cash report's PDF: the school, the day, each collector by method, the totals with the net in
// capitals, the receipt range with the voided numbers, and who closed it.
void TestDayClose::cashReportReadsBack()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    const fees::Posted a = pay(c, QStringLiteral("2026001"), "12,345.67", "现金", QStringLiteral("alice"));
    const fees::Posted b = pay(c, QStringLiteral("2026001"), "100", "支付宝", QStringLiteral("bob"));
    const fees::Posted v = pay(c, QStringLiteral("2026001"), "5", "现金", QStringLiteral("bob"));
    QVERIFY(!fees::voidLine(c, v.id, QStringLiteral("收错"), QStringLiteral("bob")));
    const QDate today = dayclose::today(c);
    const dayclose::Closed closed = dayclose::close(c, today, QStringLiteral("alice"));
    QVERIFY(!closed.refusal);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("day.pdf"));
    QVERIFY(report::printCashReportToPdf(closed.day, QStringLiteral("顺安驾校"), pdf));
    const QString read = pdfText(pdf);
    for (const QString &part : {QStringLiteral("顺安驾校 日结报表"), QStringLiteral("日期：") + today.toString(QStringLiteral("yyyy-MM-dd")),
                                QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("支付宝"), QStringLiteral("12,345.67"),
                                QStringLiteral("12,445.67"), QStringLiteral("壹万贰仟肆佰肆拾伍元陆角柒分"),
                                QStringLiteral("收据号：%1 至 %2").arg(a.receipt, v.receipt), QStringLiteral("其中作废：") + v.receipt,
                                QStringLiteral("日结人：alice"), QStringLiteral("合计"), b.receipt})
        QVERIFY2(read.contains(part), qPrintable(part + QLatin1Char('\n') + read));
}

// The window: the day's rows and totals; 日结 asks, closes under the logged-in user and previews the
// report; a day another clerk closed meanwhile is refused naming it, and nothing more is written.
void TestDayClose::window()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"));
    pay(c, QStringLiteral("2026001"), "300", "现金", QStringLiteral("alice"));
    pay(c, QStringLiteral("2026001"), "20", "微信", QStringLiteral("alice"));
    dm->userName = QStringLiteral("alice");
    const auto logout = qScopeGuard([] { dm->userName.clear(); });
    jxtest::ModalAnswerer boxes;
    TdayCloseWindow w;
    w.show();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w.dayTable->rowCount(), 3);
    QCOMPARE(w.dayTable->item(2, 0)->text(), QStringLiteral("合计"));
    QCOMPARE(w.dayTable->item(2, 6)->text(), QStringLiteral("320.00"));
    QCOMPARE(w.stateLabel->text(), QStringLiteral("未日结"));

    // 否: nothing is written.
    boxes.answer(QMessageBox::No);
    w.Button2->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY(boxes.last().text.startsWith(QStringLiteral("日结 %1 吗？").arg(w.DateEdit1->date().toString(QStringLiteral("yyyy-MM-dd")))));
    QCOMPARE(db.count(QStringLiteral("日结")), 0);

    // Another clerk closes the day meanwhile: this window's 日结 is refused, naming the day.
    QVERIFY(!dayclose::close(c, w.DateEdit1->date(), QStringLiteral("bob")).refusal);
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    w.Button2->click();
    QCOMPARE(boxes.count(), 2);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("已日结（bob")), qPrintable(boxes.last().text));
    QCOMPARE(db.count(QStringLiteral("日结")), 1);
    QVERIFY(w.stateLabel->text().startsWith(QStringLiteral("已日结（bob")));
    QVERIFY(!w.Button2->isEnabled());

    // Yesterday: closed here, under the logged-in user, and its report previewed.
    w.DateEdit1->setDate(w.DateEdit1->date().addDays(-1));
    w.Button1->click();
    QVERIFY(w.Button2->isEnabled());
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    const int previews = boxes.windowsHandled;
    w.Button2->click();
    QCOMPARE(boxes.windowsHandled, previews + 1);
    QCOMPARE(db.scalar(QStringLiteral("select 经手人 from 日结 where 日期 = :d"),
                       {{QStringLiteral("d"), w.DateEdit1->date().toString(QStringLiteral("yyyy-MM-dd"))}}),
             QStringLiteral("alice"));
}

// Instalments due (or overdue) and not paid whole are on the reminder board, and the arrears list
// shows the first one with what is left of it; a later one is not due yet, a paid one is gone.
void TestDayClose::instalmentsDue()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Connection &c = db.check();
    addTrainee(db, QStringLiteral("2026001"), QStringLiteral("张三"));
    addTrainee(db, QStringLiteral("2026002"), QStringLiteral("李四"));
    const QString alice = QStringLiteral("alice");
    const QDate today = QDate::currentDate();
    const auto charge = [&](const char *number, const char *item, const char *amount, const QDate &due) {
        QVERIFY(!fees::charge(c, {QString::fromLatin1(number), QString::fromUtf8(item), QString::fromLatin1(amount),
                                  due.isValid() ? due.toString(QStringLiteral("yyyy-MM-dd")) : QString(), {}},
                              alice)
                     .refusal);
    };
    charge("2026001", "报名费", "500", QDate());
    charge("2026001", "培训费 第一期", "1000", today.addDays(-3));
    charge("2026001", "培训费 第二期", "1000", today.addDays(60));
    charge("2026002", "培训费 第一期", "800", today.addDays(2));
    // The payment covers the dated instalments first: 400 of the first is left.
    QVERIFY(!pay(c, QStringLiteral("2026001"), "600", "现金", alice).refusal);

    const auto instalments = [&] {
        QStringList got;
        for (const school::DueItem &i : school::dueItems(c, school::readSettings(c), today))
            if (i.group == school::DueGroup::Instalment)
                got << QStringLiteral("%1 %2 %3").arg(i.key, i.name, i.detail);
        return got;
    };
    const QString d3 = today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd"));
    const QString d2 = today.addDays(2).toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(instalments(), (QStringList{QStringLiteral("2026001 张三 培训费 第一期 已于 %1 到期，未缴 400.00 元").arg(d3),
                                         QStringLiteral("2026002 李四 培训费 第一期 将于 %1 到期，未缴 800.00 元").arg(d2)}));

    // The board's window groups them under their title.
    jxtest::ModalAnswerer boxes;
    TdueBoard board;
    board.show();
    QStringList titles;
    for (int i = 0; i < board.dueTree->topLevelItemCount(); ++i)
        titles << board.dueTree->topLevelItem(i)->text(0);
    QVERIFY2(titles.contains(QStringLiteral("分期应缴（2）")), qPrintable(titles.join(QLatin1Char(' '))));

    // The arrears list: the most overdue instalment first, with what is left of it.
    TarrearsWindow arrears;
    arrears.show();
    QCOMPARE(jxtest::gridColumn(arrears.DBGridEh1, 0), (QStringList{QStringLiteral("2026001"), QStringLiteral("2026002")}));
    QCOMPARE(jxtest::gridColumn(arrears.DBGridEh1, 4), (QStringList{d3, d2}));
    QCOMPARE(jxtest::gridColumn(arrears.DBGridEh1, 5), (QStringList{QStringLiteral("400.00"), QStringLiteral("800.00")}));
    const QVector<fees::Arrear> owing = fees::arrears(c);
    QCOMPARE(owing.first().firstDue, today.addDays(-3));

    // Paid whole (and a discount on the other): off the board; the next instalment is due next.
    QVERIFY(!pay(c, QStringLiteral("2026001"), "400", "现金", alice).refusal);
    const qint64 second = db.scalar(QStringLiteral("select jx_rowid from 学员账目 where 学号 = '2026002'")).toLongLong();
    QVERIFY(!fees::discount(c, second, QStringLiteral("800"), QStringLiteral("免"), alice).refusal);
    QCOMPARE(instalments(), QStringList());
    QCOMPARE(fees::arrears(c).first().firstDue, today.addDays(60));
    QCOMPARE(fees::arrears(c).size(), 1);
}

// Each trainee's standing is what the lines give, under clerks writing for one trainee at once, and
// after it is rewritten from the whole ledger (as the upgrade does).
void TestDayClose::standingFollowsTheLedger()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    addTrainee(db, QStringLiteral("2026001"));
    addTrainee(db, QStringLiteral("2026002"));
    Connection &c = db.check();
    QVERIFY(!fees::charge(c, {QStringLiteral("2026001"), QStringLiteral("报名费"), QStringLiteral("100"), {}, {}}, QStringLiteral("a")).refusal);
    std::atomic<int> ready{0}, errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.push_back(clerk(db.settings(), QStringLiteral("clerk%1").arg(k), [&, k](Connection &own) {
            try {
                own.run(QStringLiteral("select 1"));
                ++ready;
                while (!go)
                    std::this_thread::yield();
                // Charges take no receipt number, so nothing else puts them one after the other.
                for (int i = 0; i < 25; ++i) {
                    const QString due = QDate(2026, 1 + k, 1 + i).toString(QStringLiteral("yyyy-MM-dd"));
                    if (fees::charge(own, {QStringLiteral("2026001"), QStringLiteral("分期"), QStringLiteral("10"), due, {}}, own.name())
                            .refusal)
                        ++errors;
                }
            } catch (const DbError &) {
                ++errors;
            }
        }));
    while (ready < 4)
        std::this_thread::yield();
    go = true;
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(errors.load(), 0);
    QVERIFY(!pay(c, QStringLiteral("2026001"), "120", "现金", QStringLiteral("a")).refusal);
    QVERIFY(!pay(c, QStringLiteral("2026002"), "5", "微信", QStringLiteral("a")).refusal); // credit
    const auto standing = [&] { return db.rows(QStringLiteral("select 学号, 欠费分, 应缴日期, 应缴分 from 学员欠费 order by 学号")); };
    const auto computed = [&] {
        QList<QStringList> rows;
        for (const QString &number : {QStringLiteral("2026001"), QStringLiteral("2026002")}) {
            const fees::Standing s = fees::standingOf(fees::ledger(c, number));
            rows.append({number, QString::number(s.owed), s.due.isValid() ? s.due.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("<NULL>"),
                         s.due.isValid() ? QString::number(s.left) : QStringLiteral("<NULL>")});
        }
        return rows;
    };
    // 100 + 100 x 10 charged, 120 paid: the payment covers the earliest instalments first.
    QCOMPARE(computed().first().at(1), QString::number(10000 + 100000 - 12000));
    QCOMPARE(computed().first().at(2), QStringLiteral("2026-01-13"));
    QCOMPARE(standing(), computed());
    QCOMPARE(standing().at(1).at(1), QStringLiteral("-500"));
    // A ledger written before the standing was kept: the upgrade adds the table and fills it.
    db.exec(QStringLiteral("drop table 学员欠费"));
    bool added = false;
    for (const school::UpgradeStep &s : school::upgrade(c))
        added = added || (s.table == QStringLiteral("学员欠费") && s.added);
    QVERIFY(added);
    QCOMPARE(standing(), computed());
}

int main(int argc, char *argv[])
{
    // A zone whose midnight is not UTC's: the school's day must follow this computer's clock.
    qputenv("TZ", "Asia/Shanghai");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDayClose test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dayclose.moc"
