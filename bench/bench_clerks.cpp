// Many clerks on one server: clients on threads of their own, each with its own connection through
// the data layer (not the windows), doing a clerk's mix of look-ups, adds, deletes, edits and fee
// payments for a bounded time. Prints the throughput and each action's latency (p50, p95), then
// checks what the database holds against what the clients were told: every edit reported as saved
// is there (an edit that would overwrite another clerk's is refused, never written), every add and
// delete reported is there, no receipt number is given twice and none is skipped. Exits 1 when a
// check fails.
//
//     bench_clerks [--clients 50] [--seconds 20]
//
// Runs on the PostgreSQL server the tests use (the JX_TEST_PG_* variables).
#include "data/changelog.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/fees.h"
#include "data/query.h"
#include "support/bulk.h"
#include "support/testdb.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

// run seeds the trainees, starts one thread per client on clerk, joins them all, then adds up what
// they report and compares it with the tables. Each thread writes only to its own Outcome, so no
// lock is needed, and run reads the outcomes only after the joins. The clients meet only in the
// database, which is where the contention is wanted. Reports are entered after the data layer has
// returned without an exception, which is what makes the final comparison exact.
constexpr int kTrainees = 10000; // looked up and paid for
// Payments draw from kHot upwards, so edits and payments do not compete for the same trainee.
constexpr int kHot = 50;         // edited by everyone: the first kHot trainees

// Seeding and look-ups both build the number here and so agree: 42 gives S000042. The S keeps
// seeded trainees apart from those the clerks add, which start with A and are counted by that
// letter at the end.
QString seededNumber(int i) { return QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0')); }

// kActions comes last and is the count: it sizes the arrays indexed by Action, and kNames follows
// the same order.
enum Action { LookUp, Add, Delete, Edit, Pay, kActions };
const char *const kNames[kActions] = {"look-up", "add", "delete", "edit", "fee payment"};

// What one client did and was told.
struct Outcome {
    std::vector<double> ms[kActions]; // each successful action's time
    // A refused payment is counted here too, but also goes into errors, since none is expected.
    int refused[kActions] = {};       // refused as the rules say: an edit of a row changed meanwhile
    QStringList errors;               // anything else that failed (a deadlock among them)
    QHash<int, int> edits;            // hot trainee -> edits reported as saved
    // Holds only what should still be in the table; the total ever added is its size plus deleted.
    QSet<QString> added;              // added and not deleted since
    int deleted = 0;
    QStringList receipts;             // receipt numbers given
};

// Body of one client's thread: draws actions until the deadline and notes each result in out. A
// DbError is caught within, so one failed action does not end the client.
void clerk(const ConnectionSettings &settings, int id, qint64 deadlineMs, const QElapsedTimer &clock, Outcome &out)
{
    // Created inside the thread because a Qt SQL connection may only be used by the thread that
    // made it. The id in the name keeps the connections distinct within the process.
    Connection c(QStringLiteral("clerk%1").arg(id));
    c.setSettings(settings);
    const QString user = QStringLiteral("clerk%1").arg(id);
    // A fixed seed per client, 1 for id 0 and 7920 for id 1: clients differ from each other, but
    // each draws the same sequence in every run.
    std::mt19937 random(unsigned(id) * 7919u + 1u);
    try {
        c.open();
        changelog::start(c, user, QStringLiteral("PC-%1").arg(id));
    } catch (const DbError &e) {
        // A client that cannot connect does nothing more; the others carry on.
        out.errors << QStringLiteral("connect: ") + e.message();
        return;
    }
    const QString table = QStringLiteral("受训人员信息");
    int serial = 0;
    // A vector because Delete picks by position. It must change together with out.added, which the
    // final check uses.
    std::vector<QString> own; // this clerk's added trainees, still there
    // Looked at only between actions, so the last one runs to its end and may pass the deadline.
    while (clock.elapsed() < deadlineMs) {
        const int roll = int(random() % 100);
        // Shares out of 100: 40 look-ups, 15 adds, 10 deletes, 20 edits, 15 payments. A roll of
        // 60, for example, is a Delete.
        Action action = roll < 40 ? LookUp : roll < 55 ? Add : roll < 65 ? Delete : roll < 85 ? Edit : Pay;
        // Also keeps the modulo by own.size() below from dividing by zero.
        if (action == Delete && own.empty())
            action = Add;
        QElapsedTimer t;
        t.start();
        try {
            switch (action) {
            case LookUp: {
                Query q(&c);
                q.reopen(QStringLiteral("select * from 受训人员信息 where xh = :xh"),
                         {{QStringLiteral("xh"), seededNumber(int(random() % kTrainees))}});
                // Clerks delete only trainees they added themselves, so a seeded one must be found
                // exactly once.
                if (q.recordCount() != 1)
                    out.errors << QStringLiteral("look-up found %1 rows").arg(q.recordCount());
                break;
            }
            case Add: {
                // The client id makes the number unique without the clients agreeing on anything:
                // client 3 adds A3-1, A3-2 and so on. serial rises even if the add fails, so no
                // number is tried twice.
                const QString number = QStringLiteral("A%1-%2").arg(id).arg(++serial);
                Query q(&c);
                q.setUpdateTable(table);
                q.reopen(QStringLiteral("select xh, xm, xb from 受训人员信息 where xh = :xh"), {{QStringLiteral("xh"), number}});
                q.append();
                q.setFieldValue(QStringLiteral("xh"), number);
                q.setFieldValue(QStringLiteral("xm"), QStringLiteral("新学员"));
                q.setFieldValue(QStringLiteral("xb"), QStringLiteral("男"));
                q.post();
                // Noted only after post() has returned; if it throws, the trainee counts as not
                // added.
                own.push_back(number);
                out.added.insert(number);
                break;
            }
            case Delete: {
                const size_t at = random() % own.size();
                const QString number = own.at(at);
                Query q(&c);
                q.setUpdateTable(table);
                q.reopen(QStringLiteral("select xh, xm, xb from 受训人员信息 where xh = :xh"), {{QStringLiteral("xh"), number}});
                q.deleteCurrent();
                // If deleteCurrent() throws, this is skipped and the trainee stays listed as
                // present.
                own.erase(own.begin() + qsizetype(at));
                out.added.remove(number);
                ++out.deleted;
                break;
            }
            case Edit: {
                // The count in bj goes up by one: an edit that overwrote another's would lose one.
                const int hot = int(random() % kHot);
                Query q(&c);
                q.setUpdateTable(table);
                q.reopen(QStringLiteral("select xh, xm, bj from 受训人员信息 where xh = :xh"),
                         {{QStringLiteral("xh"), seededNumber(hot)}});
                // The value the new count is built on. If another clerk saves after this read,
                // post() has to refuse, as seen + 1 would then be stale.
                const int seen = q.asText(QStringLiteral("bj")).toInt();
                q.edit();
                q.setFieldValue(QStringLiteral("bj"), QString::number(seen + 1));
                q.setFieldValue(QStringLiteral("xm"), user);
                try {
                    q.post();
                } catch (const RowConflict &) {
                    ++out.refused[Edit];
                    // Continues the while loop, not the switch, so a refused edit leaves no time
                    // in the latencies and no entry in edits.
                    continue;
                }
                ++out.edits[hot];
                break;
            }
            case Pay: {
                // Picks trainees 50 to 9999. A refusal comes back in the result rather than as an
                // exception, so it has to be tested before the receipt is used.
                const fees::Posted posted = fees::pay(
                    c,
                    {seededNumber(kHot + int(random() % (kTrainees - kHot))), QStringLiteral("100"), QStringLiteral("现金"),
                     QStringLiteral("家长"), QString(), true},
                    user);
                if (posted.refusal) {
                    ++out.refused[Pay];
                    out.errors << QStringLiteral("payment refused: ") + posted.refusal.message();
                    continue;
                }
                out.receipts << posted.receipt;
                break;
            }
            // Never drawn; listed so that the switch names every enumerator.
            case kActions:
                break;
            }
            // Reached only by actions that were not refused and did not throw. The Query has gone
            // out of scope by now, so its clean-up is in the time.
            out.ms[action].push_back(t.nsecsElapsed() / 1e6);
        } catch (const DbError &e) {
            out.errors << QStringLiteral("%1: %2").arg(QString::fromLatin1(kNames[action]), e.message());
        }
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Returns 0 when the checks pass and 1 when one fails; a DbError from the seeding or the checks
// goes up to main.
int run(int clients, int seconds)
{
    jxtest::TestDatabase db(QStringLiteral("postgresql"));
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"),
                       {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("bj")}, kTrainees,
                       [](int row, int col) {
                           switch (col) {
                           case 0: return QVariant(seededNumber(row));
                           case 1: return QVariant(QStringLiteral("学员%1").arg(row));
                           case 2: return QVariant(QStringLiteral("女"));
                           // The edit count starts at zero, so at the end bj must equal the number
                           // of edits reported for that trainee.
                           default: return QVariant(QStringLiteral("0"));
                           }
                       });
    // Sized before any thread starts and never resized, because each thread holds a reference to
    // its element.
    std::vector<Outcome> outcomes(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = qint64(seconds) * 1000;
    // std::thread copies its arguments; the wrappers pass the one clock and this client's Outcome
    // by reference, while the settings are copied.
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(clerk, db.settings(), i, deadline, std::cref(clock), std::ref(outcomes[size_t(i)]));
    // After the joins the outcomes can be read without locking.
    for (std::thread &t : threads)
        t.join();
    // Includes connecting and any action that ran past the deadline, so the rate is taken over the
    // real time.
    const double elapsed = clock.nsecsElapsed() / 1e9;

    // What the clients were told, together.
    std::vector<double> all[kActions];
    int refused[kActions] = {};
    QHash<int, int> edits;
    QSet<QString> added;
    QStringList receipts, errors;
    int deleted = 0;
    for (const Outcome &o : outcomes) {
        for (int a = 0; a < kActions; ++a) {
            all[a].insert(all[a].end(), o.ms[a].begin(), o.ms[a].end());
            refused[a] += o.refused[a];
        }
        for (auto it = o.edits.begin(); it != o.edits.end(); ++it)
            edits[it.key()] += it.value();
        // Numbers carry the client's id, so the sets never overlap and no add is swallowed.
        added.unite(o.added);
        receipts << o.receipts;
        errors << o.errors;
        deleted += o.deleted;
    }
    size_t done = 0;
    for (const auto &v : all)
        done += v.size();
    std::printf("%d clients, %.1f s: %zu actions, %.0f a second\n", clients, elapsed, done, double(done) / elapsed);
    std::printf("%-12s %8s %8s %9s %9s\n", "action", "done", "refused", "p50 ms", "p95 ms");
    for (int a = 0; a < kActions; ++a)
        std::printf("%-12s %8zu %8d %9.1f %9.1f\n", kNames[a], all[a].size(), refused[a], percentile(all[a], 0.5),
                    percentile(all[a], 0.95));

    // What the database holds.
    QStringList violations;
    int lost = 0;
    for (int hot = 0; hot < kHot; ++hot) {
        const int stored = db.scalar(QStringLiteral("select bj from 受训人员信息 where xh = :xh"),
                                     {{QStringLiteral("xh"), seededNumber(hot)}})
                               .toInt();
        // A trainee nobody edited counts as 0. With 9 edits reported and 7 stored, 2 are lost; a
        // surplus counts as well because of abs.
        if (stored != edits.value(hot))
            lost += std::abs(edits.value(hot) - stored);
    }
    if (lost > 0)
        violations << QStringLiteral("%1 edits reported as saved are not in the database").arg(lost);
    QSet<QString> held;
    for (const QStringList &row : db.rows(QStringLiteral("select xh from 受训人员信息 where xh like 'A%'")))
        held.insert(row.value(0));
    // Compares the numbers themselves, so one missing and one extra trainee do not cancel out,
    // though the message shows only the sizes.
    if (held != added)
        violations << QStringLiteral("adds and deletes: %1 trainees held, %2 reported").arg(held.size()).arg(added.size());
    const QSet<QString> distinct(receipts.begin(), receipts.end());
    // A set drops repeats: five receipts holding four different numbers give one duplicate.
    if (distinct.size() != receipts.size())
        violations << QStringLiteral("%1 receipt numbers given twice").arg(receipts.size() - distinct.size());
    const int payments = db.scalar(QStringLiteral("select count(*) from 学员账目 where 类别 = '付款'")).toInt();
    const int numbers = db.scalar(QStringLiteral("select count(distinct 收据号) from 学员账目 where 类别 = '付款'")).toInt();
    const int last = db.scalar(QStringLiteral("select coalesce(max(上一号), 0) from 收据计数")).toInt();
    // All four figures agree only if each payment has its own number and none was skipped. Three
    // payments numbered 1, 2 and 4 give three distinct numbers but a last one of 4, which is a
    // violation.
    if (payments != receipts.size() || numbers != payments || last != payments)
        violations << QStringLiteral("payments: %1 told, %2 held, %3 receipt numbers, the last number %4")
                          .arg(receipts.size())
                          .arg(payments)
                          .arg(numbers)
                          .arg(last);
    int deadlocks = 0;
    // Deadlocks are recognised by that word in the error message, in any case.
    for (const QString &e : std::as_const(errors))
        deadlocks += e.contains(QLatin1String("deadlock"), Qt::CaseInsensitive);
    std::printf("edits refused as changed meanwhile: %d; trainees added %d, deleted %d; receipts %lld\n", refused[Edit],
                int(added.size()) + deleted, deleted, static_cast<long long>(receipts.size()));
    std::printf("errors: %lld (deadlocks %d)\n", static_cast<long long>(errors.size()), deadlocks);
    for (int i = 0; i < std::min<int>(int(errors.size()), 10); ++i)
        std::printf("  %s\n", qPrintable(errors.at(i)));
    std::printf("lost updates %d, duplicate receipt numbers %lld\n", lost,
                static_cast<long long>(receipts.size() - distinct.size()));
    // Only violations decide the exit code; errors are printed above but do not change it.
    if (!violations.isEmpty()) {
        for (const QString &v : std::as_const(violations))
            std::fprintf(stderr, "VIOLATION: %s\n", qPrintable(v));
        return 1;
    }
    std::printf("checks: passed\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Many clerks on one PostgreSQL server at once."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("clients"), QStringLiteral("Clients at once (50)."), QStringLiteral("n"), QStringLiteral("50")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("How long they work (20)."), QStringLiteral("s"), QStringLiteral("20")});
    // Ends the program itself on --help or an unknown option.
    parser.process(app);
    if (qEnvironmentVariableIsEmpty("JX_TEST_PG_HOST")) {
        std::fprintf(stderr, "no PostgreSQL server: set the JX_TEST_PG_* variables as for the tests\n");
        // 2 stands for a run that could not be carried out, as against 1 for a failed check.
        return 2;
    }
    try {
        // Text that is not a number converts to 0 and is raised to 1, as are negative values.
        return run(std::max(1, parser.value(QStringLiteral("clients")).toInt()),
                   std::max(1, parser.value(QStringLiteral("seconds")).toInt()));
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
}
