// Statements with values kept prepared by the connection: run again with other values, after a
// failure, after the session was lost, after a table changed under them; results held apart.
#include "data/datamodule.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/query.h"
#include "support/testdb.h"
#include <QRegularExpression>
#include <QSqlRecord>
#include <QtTest>

using jxtest::TestDatabase;

namespace {

const QString kInsert = QStringLiteral("insert into kv(k, v) values(:k, :v)");
const QString kSelect = QStringLiteral("select k, v from kv where k = :k order by v");

// Every row of a query's result, each value as text (NULL as "<NULL>").
QList<QStringList> rowsOf(QSqlQuery &q)
{
    QList<QStringList> out;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.value(i).isNull() ? QStringLiteral("<NULL>") : q.value(i).toString());
        out << row;
    }
    return out;
}

QList<QStringList> select(Connection &c, const QString &k)
{
    QSqlQuery q = c.run(kSelect, {{QStringLiteral("k"), k}});
    return rowsOf(q);
}

void createKv(TestDatabase &db)
{
    db.exec(QStringLiteral("create table kv (k varchar(10) primary key, v varchar(20))"));
}

// The same statement reused by the rest of a test: how many prepares `action` cost.
template <class Action> quint64 preparesOf(Connection &c, Action &&action)
{
    const quint64 before = c.prepareCount();
    action();
    return c.prepareCount() - before;
}

} // namespace

class TestPrepared : public QObject {
    Q_OBJECT
private slots:
    void init();
    void preparedOnceForEveryValue_data() { jxtest::addBackendRows(true); }
    void preparedOnceForEveryValue();
    void resultsHeldApart_data() { jxtest::addBackendRows(true); }
    void resultsHeldApart();
    void failedRunLeavesItUsable_data() { jxtest::addBackendRows(true); }
    void failedRunLeavesItUsable();
    void lostSessionPreparesAgain_data();
    void lostSessionPreparesAgain();
    void tableChangedUnderIt_data() { jxtest::addBackendRows(true); }
    void tableChangedUnderIt();
    void ownChangeInTransaction();
    void keptStatementsBounded_data() { jxtest::addBackendRows(true); }
    void keptStatementsBounded();
    void statementsWaitForTheCommit_data() { jxtest::addBackendRows(true); }
    void statementsWaitForTheCommit();
    void readAheadTakenUntilAnythingElseIsSent_data() { jxtest::addBackendRows(true); }
    void readAheadTakenUntilAnythingElseIsSent();
};

void TestPrepared::init()
{
    // QPSQL warns so when a kept statement outlives its session and is deallocated on nothing;
    // Qt SQL when a connection is removed while in use.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("free statement|still in use")));
}

// One prepare for many runs, each with its own values: texts with quotes, empty texts (an unset
// text too), NULL, and a placeholder left out, which is NULL and not the value of the run before.
void TestPrepared::preparedOnceForEveryValue()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    Connection &c = *dm->ADOConnection1;
    struct Row {
        const char *k;
        QVariant v;     // absent: the run gives no value for :v
        const char *stored;
        bool absent = false;
    };
    const Row rows[] = {
        {"a", QStringLiteral("it's"), "it's"},
        {"b", QStringLiteral(""), ""},
        {"c", QString(), ""}, // texts are texts: an unset one is written empty
        {"d", QVariant(), "<NULL>"},
        {"e", QStringLiteral("值"), "值"},
        {"f", QVariant(), "<NULL>", true},
    };
    const quint64 statements = c.statementCount();
    const quint64 prepares = preparesOf(c, [&] {
        for (const Row &r : rows) {
            SqlParams params{{QStringLiteral("k"), QString::fromUtf8(r.k)}};
            if (!r.absent)
                params.append({QStringLiteral("v"), r.v});
            QCOMPARE(c.run(kInsert, params).numRowsAffected(), 1);
        }
    });
    QCOMPARE(prepares, quint64(1));
    QCOMPARE(c.statementCount() - statements, quint64(std::size(rows)));
    for (const Row &r : rows)
        QCOMPARE(db.rows(QStringLiteral("select coalesce(v, '<NULL>') from kv where k = :k"),
                         {{QStringLiteral("k"), QString::fromUtf8(r.k)}}),
                 QList<QStringList>{{QString::fromUtf8(r.stored)}});

    // A select reused: each run's rows are its own, a run that finds nothing included.
    QCOMPARE(preparesOf(c, [&] {
                 for (const Row &r : rows)
                     QCOMPARE(select(c, QString::fromUtf8(r.k)),
                              (QList<QStringList>{{QString::fromUtf8(r.k), QString::fromUtf8(r.stored)}}));
                 QCOMPARE(select(c, QStringLiteral("zz")), QList<QStringList>{});
                 QCOMPARE(select(c, QStringLiteral("a")), (QList<QStringList>{{"a", "it's"}}));
             }),
             quint64(1));

    // Query objects (what the windows use) reuse the kept statements too.
    Query q(&c);
    QCOMPARE(preparesOf(c, [&] {
                 for (const char *k : {"a", "b", "zz"}) {
                     q.reopen(kSelect, {{QStringLiteral("k"), QString::fromUtf8(k)}});
                     QCOMPARE(q.recordCount(), qstrcmp(k, "zz") ? 1 : 0);
                 }
                 QCOMPARE(q.rerun(QStringLiteral("update kv set v = :v where k = :k"),
                                  {{QStringLiteral("v"), QStringLiteral("x")}, {QStringLiteral("k"), QStringLiteral("a")}}),
                          1);
                 QCOMPARE(q.rerun(QStringLiteral("update kv set v = :v where k = :k"),
                                  {{QStringLiteral("v"), QStringLiteral("y")}, {QStringLiteral("k"), QStringLiteral("zz")}}),
                          0);
             }),
             quint64(1));
}

// A result read later than the next run of its statement is still its own, for run() and for query
// objects alike; and it keeps no statement busy on the connection.
void TestPrepared::resultsHeldApart()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    Connection &c = *dm->ADOConnection1;
    db.exec(QStringLiteral("insert into kv(k, v) values('a', '1'), ('b', '2')"));
    QSqlQuery first = c.run(kSelect, {{QStringLiteral("k"), QStringLiteral("a")}});
    QSqlQuery second = c.run(kSelect, {{QStringLiteral("k"), QStringLiteral("b")}});
    c.run(kInsert, {{QStringLiteral("k"), QStringLiteral("c")}, {QStringLiteral("v"), QStringLiteral("3")}});
    QCOMPARE(first.size(), 1);
    QCOMPARE(rowsOf(first), (QList<QStringList>{{"a", "1"}}));
    QCOMPARE(rowsOf(second), (QList<QStringList>{{"b", "2"}}));
    QCOMPARE(first.record().fieldName(1), QStringLiteral("v"));

    Query one(&c), other(&c);
    one.reopen(kSelect, {{QStringLiteral("k"), QStringLiteral("a")}});
    other.reopen(kSelect, {{QStringLiteral("k"), QStringLiteral("c")}});
    QCOMPARE(one.asText(QStringLiteral("v")), QStringLiteral("1"));
    QCOMPARE(other.asText(QStringLiteral("v")), QStringLiteral("3"));
}

// A refused run, alone or in a transaction, leaves the kept statement working and the connection
// in no transaction; a statement prepared in a transaction rolled back is kept all the same.
void TestPrepared::failedRunLeavesItUsable()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    Connection &c = *dm->ADOConnection1;
    const auto insert = [&](const QString &k, const QString &v) {
        c.run(kInsert, {{QStringLiteral("k"), k}, {QStringLiteral("v"), v}});
    };
    QVERIFY_THROWS_EXCEPTION(DbError, c.runInTransaction([&] {
        insert(QStringLiteral("a"), QStringLiteral("1"));
        insert(QStringLiteral("a"), QStringLiteral("2")); // the key is taken
    }));
    QCOMPARE(db.count(QStringLiteral("kv")), 0);
    insert(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY_THROWS_EXCEPTION(DbError, insert(QStringLiteral("a"), QStringLiteral("2")));
    QVERIFY(preparesOf(c, [&] { insert(QStringLiteral("b"), QStringLiteral("2")); }) <= 1);
    // Committed at once: no transaction was left open by the failures.
    QCOMPARE(db.rows(QStringLiteral("select k, v from kv order by k")), (QList<QStringList>{{"a", "1"}, {"b", "2"}}));
    QCOMPARE(select(c, QStringLiteral("b")), (QList<QStringList>{{"b", "2"}}));
}

void TestPrepared::lostSessionPreparesAgain_data()
{
    jxtest::addServerBackendRows();
}

// The server ends the idle session: the next run opens a new session (natively before it runs;
// over ODBC, which cannot tell, after it failed) and prepares its statement there, once.
void TestPrepared::lostSessionPreparesAgain()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no PostgreSQL server");
    TestDatabase db(backend);
    createKv(db);
    db.exec(QStringLiteral("insert into kv(k, v) values('a', '1')"));
    Connection &c = *dm->ADOConnection1;
    QCOMPARE(select(c, QStringLiteral("a")), (QList<QStringList>{{"a", "1"}}));
    Query pid(&c);
    pid.reopen(QStringLiteral("select pg_backend_pid()"));
    db.exec(QStringLiteral("select pg_terminate_backend(:p)"), {{QStringLiteral("p"), pid.value(0, 0)}});
    db.waitUntilSessionEnds(pid.value(0, 0));
    if (backend == QLatin1String("odbc"))
        QVERIFY_THROWS_EXCEPTION(DbError, select(c, QStringLiteral("a")));
    QCOMPARE(preparesOf(c, [&] {
                 QCOMPARE(select(c, QStringLiteral("a")), (QList<QStringList>{{"a", "1"}}));
                 QCOMPARE(select(c, QStringLiteral("b")), QList<QStringList>{});
             }),
             quint64(1));
}

// Another client changes the table that kept statements read and write: a new column, another
// type. SQLite and PostgreSQL run them on unharmed; over ODBC the error does not say why a kept
// statement failed, so its first run after the change may fail before it is prepared anew.
void TestPrepared::tableChangedUnderIt()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    db.exec(QStringLiteral("insert into kv(k, v) values('a', '1')"));
    Connection &c = *dm->ADOConnection1;
    const auto columns = [&] {
        return c.run(QStringLiteral("select * from kv where k = :k"), {{QStringLiteral("k"), QStringLiteral("a")}})
            .record()
            .count();
    };
    const auto insert = [&](const QString &k) {
        c.run(kInsert, {{QStringLiteral("k"), k}, {QStringLiteral("v"), QStringLiteral("2.50")}});
    };
    QCOMPARE(columns(), 2);
    insert(QStringLiteral("b"));
    db.exec(QStringLiteral("drop table kv"));
    db.exec(QStringLiteral("create table kv (k varchar(10) primary key, v numeric(5, 2), w varchar(5))"));
    db.exec(QStringLiteral("insert into kv(k, v) values('a', 1)"));
    const bool mayFailOnce = backend == QLatin1String("odbc");
    const auto settles = [&](const std::function<void()> &run) {
        try {
            run();
        } catch (const DbError &e) {
            if (!mayFailOnce)
                throw;
            run();
        }
    };
    int n = 0;
    settles([&] { QCOMPARE(columns(), 3); });
    settles([&] { insert(QStringLiteral("c%1").arg(++n)); });
    QCOMPARE(db.rows(QStringLiteral("select k from kv where v = 2.5")), QList<QStringList>{{QStringLiteral("c%1").arg(n)}});
}

// SQLite: within a transaction the schema is asked once; the connection's own change of a table in
// it is still seen by the statements it runs next, and after the transaction another client's is.
void TestPrepared::ownChangeInTransaction()
{
    TestDatabase db(QStringLiteral("sqlite"));
    createKv(db);
    db.exec(QStringLiteral("insert into kv(k, v) values('a', '1')"));
    Connection &c = *dm->ADOConnection1;
    const auto columns = [&] {
        return c.run(QStringLiteral("select * from kv where k = :k"), {{QStringLiteral("k"), QStringLiteral("a")}}).record().count();
    };
    c.beginTransaction();
    QCOMPARE(columns(), 2);
    QCOMPARE(columns(), 2);
    c.run(QStringLiteral("drop table kv"));
    c.run(QStringLiteral("create table kv (k varchar(10) primary key, v numeric(5, 2), w varchar(5))"));
    c.run(QStringLiteral("insert into kv(k, v) values('a', 1)"));
    QCOMPARE(columns(), 3);
    c.run(QStringLiteral("update kv set w = :w where k = :k"), {{QStringLiteral("w"), QStringLiteral("x")}, {QStringLiteral("k"), QStringLiteral("a")}});
    c.commit();
    QCOMPARE(db.scalar(QStringLiteral("select w from kv where k = 'a'")), QStringLiteral("x"));
    db.exec(QStringLiteral("drop table kv"));
    db.exec(QStringLiteral("create table kv (k varchar(10) primary key, v numeric(5, 2), w varchar(5), z varchar(5))"));
    db.exec(QStringLiteral("insert into kv(k, v) values('a', 1)"));
    c.beginTransaction();
    QCOMPARE(columns(), 4);
    c.rollback();
}

// The least recently run statement makes room for a new one; the others stay prepared.
void TestPrepared::keptStatementsBounded()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    Connection &c = *dm->ADOConnection1;
    const auto statement = [](int i) { return QStringLiteral("select %1 as n, k from kv where k = :k").arg(i); };
    const auto runOne = [&](int i) { c.run(statement(i), {{QStringLiteral("k"), QStringLiteral("a")}}); };
    QCOMPARE(preparesOf(c, [&] {
                 for (int i = 0; i <= Connection::kKeptStatements; ++i)
                     runOne(i);
             }),
             quint64(Connection::kKeptStatements + 1));
    QCOMPARE(preparesOf(c, [&] {
                 for (int i = 1; i <= Connection::kKeptStatements; ++i)
                     runOne(i);
             }),
             quint64(0));
    QCOMPARE(preparesOf(c, [&] { runOne(0); }), quint64(1));
}

// A statement that waits for the commit goes with it (on PostgreSQL through Qt's driver, in the
// commit's round trip); when it fails, nothing of the transaction stays, and when the transaction
// is rolled back it is never sent.
void TestPrepared::statementsWaitForTheCommit()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    Connection &c = *dm->ADOConnection1;
    const bool together = c.sendsTogether();
    const auto insert = [](const char *k) {
        return SqlStatement{kInsert, {{QStringLiteral("k"), QString::fromUtf8(k)}, {QStringLiteral("v"), QStringLiteral("x")}}};
    };
    const auto keys = [&] { return db.rows(QStringLiteral("select k from kv order by k")); };

    const quint64 before = c.roundTripCount();
    int inside = -1;
    c.runInTransaction([&] {
        c.run(kInsert, insert("a").params);
        c.runAtCommit(insert("b"));
        QSqlQuery n = c.run(QStringLiteral("select count(*) from kv"));
        inside = n.next() ? n.value(0).toInt() : -1;
    });
    // Not sent before the commit where it waits: the transaction did not see it.
    QCOMPARE(inside, together ? 1 : 2);
    QCOMPARE(keys(), (QList<QStringList>{{"a"}, {"b"}}));
    if (together) // the insert with the begin; the count; the waiting insert with the commit
        QCOMPARE(c.roundTripCount() - before, quint64(3));

    // The waiting statement fails (a key taken): the insert before it is undone too.
    QVERIFY_THROWS_EXCEPTION(DbError, c.runInTransaction([&] {
        c.run(kInsert, insert("c").params);
        c.runAtCommit(insert("a"));
    }));
    QVERIFY(!c.inTransaction());
    QCOMPARE(keys(), (QList<QStringList>{{"a"}, {"b"}}));

    // A transaction rolled back sends nothing that waited; the connection goes on as before.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.runInTransaction([&] {
        c.runAtCommit(insert("d"));
        throw std::runtime_error("given up");
    }));
    c.runInTransaction([&] { c.runAtCommit(insert("e")); });
    QCOMPARE(keys(), (QList<QStringList>{{"a"}, {"b"}, {"e"}}));

    // Outside a transaction it runs at once.
    c.runAtCommit(insert("f"));
    QCOMPARE(keys().size(), 4);
}

// Reads sent ahead are taken by the statements they answer, with the same values, at no round
// trip, as often as asked; anything else sent on the connection drops them, so that a read after
// a write sees the write.
void TestPrepared::readAheadTakenUntilAnythingElseIsSent()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    createKv(db);
    db.exec(QStringLiteral("insert into kv(k, v) values('a', '1'), ('b', '2')"));
    Connection &c = *dm->ADOConnection1;
    const bool together = c.sendsTogether();
    const SqlStatement count{QStringLiteral("select count(*) from kv"), {}};
    const SqlStatement one{kSelect, {{QStringLiteral("k"), QStringLiteral("a")}}};
    QStringList seen;
    const auto readBoth = [&](const SqlStatement &first) {
        seen.clear();
        c.executeTogether({first, count}, {[&](QSqlQuery &q) {
                                               while (q.next())
                                                   seen << q.value(1).toString();
                                           },
                                           [&](QSqlQuery &q) { seen << (q.next() ? q.value(0).toString() : QString()); }});
    };

    c.readAhead({one, count, one}); // the same statement twice goes once
    quint64 before = c.roundTripCount();
    readBoth(one);
    QCOMPARE(seen, (QStringList{"1", "2"}));
    readBoth(one);
    QCOMPARE(seen, (QStringList{"1", "2"}));
    if (together)
        QCOMPARE(c.roundTripCount(), before);

    // Other values are another statement: sent.
    before = c.roundTripCount();
    readBoth({kSelect, {{QStringLiteral("k"), QStringLiteral("b")}}});
    QCOMPARE(seen, (QStringList{"2", "2"}));
    QCOMPARE(c.roundTripCount() - before, quint64(together ? 1 : 2));

    // A write in between: what was read ahead is dropped, and the read sees the new row.
    c.readAhead({one, count});
    c.run(kInsert, {{QStringLiteral("k"), QStringLiteral("c")}, {QStringLiteral("v"), QStringLiteral("3")}});
    readBoth(one);
    QCOMPARE(seen, (QStringList{"1", "3"}));

    // Dropped by its owner: sent again.
    c.readAhead({one, count});
    c.dropReadAhead();
    before = c.roundTripCount();
    readBoth(one);
    QCOMPARE(c.roundTripCount() - before, quint64(together ? 1 : 2));
}

QTEST_MAIN(TestPrepared)
#include "tst_prepared.moc"
