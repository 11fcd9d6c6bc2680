// How fees and payments keep up with a large school: a trainee's ledger and balance (read, and the
// account window's showing), the arrears list's first showing, the day's close of 2,000 payments,
// and receipt numbers given to 4 clerks paying at once (each on a connection and thread of its own):
// the time per payment, the statements each costs, and that no lock outlives a payment.
//
//   build/bench/generate --sqlite /tmp/fees.db --ledger 1000000   # 100,000 trainees, 1,000,000 lines
//   build/bench/bench_fees /tmp/fees.db [--runs N]                  # a SQLite file (copied first)
//   build/bench/bench_fees --config server.ini [--runs N]           # a configured database
//   build/bench/bench_fees --race-pg                                # the race alone, on a fresh database
//                                                                   # of the tests' PostgreSQL server
#include "benchutil.h"
#include "data/connection.h"
#include "data/dayclose.h"
#include "data/fees.h"
#include "data/instalments.h"
#include "forms/fees/accountWindow.h"
#include "forms/fees/arrearsWindow.h"
#include "support/testdb.h"
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace {

int runs = 5;

struct Figure {
    QVector<double> ms;
    double first() const { return ms.isEmpty() ? 0 : ms.first(); }
    double median() const
    {
        QVector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void print(const char *what, const Figure &f, double goal)
{
    std::printf("  %-46s first %8.1f ms  median %8.1f ms  max %8.1f ms  (goal <= %.0f ms)%s\n", what, f.first(), f.median(),
                f.max(), goal, f.median() <= goal && f.max() <= goal * 1.5 ? "" : "  MISSED");
}

double ms(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

QStringList someTrainees(Connection &c, int n)
{
    QStringList all;
    QSqlQuery q = c.run(QStringLiteral("select distinct 学号 from 学员账目"));
    while (q.next())
        all << q.value(0).toString();
    std::mt19937 rng(7);
    std::shuffle(all.begin(), all.end(), rng);
    return all.mid(0, n);
}

// 2,000 payments on `day`, 4 collectors by 5 methods, to trainees of `numbers`, with receipt numbers
// of their own range: one transaction of multi-row inserts, as the generator writes.
void addPayments(Connection &c, const QDate &day, const QStringList &numbers, int firstReceipt)
{
    const QStringList methods = fees::methods();
    const auto [from, to] = dayclose::utcRange(day);
    QDateTime t = QDateTime::fromString(from, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    c.runInTransaction([&] {
        for (int i = 0; i < 2000; i += 100) {
            QStringList tuples;
            SqlParams params;
            for (int k = i; k < i + 100; ++k) {
                tuples << QStringLiteral("(:n%1, '付款', :a%1, :m%1, :r%1, :c%1, :t%1)").arg(k - i);
                params.append({QStringLiteral("n%1").arg(k - i), numbers.at(k % numbers.size())});
                params.append({QStringLiteral("a%1").arg(k - i), 1000 + k});
                params.append({QStringLiteral("m%1").arg(k - i), methods.at(k % methods.size())});
                params.append({QStringLiteral("r%1").arg(k - i),
                               QStringLiteral("%1-%2").arg(day.year()).arg(firstReceipt + k, 6, 10, QLatin1Char('0'))});
                params.append({QStringLiteral("c%1").arg(k - i), QStringLiteral("收款员%1").arg(1 + k % 4)});
                params.append({QStringLiteral("t%1").arg(k - i), t.addSecs(8 * 3600 + k * 15).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
            }
            c.run(QStringLiteral("insert into 学员账目 (学号, 类别, 金额, 方式, 收据号, 经手人, 时间) values ") + tuples.join(QLatin1Char(',')),
                  params);
        }
    });
}

// 4 clerks paying `each` payments at once into the database of `settings`: the time per payment,
// the statements per payment, and that the year's numbers run unbroken.
void race(const ConnectionSettings &settings, const QStringList &numbers, int each)
{
    constexpr int kClerks = 4;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::mutex lock;
    QVector<double> perPayment;
    QStringList receipts;
    quint64 statements = 0;
    std::atomic<int> failures{0};
    std::vector<std::thread> clerks;
    for (int k = 0; k < kClerks; ++k)
        clerks.emplace_back([&, k] {
            Connection c(QStringLiteral("clerk%1").arg(k));
            c.setSettings(settings);
            c.run(QStringLiteral("select 1"));
            QVector<double> mine;
            QStringList got;
            ++ready;
            while (!go)
                std::this_thread::yield();
            const quint64 before = c.statementCount();
            for (int i = 0; i < each; ++i) {
                try {
                    fees::Posted p;
                    mine << ms([&] {
                        p = fees::pay(c, {numbers.at((k * each + i) % numbers.size()), QStringLiteral("1.00"), QStringLiteral("现金"),
                                          {}, {}, true},
                                      QStringLiteral("clerk%1").arg(k));
                    });
                    if (p.refusal)
                        ++failures;
                    else
                        got << p.receipt;
                } catch (const DbError &e) {
                    std::fprintf(stderr, "clerk %d: %s\n", k, qPrintable(e.message()));
                    ++failures;
                }
            }
            const quint64 used = c.statementCount() - before;
            std::lock_guard<std::mutex> g(lock);
            perPayment += mine;
            receipts += got;
            statements += used;
        });
    while (ready < kClerks)
        std::this_thread::yield();
    QElapsedTimer wall;
    wall.start();
    go = true;
    for (std::thread &t : clerks)
        t.join();
    const double total = wall.nsecsElapsed() / 1e6;
    // The numbers of this year given in the race: each once, and no gap among them.
    QSet<QString> unique(receipts.cbegin(), receipts.cend());
    QVector<int> serials;
    for (const QString &r : receipts)
        serials << r.mid(5).toInt();
    std::sort(serials.begin(), serials.end());
    const bool unbroken = !serials.isEmpty() && serials.last() - serials.first() + 1 == serials.size();
    Figure f{perPayment};
    std::printf("  %d clerks x %d payments at once: %.0f ms in all, %.0f payments/s; per payment median %.1f ms, max %.1f ms\n",
                kClerks, each, total, receipts.size() * 1000.0 / total, f.median(), f.max());
    std::printf("    statements per payment %.1f (the receipt number is one of them: one UPDATE ... RETURNING of the year's row)\n",
                double(statements) / std::max(1, int(receipts.size()) + failures.load()));
    std::printf("    receipts %d, distinct %d, unbroken %s, failures %d\n", int(receipts.size()), int(unique.size()),
                unbroken ? "yes" : "NO", failures.load());
}

// After the race on a server: the locks still held on the receipt counter by any session (none:
// each payment's lock ends with its transaction).
void locksLeft(Connection &c)
{
    if (c.dialect() != Dialect::PostgreSQL)
        return;
    QSqlQuery q = c.run(QStringLiteral("select count(*) from pg_locks l join pg_class r on r.oid = l.relation "
                                       "where r.relname = '收据计数' and l.pid <> pg_backend_pid()"));
    std::printf("    locks on 收据计数 held by other sessions after the race: %s\n", q.next() ? qPrintable(q.value(0).toString()) : "?");
}

void runOn(const QString &label, const ConnectionSettings &settings)
{
    dm->ADOConnection1->setSettings(settings);
    Connection &c = *dm->ADOConnection1;
    dm->userName = QStringLiteral("bench");
    {
        // Read to its end: a SQLite read left open would keep the clerks of the race from writing.
        QSqlQuery counts = c.run(QStringLiteral("select (select count(*) from 受训人员信息), (select count(*) from 学员账目)"));
        counts.next();
        std::printf("%s: %s trainees, %s ledger lines\n", qPrintable(label), qPrintable(counts.value(0).toString()),
                    qPrintable(counts.value(1).toString()));
        counts.finish();
    }
    const QStringList numbers = someTrainees(c, 200);

    // A trainee's ledger and balance, read; then the account window's showing of it.
    Figure read, shown;
    for (const QString &n : numbers)
        read.ms << ms([&] {
            const QVector<fees::Line> lines = fees::ledger(c, n);
            volatile fees::Fen b = fees::balance(lines);
            volatile auto states = fees::chargeStates(lines).size();
            (void)b;
            (void)states;
        });
    print("trainee's ledger and balance (200 trainees)", read, 20);
    TaccountWindow account;
    account.show();
    for (const QString &n : numbers.mid(0, 50))
        shown.ms << bench::timedMs([&] { account.showTrainee(n); });
    account.hide();
    print("account window shows a trainee (50)", shown, 20);

    // The arrears list: a fresh window's first showing, painted; and its statement read whole.
    Figure arrears, statement;
    int owing = 0;
    for (int i = 0; i < runs; ++i) {
        TarrearsWindow w;
        arrears.ms << bench::timedMs([&] { w.show(); });
        w.hide();
        statement.ms << ms([&] { owing = int(fees::arrears(c).size()); });
    }
    std::printf("  (%d trainees in arrears)\n", owing);
    print("arrears window's first showing", arrears, 100);
    std::printf("  %-46s median %8.1f ms  (the yardstick: fees::arrears, every row read)\n", "arrears statement read whole",
                statement.median());

    // The day's close of 2,000 payments, on days before any other line.
    Figure close, dayRead;
    const QDate today = dayclose::today(c);
    for (int i = 0; i < runs; ++i) {
        const QDate day = today.addDays(-1400 - i);
        addPayments(c, day, numbers, 900000 + 2000 * i);
        dayclose::Closed closed;
        close.ms << ms([&] { closed = dayclose::close(c, day, QStringLiteral("bench")); });
        if (closed.refusal || closed.day.payments != 2000)
            std::printf("  close of %s: %s, %d payments\n", qPrintable(day.toString(Qt::ISODate)),
                        qPrintable(closed.refusal.message()), closed.day.payments);
        dayRead.ms << ms([&] { dayclose::read(c, day); });
    }
    print("day's close of 2,000 payments", close, 200);
    print("a closed day's cash read again", dayRead, 200);

    // Instalments due, as the reminder board reads them.
    Figure due;
    int instalments = 0;
    for (int i = 0; i < runs; ++i)
        due.ms << ms([&] { instalments = int(fees::dueInstalments(c, today.addDays(30)).size()); });
    std::printf("  (%d instalments due)\n", instalments);
    print("instalments due (the reminder board's part)", due, 1000);

    race(settings, numbers, 250);
    locksLeft(c);
    c.close();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    const int r = int(args.indexOf(QStringLiteral("--runs")));
    if (r >= 0 && r + 1 < args.size()) {
        runs = std::max(1, args.at(r + 1).toInt());
        args.remove(r, 2);
    }
    if (args.contains(QStringLiteral("--race-pg"))) {
        // A fresh database on the tests' server: 100 trainees, the race alone.
        try {
            jxtest::TestDatabase db(QStringLiteral("postgresql"));
            QStringList numbers;
            for (int i = 0; i < 100; ++i) {
                numbers << QString::number(2026000 + i);
                db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, zy) values(:x, '张三', 'C1')"), {{QStringLiteral("x"), numbers.back()}});
            }
            std::printf("PostgreSQL %s (fresh database):\n", qPrintable(db.settings().server));
            fees::pay(db.check(), {numbers.first(), QStringLiteral("1"), QStringLiteral("现金"), {}, {}, true}, QStringLiteral("first"));
            race(db.settings(), numbers, 250);
            locksLeft(db.check());
        } catch (const DbError &e) {
            std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
            return 2;
        }
        return 0;
    }
    if (args.isEmpty() || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_fees (FILE.db... | --config SysConfig.ini | --race-pg) [--runs N]\n");
        return args.isEmpty() ? 2 : 0;
    }
    return bench::runOnDatabases(args, runOn);
}
