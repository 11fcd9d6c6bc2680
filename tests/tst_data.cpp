// The data access layer against real databases: queries, table objects, keys, errors, reconnects.
#include "data/datamodule.h"
#include "data/connection.h"
#include "data/dberror.h"
#include "data/query.h"
#include "data/table.h"
#include "support/bulk.h"
#include "support/controls.h"
#include "support/testdb.h"
#include "ui/picklist.h"
#include "ui/readprogress.h"
#include "ui/widgets.h"
#include <QComboBox>
#include <QProgressDialog>
#include <QtTest>

using jxtest::TestDatabase;

class TestData : public QObject {
    Q_OBJECT
private slots:
    void queryParamsAndText_data() { jxtest::addBackendRows(true); }
    void queryParamsAndText();
    void unsendableTextRefused_data();
    void unsendableTextRefused();
    void tableKeyedRows_data() { jxtest::addBackendRows(true); }
    void tableKeyedRows();
    void tableWithoutKey_data() { jxtest::addBackendRows(true); }
    void tableWithoutKey();
    void queryWritesByReportedKey_data() { jxtest::addBackendRows(true); }
    void queryWritesByReportedKey();
    void writesCheckWhatWasRead_data() { jxtest::addBackendRows(true); }
    void writesCheckWhatWasRead();
    void failedPostIsDiscarded_data() { jxtest::addBackendRows(); }
    void failedPostIsDiscarded();
    void filterKeepsMatchingRows();
    void rowsReadOnDemand_data() { jxtest::addBackendRows(); }
    void rowsReadOnDemand();
    void longReadCanBeStopped();
    void longStatementShowsProgressAndStops();
    void pickListsReadOnDemand();
    void deferredCheckComesBeforeTheFirstWrite();
    void lostSessionReopens();
    void refusedSerialisedStartLeavesNoTransaction_data() { jxtest::addBackendRows(true); }
    void refusedSerialisedStartLeavesNoTransaction();
    void refusedLoginHidesPassword_data();
    void refusedLoginHidesPassword();
};

void TestData::queryParamsAndText()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    Query q(dm->ADOConnection1);
    q.setSql(QStringLiteral("insert into 教练(名称,电话,性别) values(:nm,:tel,:xb)"));
    q.setParam(QStringLiteral("nm"), QStringLiteral("张三 "));
    q.setParam(QStringLiteral("tel"), QStringLiteral("13800'; drop table 教练; --"));
    q.setParam(QStringLiteral("xb"), QStringLiteral("男"));
    QCOMPARE(q.execSql(), 1);
    q.setParam(QStringLiteral("nm"), QStringLiteral("李四"));
    q.execSql();

    q.close();
    q.clearSql();
    q.setSql(QStringLiteral("select * from 教练 where 名称 = :nm"));
    q.setParam(QStringLiteral("nm"), QStringLiteral("张三 "));
    q.open();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(q.fieldNames(), (QStringList{QStringLiteral("名称"), QStringLiteral("电话"), QStringLiteral("性别")}));
    QCOMPARE(q.asText(0), QStringLiteral("张三 "));
    QCOMPARE(q.asText(QStringLiteral("电话")), QStringLiteral("13800'; drop table 教练; --"));
    q.close();
    QCOMPARE(db.count(QStringLiteral("教练")), 2);

    // A statement whose parameter was never given is refused before it reaches the database.
    q.clearSql();
    q.setSql(QStringLiteral("select * from 教练 where 名称 = :missing"));
    QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    // The database's own message reaches the caller.
    q.clearSql();
    q.setSql(QStringLiteral("select * from no_such_table"));
    try {
        q.open();
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains(QStringLiteral("no_such_table"), Qt::CaseInsensitive));
    }
    // Still usable after the error.
    q.clearSql();
    q.setSql(QStringLiteral("select count(*) from 教练"));
    q.open();
    QCOMPARE(q.asText(0), QStringLiteral("2"));
}

void TestData::unsendableTextRefused_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    for (const QString &b : jxtest::backends(true)) {
        QTest::newRow(qPrintable(b + QStringLiteral(" NUL")))
            << b << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("U+0000");
        QTest::newRow(qPrintable(b + QStringLiteral(" lone surrogate")))
            << b << QStringLiteral("a") + QChar(0xDC00) << QStringLiteral("U+DC00");
    }
}

// Over ODBC a NUL cut the text and the insert succeeded; PostgreSQL refused it with a syntax error;
// a lone surrogate became '?'. Now no backend is sent such a text, in a write or in a search.
void TestData::unsendableTextRefused()
{
    QFETCH(QString, backend);
    QFETCH(QString, text);
    QFETCH(QString, code);
    TestDatabase db(backend);
    Query q(dm->ADOConnection1);
    for (const QString &sql : {QStringLiteral("insert into 教练(名称,电话,性别) values(:v,'1','男')"),
                               QStringLiteral("select * from 教练 where 名称 = :v")}) {
        q.close();
        q.clearSql();
        q.setSql(sql);
        q.setParam(QStringLiteral("v"), text);
        try {
            sql.startsWith(QLatin1String("insert")) ? void(q.execSql()) : q.open();
            QFAIL(qPrintable(sql + QStringLiteral(": no error")));
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(code), qPrintable(e.message()));
        }
    }
    QCOMPARE(db.count(QStringLiteral("教练")), 0);
    // The connection goes on, and a tab or a surrogate pair travels intact.
    const QString sound = QStringLiteral("a\tb") + QString::fromUtf8("😀");
    q.close();
    q.clearSql();
    q.setSql(QStringLiteral("insert into 教练(名称,电话,性别) values(:v,'1','男')"));
    q.setParam(QStringLiteral("v"), sound);
    q.execSql();
    QCOMPARE(db.scalar(QStringLiteral("select 名称 from 教练")), sound);
}

void TestData::tableKeyedRows()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    for (int i = 0; i < 2; ++i) // two identical rows
        db.exec(QStringLiteral("insert into 教练(名称,电话,性别) values('王五','1','男')"));
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("教练"));
    t.open();
    QCOMPARE(t.recordCount(), 2);
    QVERIFY(!t.fieldNames().contains(kHiddenKeyColumn));
    QCOMPARE(t.currentRow(), 0);

    // Editing one of two identical rows changes that row only.
    t.setCurrentRow(1);
    t.edit();
    t.setFieldValue(QStringLiteral("电话"), QStringLiteral("2"));
    t.post();
    QCOMPARE(t.text(1, t.fieldIndex(QStringLiteral("电话"))), QStringLiteral("2"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 教练 where 电话 = '1'")), QStringLiteral("1"));

    // Appending posts the row and makes it current and last.
    t.append();
    t.setFieldValue(QStringLiteral("名称"), QStringLiteral("赵六"));
    t.setFieldValue(QStringLiteral("电话"), QStringLiteral("3"));
    t.setFieldValue(QStringLiteral("性别"), QString());
    t.post();
    QCOMPARE(t.recordCount(), 3);
    QCOMPARE(t.currentRow(), 2);
    QCOMPARE(t.asText(QStringLiteral("名称")), QStringLiteral("赵六"));
    QVERIFY(!t.rawValue(2, kHiddenKeyColumn).isNull());

    // Deleting removes exactly the current row.
    t.setCurrentRow(0);
    t.deleteCurrent();
    QCOMPARE(t.recordCount(), 2);
    QCOMPARE(db.count(QStringLiteral("教练")), 2);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 教练 where 电话 = '1'")), QStringLiteral("0"));

    // Defaults and identities come back from the database.
    Table grades(dm->ADOConnection1);
    grades.setTableName(QStringLiteral("成绩"));
    grades.open();
    grades.append();
    grades.setFieldValue(QStringLiteral("名称"), QStringLiteral("一号楼"));
    grades.post();
    QVERIFY(!grades.asText(QStringLiteral("id")).isEmpty());
    Table house(dm->ADOConnection1);
    house.setTableName(QStringLiteral("内务信息表"));
    house.open();
    house.append();
    house.setFieldValue(QStringLiteral("学号"), QStringLiteral("001"));
    house.post();
    QVERIFY(house.asText(QStringLiteral("评定时间")).startsWith(QString::number(QDate::currentDate().year())));

    // An empty table refuses a delete with an error, and nothing changes.
    Table empty(dm->ADOConnection1);
    empty.setTableName(QStringLiteral("tab2"));
    empty.open();
    QVERIFY_THROWS_EXCEPTION(DbError, empty.deleteCurrent());
}

void TestData::tableWithoutKey()
{
    QFETCH(QString, backend);
    TestDatabase db(backend, false);
    db.exec(QStringLiteral("create table nokey (a varchar(10), b varchar(10))"));
    db.exec(QStringLiteral("insert into nokey values ('x', '1')"));
    db.exec(QStringLiteral("insert into nokey values ('x', '1')"));
    db.exec(QStringLiteral("insert into nokey values ('y', null)"));
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("nokey"));
    t.open();
    QCOMPARE(t.recordCount(), 3);

    // A distinct row (with a NULL) is found by its values and changed alone.
    t.setCurrentRow(2);
    t.edit();
    t.setFieldValue(QStringLiteral("b"), QStringLiteral("2"));
    t.post();
    QCOMPARE(db.rows(QStringLiteral("select a, b from nokey where a = 'y'")),
             (QList<QStringList>{{QStringLiteral("y"), QStringLiteral("2")}}));

    // Two identical rows cannot be told apart, so either is the one meant: exactly one is deleted,
    // then the other changed.
    t.setCurrentRow(1);
    t.deleteCurrent();
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from nokey where b = '1'")), QStringLiteral("1"));
    QCOMPARE(t.recordCount(), 2);
    t.setCurrentRow(0);
    t.edit();
    t.setFieldValue(QStringLiteral("b"), QStringLiteral("9"));
    t.post();
    QCOMPARE(db.rows(QStringLiteral("select a, b from nokey order by a")),
             (QList<QStringList>{{QStringLiteral("x"), QStringLiteral("9")}, {QStringLiteral("y"), QStringLiteral("2")}}));

    // A row changed behind the table's back matches nothing any more: refused, and nothing written.
    db.exec(QStringLiteral("update nokey set b = '3' where a = 'y'"));
    t.setCurrentRow(1);
    t.edit();
    t.setFieldValue(QStringLiteral("b"), QStringLiteral("4"));
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                t.post();
            else
                t.deleteCurrent();
            QFAIL("written over another client's change");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("它可能已被其他用户修改或删除")), qPrintable(e.message()));
        }
    }
    QCOMPARE(t.state(), Table::State::Browse);
    QCOMPARE(db.rows(QStringLiteral("select a, b from nokey order by a")),
             (QList<QStringList>{{QStringLiteral("x"), QStringLiteral("9")}, {QStringLiteral("y"), QStringLiteral("3")}}));
}

void TestData::queryWritesByReportedKey()
{
    QFETCH(QString, backend);
    TestDatabase db(backend, false);
    db.exec(QStringLiteral("create table keyed (code varchar(10) primary key, v varchar(10))"));
    db.exec(QStringLiteral("insert into keyed values ('a', 'same')"));
    db.exec(QStringLiteral("insert into keyed values ('b', 'same')"));
    db.exec(QStringLiteral("insert into keyed values ('c', 'other')"));
    Query q(dm->ADOConnection1);
    q.reopen(QStringLiteral("select * from keyed where v = :v"), {{QStringLiteral("v"), QStringLiteral("same")}});
    QVERIFY_THROWS_EXCEPTION(DbError, q.edit()); // no update table yet
    q.setUpdateTable(QStringLiteral("keyed"));

    // A row changed meanwhile is not written over: the edit is refused and the row read again.
    QStringList codes = q.columnTexts(0);
    QCOMPARE(jxtest::sorted(codes), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    db.exec(QStringLiteral("update keyed set v = 'changed' where code = 'b'"));
    q.setCurrentRow(int(codes.indexOf(QStringLiteral("b"))));
    q.edit();
    q.setFieldValue(QStringLiteral("code"), QStringLiteral("z"));
    try {
        q.post();
        QFAIL("written over another client's change");
    } catch (const RowConflict &e) {
        QCOMPARE(e.kind(), RowConflict::Kind::Changed);
    }
    QCOMPARE(q.columnTexts(0), codes);
    QCOMPARE(q.asText(QStringLiteral("v")), QStringLiteral("changed"));
    QCOMPARE(db.scalar(QStringLiteral("select v from keyed where code = 'b'")), QStringLiteral("changed"));

    // Tried again on the row as it now is, it is written; the key itself may change, and the row is
    // read back under its new key.
    q.edit();
    q.setFieldValue(QStringLiteral("code"), QStringLiteral("z"));
    q.post();
    codes.replace(codes.indexOf(QStringLiteral("b")), QStringLiteral("z"));
    QCOMPARE(q.columnTexts(0), codes);
    QCOMPARE(q.asText(QStringLiteral("v")), QStringLiteral("changed"));
    QCOMPARE(db.rows(QStringLiteral("select code, v from keyed order by code")),
             (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("same")},
                                 {QStringLiteral("c"), QStringLiteral("other")},
                                 {QStringLiteral("z"), QStringLiteral("changed")}}));

    // Appended rows go to the update table; a delete takes the current row only.
    q.append();
    q.setFieldValue(QStringLiteral("code"), QStringLiteral("n"));
    q.post();
    QCOMPARE(q.recordCount(), 3);
    q.deleteCurrent();
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(db.rows(QStringLiteral("select code from keyed order by code")),
             (QList<QStringList>{{QStringLiteral("a")}, {QStringLiteral("c")}, {QStringLiteral("z")}}));

    // A row gone from the database meanwhile: the delete is refused as a conflict, and the row
    // leaves the result of a query and of a table object alike.
    db.exec(QStringLiteral("delete from keyed where code = 'z'"));
    q.setCurrentRow(int(q.columnTexts(0).indexOf(QStringLiteral("z"))));
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("keyed"));
    t.open();
    db.exec(QStringLiteral("delete from keyed where code = 'c'"));
    t.setCurrentRow(int(t.columnTexts(0).indexOf(QStringLiteral("c"))));
    for (Query *set : {&q, static_cast<Query *>(&t)}) {
        const int rows = set->recordCount();
        try {
            set->deleteCurrent();
            QFAIL("a gone row deleted without a word");
        } catch (const RowConflict &e) {
            QCOMPARE(e.kind(), RowConflict::Kind::Deleted);
        }
        QCOMPARE(set->recordCount(), rows - 1);
    }
    QCOMPARE(q.columnTexts(0), QStringList{QStringLiteral("a")});
    QCOMPARE(db.rows(QStringLiteral("select code from keyed")), QList<QStringList>{{QStringLiteral("a")}});
}

// Saves and deletes write only while the row holds exactly what was read, one statement each. A
// column per kind of value: an untouched row is written (no false alarm from how a driver delivers
// the value), and a change by another client that a user could see is caught, however small.
void TestData::writesCheckWhatWasRead()
{
    QFETCH(QString, backend);
    TestDatabase db(backend, false);
    struct Kind {
        const char *type, *read, *changed;
    };
    // Kinds of value on both backends, then on each.
    QList<Kind> kinds{
        {"varchar(10)", "'ab'", "'ab '"},
        {"varchar(10)", "null", "''"},
        {"varchar(10)", "''", "null"},
        {"varchar(10)", "'ab'", "'AB'"},
    };
    if (backend == QLatin1String("sqlite")) {
        kinds += QList<Kind>{
            {"varchar(10) collate nocase", "'ab'", "'AB'"}, // the column's own collation is no test
            {"varchar(10) collate rtrim", "'ab'", "'ab '"},
            {"real", "0.1", "0.10000000000000002"},
            {"integer", "'abc'", "'abd'"},                    // a text in a number column
            {"blob", "x'00'", "x'0000'"},
            {"text", "'2024-01-01 10:00:00'", "'2024-01-01 10:00:00.000'"},
        };
    } else {
        kinds += QList<Kind>{
            {"numeric", "1.5", "1.50"},
            {"double precision", "0.1", "0.10000000000000002"},
            {"real", "0.1", "0.2"},
            {"char(5)", "'ab'", "'abc'"},
            {"timestamp(6)", "'2024-01-01 10:00:00.123999'", "'2024-01-01 10:00:00.124999'"},
            {"timestamp(0)", "'2024-01-01 10:00:00'", "'2024-01-01 10:00:01'"},
            {"timestamptz", "'2024-01-01 10:00:00.5+08'", "'2024-01-01 10:00:00.5+09'"},
            {"time(6)", "'10:00:00.999999'", "'10:00:01.999999'"},
            {"date", "'2024-02-29'", "'2024-03-01'"},
            {"boolean", "true", "false"},
            {"bytea", "'\\x00'", "'\\x0000'"},
        };
    }
    QStringList defs{QStringLiteral("jx_rowid integer primary key"), QStringLiteral("mine varchar(10)")};
    QStringList values{QStringLiteral("1"), QStringLiteral("'x'")};
    for (int i = 0; i < kinds.size(); ++i) {
        defs << QStringLiteral("c%1 %2").arg(i).arg(QString::fromUtf8(kinds.at(i).type));
        values << QString::fromUtf8(kinds.at(i).read);
    }
    db.exec(QStringLiteral("create table kinds (%1)").arg(defs.join(QStringLiteral(", "))));
    db.exec(QStringLiteral("insert into kinds values (%1)").arg(values.join(QStringLiteral(", "))));
    Connection *c = dm->ADOConnection1;
    if (backend != QLatin1String("sqlite")) // the server's time zone is not this computer's
        c->run(QStringLiteral("set time zone 'Asia/Kathmandu'"));
    Table t(c);
    t.setTableName(QStringLiteral("kinds"));
    t.open();
    const auto save = [&](const QString &mine) {
        t.edit();
        t.setFieldValue(QStringLiteral("mine"), mine);
        t.post();
    };
    const quint64 before = c->statementCount();
    try {
        save(QStringLiteral("y"));
    } catch (const RowConflict &) {
        QFAIL("an untouched row taken for changed");
    }
    QCOMPARE(c->statementCount() - before, quint64(1));
    QCOMPARE(db.scalar(QStringLiteral("select mine from kinds")), QStringLiteral("y"));

    for (int i = 0; i < kinds.size(); ++i) {
        const QString column = QStringLiteral("c%1").arg(i);
        const QString what = column + QLatin1Char(' ') + QString::fromUtf8(kinds.at(i).type);
        db.exec(QStringLiteral("update kinds set %1 = %2").arg(column, QString::fromUtf8(kinds.at(i).changed)));
        const QString theirs = db.scalar(QStringLiteral("select %1 from kinds").arg(column));
        try {
            save(QStringLiteral("lost"));
            QFAIL(qPrintable(what + QStringLiteral(": another client's change written over")));
        } catch (const RowConflict &e) {
            QCOMPARE(e.kind(), RowConflict::Kind::Changed);
        }
        QCOMPARE(db.scalar(QStringLiteral("select mine from kinds")), QStringLiteral("y"));
        // The row as it now is, taken in the conflict, is saved; the other client's value stays.
        const quint64 again = c->statementCount();
        save(QStringLiteral("y"));
        QVERIFY2(c->statementCount() - again == 1, qPrintable(what));
        QCOMPARE(db.scalar(QStringLiteral("select %1 from kinds").arg(column)), theirs);
    }
    const quint64 deleting = c->statementCount();
    t.deleteCurrent();
    QCOMPARE(c->statementCount() - deleting, quint64(1));
    QCOMPARE(db.count(QStringLiteral("kinds")), 0);
}

void TestData::failedPostIsDiscarded()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into admin(admin, pass) values('a', 'x')"));
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("admin"));
    t.open();
    t.append();
    t.setFieldValue(QStringLiteral("admin"), QStringLiteral("a"));
    t.setFieldValue(QStringLiteral("pass"), QStringLiteral("y"));
    QVERIFY_THROWS_EXCEPTION(DbError, t.post());
    QCOMPARE(t.state(), Table::State::Browse);
    QCOMPARE(t.recordCount(), 1);
    // The connection works on after the refusal (no aborted transaction left behind).
    t.append();
    t.setFieldValue(QStringLiteral("admin"), QStringLiteral("b"));
    t.setFieldValue(QStringLiteral("pass"), QStringLiteral("y"));
    t.post();
    QCOMPARE(db.count(QStringLiteral("admin")), 2);
}

void TestData::filterKeepsMatchingRows()
{
    TestDatabase db(QStringLiteral("sqlite"));
    db.exec(QStringLiteral("insert into 违章情况表 values ('001', 'a')"));
    db.exec(QStringLiteral("insert into 违章情况表 values ('001 ', 'b')"));
    db.exec(QStringLiteral("insert into 违章情况表 values ('002', 'c')"));
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("违章情况表"));
    t.open();
    t.setFilterEquals(QStringLiteral("学号"), QStringLiteral("001"));
    t.setFiltered(true);
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.asText(QStringLiteral("违章")), QStringLiteral("a"));
    t.setFilterEquals(QStringLiteral("学号"), QStringLiteral("001 "));
    QCOMPARE(t.asText(QStringLiteral("违章")), QStringLiteral("b"));
    t.setFilterEquals(QString(QStringLiteral("学号")), QString());
    QCOMPARE(t.recordCount(), 0);
    t.setFiltered(false);
    QCOMPARE(t.recordCount(), 3);
}

namespace {
QString coachName(int i) { return QStringLiteral("教练%1").arg(i, 4, 10, QLatin1Char('0')); }

void addCoaches(TestDatabase &db, int count)
{
    jxtest::insertRows(db.check(), QStringLiteral("教练"), {QStringLiteral("名称"), QStringLiteral("电话")}, count,
                       [](int row, int col) { return col == 0 ? QVariant(coachName(row)) : QVariant(row); });
}
} // namespace

// A large result shows its size at once and reads its rows as they are asked for (on the embedded
// database; a server's result is read whole); what it holds is the same either way.
void TestData::rowsReadOnDemand()
{
    QFETCH(QString, backend);
    TestDatabase db(backend);
    const int n = 1000;
    addCoaches(db, n);
    Connection *c = dm->ADOConnection1;
    Table t(c);
    t.setTableName(QStringLiteral("教练"));
    const quint64 before = c->statementCount();
    t.open();
    const int name = t.fieldIndex(QStringLiteral("名称"));
    QCOMPARE(t.recordCount(), n);
    const bool paged = backend == QLatin1String("sqlite");
    if (paged) {
        QCOMPARE(t.rowsRead(), int(DataSet::kPageRows));
        QCOMPARE(c->statementCount() - before, quint64(2)); // the first page and the count
        QVERIFY(!t.isComplete());
    }

    // The last row is reachable, and reading it moves no current row.
    t.setCurrentRow(500);
    QCOMPARE(t.text(n - 1, name), coachName(n - 1));
    QCOMPARE(t.currentRow(), 500);
    QCOMPARE(t.asText(QStringLiteral("名称")), coachName(500));
    if (paged)
        QVERIFY(t.rowsRead() < n);

    // A delete and an append keep the count and the places of the other rows right, read or not.
    t.setCurrentRow(300);
    t.deleteCurrent();
    QCOMPARE(t.recordCount(), n - 1);
    QCOMPARE(t.text(300, name), coachName(301));
    QCOMPARE(t.text(299, name), coachName(299));
    QCOMPARE(t.text(n - 2, name), coachName(n - 1));
    t.append();
    t.setFieldValue(QStringLiteral("名称"), QStringLiteral("新教练"));
    t.post();
    QCOMPARE(t.recordCount(), n);
    QCOMPARE(t.currentRow(), n - 1);
    QCOMPARE(t.asText(QStringLiteral("名称")), QStringLiteral("新教练"));
    QCOMPARE(db.count(QStringLiteral("教练")), n);

    // Walking the whole result in order reads each row once, in few statements.
    Table walk(c);
    walk.setTableName(QStringLiteral("教练"));
    walk.open();
    const quint64 walkStart = c->statementCount();
    QStringList names;
    for (walk.first(); !walk.eof(); walk.next())
        names << walk.asText(QStringLiteral("名称"));
    QCOMPARE(names.size(), n);
    QCOMPARE(names.at(0), coachName(0));
    QCOMPARE(names.at(n - 2), coachName(n - 1));
    QCOMPARE(names.last(), QStringLiteral("新教练"));
    QVERIFY(c->statementCount() - walkStart <= 5);
    QVERIFY(walk.isComplete());

    // The same statement read whole gives the same rows.
    Query whole(c);
    whole.setPaging(false);
    whole.reopen(QStringLiteral("select * from 教练"));
    QCOMPARE(whole.columnTexts(name), names);
}

void TestData::longReadCanBeStopped()
{
    TestDatabase db(QStringLiteral("sqlite"));
    const int n = DataSet::kPageRows * DataSet::kMaxRunPages * 2 + 10;
    addCoaches(db, n);
    Table t(dm->ADOConnection1);
    t.setTableName(QStringLiteral("教练"));
    t.open();
    QList<qint64> seen;
    DataSet::setReadProgress([&](qint64 done, qint64 total) {
        seen << done;
        return !(done > 0 && done < total); // stops after the first step
    });
    QVERIFY_THROWS_EXCEPTION(ReadCancelled, t.fetchAll());
    DataSet::setReadProgress({});
    QVERIFY(!t.isComplete());
    QCOMPARE(seen.last(), qint64(n)); // the end is reported when stopped too
    QCOMPARE(t.recordCount(), n);
    QCOMPARE(t.text(n - 1, t.fieldIndex(QStringLiteral("名称"))), coachName(n - 1));
    t.fetchAll();
    QVERIFY(t.isComplete());
}

// A statement that runs for more than a second on the embedded database shows a progress dialog
// whose cancel button stops it; the connection goes on working.
void TestData::longStatementShowsProgressAndStops()
{
    TestDatabase db(QStringLiteral("sqlite"));
    ui::installReadProgress();
    const QString slow = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                        "where x < :n) select count(*) from c");
    bool shown = false;
    QTimer::singleShot(1300, [&] {
        const auto dialogs = QApplication::topLevelWidgets();
        for (QWidget *w : dialogs) {
            if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->objectName() == QLatin1String("statementProgress")
                                                             && d->isVisible()) {
                shown = true;
                d->cancel();
            }
        }
    });
    Query q(dm->ADOConnection1);
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(ReadCancelled, q.reopen(slow, {{QStringLiteral("n"), 1000000000}}));
    QVERIFY(shown);
    QVERIFY(t.elapsed() < 10000);
    q.reopen(slow, {{QStringLiteral("n"), 10}});
    QCOMPARE(q.asText(0), QStringLiteral("10"));
    Connection::setLongStatementHandler({});
    DataSet::setReadProgress({});
}

// A pick list of a long result reads what its popup shows; looking up a typed text that is not in
// the list (as a combo box does when its box loses focus) reads no rows for it.
void TestData::pickListsReadOnDemand()
{
    TestDatabase db(QStringLiteral("sqlite"));
    const int n = 1000;
    addCoaches(db, n);
    QWidget window;
    QComboBox *combo = ui::newCombo(&window, QStringLiteral("combo"), true);
    Query borrowed(dm->ADOConnection1);
    ui::fillPickList(combo, borrowed, QStringLiteral("select 名称 from 教练"), {}, 0, {QStringLiteral("请选择")});
    auto *model = qobject_cast<ui::PickListModel *>(combo->model());
    QVERIFY(model);
    QVERIFY(!borrowed.isOpen());
    QCOMPARE(combo->count(), n + 1);
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->itemText(0), QStringLiteral("请选择"));
    QCOMPARE(combo->itemText(n), coachName(n - 1));
    const int read = model->result()->rowsRead();
    QVERIFY(read < n);
    QCOMPARE(combo->findText(QStringLiteral("没有这个教练")), -1);
    QCOMPARE(model->result()->rowsRead(), read);
    QCOMPARE(combo->findText(coachName(500)), 501);
    QCOMPARE(combo->findText(QStringLiteral("请选择")), 0);

    // A short result is read whole into a plain list, as before.
    ui::fillPickList(combo, borrowed, QStringLiteral("select 名称 from 教练 where 名称 < :last"),
                     {{QStringLiteral("last"), coachName(3)}});
    QVERIFY(!qobject_cast<ui::PickListModel *>(combo->model()));
    QCOMPARE(jxtest::items(combo), (QStringList{coachName(0), coachName(1), coachName(2)}));
}

// The embedded database's check of its file, put off at start-up: reads go first, and whatever
// statement may write runs it before it writes.
void TestData::deferredCheckComesBeforeTheFirstWrite()
{
    TestDatabase db(QStringLiteral("sqlite"));
    Connection *c = dm->ADOConnection1;
    const auto pendingAfter = [&](const std::function<void()> &run) {
        c->deferIntegrityCheck();
        run();
        return c->integrityCheckPending();
    };
    Query q(c);
    QVERIFY(pendingAfter([&] {
        q.setSql(QStringLiteral("select count(*) from 教练"));
        q.open();
    }));
    QVERIFY(!pendingAfter([&] { c->run(QStringLiteral("insert into 部门(名称) values('甲')")); }));
    QVERIFY(!pendingAfter([&] {
        c->run(QStringLiteral("with t(n) as (select '乙') insert into 部门(名称) select n from t"));
    }));
    QVERIFY(!pendingAfter([&] {
        c->beginTransaction();
        c->rollback();
    }));
    QCOMPARE(db.rows(QStringLiteral("select count(*) from 部门 where 名称 in ('甲', '乙')")).first().first(),
             QStringLiteral("2"));
}

void TestData::lostSessionReopens()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server");
    TestDatabase db(QStringLiteral("postgresql"));
    Query q(dm->ADOConnection1);
    q.setSql(QStringLiteral("select pg_backend_pid()"));
    q.open();
    const QString pid = q.asText(0);
    db.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid.toInt()));
    db.waitUntilSessionEnds(pid.toInt());
    q.clearSql();
    q.setSql(QStringLiteral("select count(*) from admin"));
    // A session that the server ended while it was idle is opened again before the next statement,
    // unseen (a statement under way when a session is lost fails, and the next one opens it again:
    // tst_servernet).
    q.open();
    QCOMPARE(q.asText(0), QStringLiteral("0"));
}

// Starting a serialised transaction on a table that is not there fails (on PostgreSQL through Qt's
// driver at the work's first statement, which goes with the lock), says why, writes nothing and
// leaves no transaction open: the next statements commit at once.
void TestData::refusedSerialisedStartLeavesNoTransaction()
{
    QFETCH(QString, backend);
    if (backend == QLatin1String("sqlite"))
        QSKIP("SQLite locks the whole file, whatever the table");
    TestDatabase db(backend);
    Connection &c = *dm->ADOConnection1;
    const QString insert = QStringLiteral("insert into 部门(名称) values(:mc)");
    bool worked = false;
    try {
        c.runSerialised(QStringLiteral("no_such_table"), [&] {
            c.run(insert, {{QStringLiteral("mc"), QStringLiteral("丙")}});
            worked = true;
        });
        QFAIL("a lock on a missing table taken");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("no_such_table")), qPrintable(e.message()));
    }
    QVERIFY(!worked);
    QVERIFY(!c.inTransaction());
    QCOMPARE(db.count(QStringLiteral("部门")), 0);
    c.run(insert, {{QStringLiteral("mc"), QStringLiteral("甲")}});
    QCOMPARE(db.count(QStringLiteral("部门")), 1);
    c.runSerialised(QStringLiteral("部门"), [&] { c.run(insert, {{QStringLiteral("mc"), QStringLiteral("乙")}}); });
    QCOMPARE(db.count(QStringLiteral("部门")), 2);
}

void TestData::refusedLoginHidesPassword_data()
{
    jxtest::addServerBackendRows();
}

void TestData::refusedLoginHidesPassword()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no PostgreSQL server");
    ConnectionSettings s = TestDatabase::pgAdminSettings();
    if (backend == QLatin1String("odbc")) {
        s.backend = Backend::Odbc;
        s.odbcDriver = qEnvironmentVariable("JX_TEST_ODBC_DRIVER");
    }
    s.password = QStringLiteral("wrong;DATABASE=template1}secret");
    Connection c(QStringLiteral("refused"));
    c.setSettings(s);
    try {
        c.open();
        QFAIL("a wrong password connected");
    } catch (const DbError &e) {
        QVERIFY(!e.message().isEmpty());
        QVERIFY2(!e.message().contains(QStringLiteral("secret")), qPrintable(e.message()));
    }
    QVERIFY(!c.isOpen());
}

QTEST_MAIN(TestData)
#include "tst_data.moc"
