// Lists on a database server read a page at a time in the order of the hidden row key: the last
// row reachable, adds and deletes in place with the current record and the count right, sort and
// find over every row, a window opening on a long list, and the statements each action costs. The
// trainee window's list, keyed by the trainee's number, goes in the number's order, in both faces.
#include "data/connection.h"
#include "data/connectionuse.h"
#include "data/schema.h"
#include "data/datamodule.h"
#include "data/query.h"
#include "forms/registers/Unit3.h"
#include "forms/registers/UnitBJ.h"
#include "forms/registers/pingding.h"
#include "support/bulk.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using jxtest::TestDatabase;

namespace {

QString coachName(int i) { return QStringLiteral("教练%1").arg(i, 4, 10, QLatin1Char('0')); }

void addCoaches(TestDatabase &db, int n)
{
    jxtest::insertRows(db.check(), QStringLiteral("教练"), {QStringLiteral("名称"), QStringLiteral("电话")}, n,
                       [](int row, int col) { return col == 0 ? QVariant(coachName(row)) : QVariant(QString::number(row)); });
}

// The round trips `action` costs on the default connection.
template <class Action> quint64 statementsOf(Action &&action)
{
    const quint64 before = conn::roundTripCount(*dm->ADOConnection1);
    action();
    return conn::roundTripCount(*dm->ADOConnection1) - before;
}

void openCoaches(Query &q)
{
    q.setSql(QStringLiteral("select * from 教练"));
    q.setUpdateTable(QStringLiteral("教练"));
    q.open();
}

// [ui] school = 1 in the SysConfig.ini beside the test program while alive (this test runs from a
// folder of its own).
class SchoolEdition {
public:
    explicit SchoolEdition(bool on) : path_(QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini"))
    {
        QFile::remove(path_);
        if (!on)
            return;
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path_));
        file.write("[ui]\nschool = 1\n");
    }
    ~SchoolEdition() { QFile::remove(path_); }

private:
    QString path_;
};

// Trainees numbered 100000, 100002, ... (even numbers of one length, which every collation orders
// as numbers), written in another order than the numbers'.
QString traineeNumber(int i) { return QString::number(100000 + 2 * i); }

void addTrainees(TestDatabase &db, int n)
{
    db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('d', 'c', '京A1', 't')"));
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '100')"));
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"),
                       {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("xb"), QStringLiteral("yx"),
                        QStringLiteral("zy")},
                       n, [n](int row, int col) {
                           const int i = (row * 7) % n; // n is no multiple of 7
                           switch (col) {
                           case 0: return QVariant(traineeNumber(i));
                           case 1: return QVariant(QStringLiteral("学员%1").arg(i));
                           case 2: return QVariant(QStringLiteral("男"));
                           case 3: return QVariant(QStringLiteral("京A1"));
                           default: return QVariant(QStringLiteral("C1"));
                           }
                       });
}

} // namespace

class TestServerPaging : public QObject {
    Q_OBJECT
private slots:
    void lastRowReachable_data() { jxtest::addServerBackendRows(); }
    void lastRowReachable();
    void addAndDeleteInPlace_data() { jxtest::addServerBackendRows(); }
    void addAndDeleteInPlace();
    void addBeforeTheLastPageIsRead_data() { jxtest::addServerBackendRows(); }
    void addBeforeTheLastPageIsRead();
    void sortAndFindSeeEveryRow_data() { jxtest::addServerBackendRows(); }
    void sortAndFindSeeEveryRow();
    void otherListsReadWhole_data() { jxtest::addServerBackendRows(); }
    void otherListsReadWhole();
    void windowOpensOnALongList_data() { jxtest::addServerBackendRows(); }
    void windowOpensOnALongList();
    void traineeWindowInNumberOrder_data();
    void traineeWindowInNumberOrder();
    void traineeAddAndDeleteRoundTrips();
    void registerAddAndDeleteRoundTrips();
    void countKeptAsRowsComeAndGo();
    void countKeptFromTheUpgradeOn();
};

void TestServerPaging::lastRowReachable()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    const int n = 1000;
    addCoaches(db, n);
    Query q;
    // The first opening: the table's key once for the session, the first page, the count (through
    // Qt's PostgreSQL driver the page and the count in one round trip).
    const quint64 pageAndCount = backend == QLatin1String("odbc") ? 2 : 1;
    QCOMPARE(statementsOf([&] { openCoaches(q); }), 1 + pageAndCount);
    QCOMPARE(q.recordCount(), n);
    QVERIFY(!q.isComplete());
    QCOMPARE(q.rowsRead(), int(DataSet::kPageRows));
    const int name = q.fieldIndex(QStringLiteral("名称"));
    QCOMPARE(q.fieldIndex(kHiddenKeyColumn), -1); // the key stays hidden

    // Again: the first page and the count only.
    QCOMPARE(statementsOf([&] { openCoaches(q); }), pageAndCount);
    // The first question read every table's key: another table's short list is one statement.
    Query vehicles;
    vehicles.setSql(QStringLiteral("select * from 车辆"));
    QCOMPARE(statementsOf([&] { vehicles.open(); }), quint64(1));
    QCOMPARE(conn::primaryKey(*dm->ADOConnection1, QStringLiteral("受训人员信息")), QStringList{QStringLiteral("xh")});
    QCOMPARE(statementsOf([&] { conn::primaryKey(*dm->ADOConnection1, QStringLiteral("受训人员信息")); }), quint64(0));

    // A jump to the last row reads its page alone, by its place.
    q.setCurrentRow(500);
    QCOMPARE(q.text(n - 1, name), coachName(n - 1));
    QCOMPARE(q.currentRow(), 500);
    QVERIFY(q.rowsRead() < n);

    // Scrolling on from the first page reads each page after the one before, in runs that
    // double, every row once and in the key's order.
    openCoaches(q);
    QStringList names;
    const quint64 walk = statementsOf([&] {
        for (int i = 0; i < n; ++i)
            names << q.text(i, name);
    });
    QVERIFY2(walk <= 4, qPrintable(QString::number(walk)));
    QCOMPARE(names.size(), n);
    QCOMPARE(names.first(), coachName(0));
    QCOMPARE(names.last(), coachName(n - 1));
    for (int i = 0; i < n; ++i)
        QCOMPARE(names.at(i), coachName(i));
    QVERIFY(q.isComplete());
}

void TestServerPaging::addAndDeleteInPlace()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    const int n = 1000;
    addCoaches(db, n);
    Query q;
    openCoaches(q);
    const int name = q.fieldIndex(QStringLiteral("名称"));
    QCOMPARE(q.text(n - 1, name), coachName(n - 1)); // the last page is in memory

    // A delete: the next record becomes current, the rows around it keep their places, read or not.
    q.setCurrentRow(300);
    const quint64 firstDelete = statementsOf([&] { q.deleteCurrent(); });
    QCOMPARE(q.recordCount(), n - 1);
    QCOMPARE(q.currentRow(), 300);
    QCOMPARE(q.asText(QStringLiteral("名称")), coachName(301));
    QCOMPARE(q.text(299, name), coachName(299));
    QCOMPARE(q.text(n - 2, name), coachName(n - 1));
    QCOMPARE(db.count(QStringLiteral("教练")), n - 1);
    QVERIFY(!q.isComplete());

    // Again from a page before it: its page takes the next page's first row, nothing is read again.
    q.setCurrentRow(10);
    const quint64 delete2 = statementsOf([&] {
        q.deleteCurrent();
        QCOMPARE(q.asText(QStringLiteral("名称")), coachName(11));
        QCOMPARE(q.text(127, name), coachName(128));
        QCOMPARE(q.text(128, name), coachName(129));
    });
    QVERIFY2(delete2 <= 3, qPrintable(QString::number(delete2)));
    QVERIFY2(firstDelete <= 4, qPrintable(QString::number(firstDelete)));

    // An add goes after the last row (its key is the highest) and becomes the current record.
    const auto add = [&](const QString &text) {
        return statementsOf([&] {
            q.append();
            q.setFieldValue(QStringLiteral("名称"), text);
            q.post();
        });
    };
    const quint64 firstAdd = add(QStringLiteral("新教练"));
    QCOMPARE(q.recordCount(), n - 1);
    QCOMPARE(q.currentRow(), n - 2);
    QCOMPARE(q.asText(QStringLiteral("名称")), QStringLiteral("新教练"));
    QCOMPARE(q.text(n - 3, name), coachName(n - 1));
    QVERIFY(!q.isComplete()); // nothing else read for it
    const quint64 add2 = add(QStringLiteral("又一个"));
    QCOMPARE(q.recordCount(), n);
    QCOMPARE(q.text(n - 2, name), QStringLiteral("新教练"));
    QCOMPARE(q.asText(QStringLiteral("名称")), QStringLiteral("又一个"));
    QVERIFY2(firstAdd <= 4, qPrintable(QString::number(firstAdd)));
    QVERIFY2(add2 <= 3, qPrintable(QString::number(add2)));
    QCOMPARE(db.count(QStringLiteral("教练")), n);
    qInfo("statements: delete %llu then %llu, add %llu then %llu", firstDelete, delete2, firstAdd, add2);

    // What the list holds now is what the table holds, in the key's order.
    Query fresh;
    openCoaches(fresh);
    q.fetchAll();
    fresh.fetchAll();
    QCOMPARE(q.columnTexts(name), fresh.columnTexts(name));
}

void TestServerPaging::addBeforeTheLastPageIsRead()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    const int n = 1000;
    addCoaches(db, n);
    Query q;
    openCoaches(q);
    const int name = q.fieldIndex(QStringLiteral("名称"));
    q.setCurrentRow(5);
    q.append();
    q.setFieldValue(QStringLiteral("名称"), QStringLiteral("新教练"));
    q.post();
    QCOMPARE(q.recordCount(), n + 1);
    QCOMPARE(q.currentRow(), n);
    QCOMPARE(q.asText(QStringLiteral("名称")), QStringLiteral("新教练"));
    QCOMPARE(q.text(n - 1, name), coachName(n - 1));
    QCOMPARE(q.text(5, name), coachName(5));
    QVERIFY(q.rowsRead() < n);

    // A delete in a page whose next one is not read: that page is read again, by the key before it.
    q.setCurrentRow(100);
    q.deleteCurrent();
    QCOMPARE(q.asText(QStringLiteral("名称")), coachName(101));
    QCOMPARE(q.text(DataSet::kPageRows - 1, name), coachName(DataSet::kPageRows));
    QCOMPARE(q.text(DataSet::kPageRows, name), coachName(DataSet::kPageRows + 1));
    QCOMPARE(q.text(n - 1, name), QStringLiteral("新教练"));
}

void TestServerPaging::sortAndFindSeeEveryRow()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    const int n = 1000;
    addCoaches(db, n);
    Query q;
    openCoaches(q);
    const int name = q.fieldIndex(QStringLiteral("名称"));
    q.setCurrentRow(3);
    q.setSort(QStringLiteral("名称"), Qt::DescendingOrder);
    QCOMPARE(q.recordCount(), n);
    QCOMPARE(q.text(0, name), coachName(n - 1));
    QCOMPARE(q.text(n - 1, name), coachName(0));
    QCOMPARE(q.asText(QStringLiteral("名称")), coachName(3)); // the current record stays
    QCOMPARE(q.currentRow(), n - 1 - 3);

    QStringList expected;
    for (int i = n - 1; i >= 0; --i)
        if (coachName(i).contains(QLatin1String("99")))
            expected << coachName(i);
    q.setFind(QStringLiteral("99"), {QStringLiteral("名称")});
    QCOMPARE(q.columnTexts(name), expected);
    q.setFind(QString(), {});
    q.setSort(QString());
    QCOMPARE(q.text(0, name), coachName(0));
    QCOMPARE(q.text(n - 1, name), coachName(n - 1));
}

// Lists a page cannot be read of by the key are read whole, in the statement's own order.
void TestServerPaging::otherListsReadWhole()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    addCoaches(db, 300);
    const QString statements[] = {
        QStringLiteral("select 名称 from 教练"),                  // no key among the columns
        QStringLiteral("select * from 教练 order by 名称 desc"), // an order of its own
        QStringLiteral("select 名称, count(*) as n from 教练 group by 名称"),
        QStringLiteral("select xh, xm from 受训人员信息"),       // a key of its own, not the hidden one
    };
    for (const QString &sql : statements) {
        Query q;
        q.setSql(sql);
        q.open();
        QVERIFY2(q.isComplete(), qPrintable(sql));
    }
    Query ordered;
    ordered.setSql(statements[1]);
    ordered.open();
    QCOMPARE(ordered.asText(QStringLiteral("名称")), coachName(299));

    // An alias of the key still names it: read in pages.
    Query aliased;
    aliased.setSql(QStringLiteral("select jx_rowid as jx_rowid, 名称 as 姓名 from 教练 where 名称 <> :x"));
    aliased.setParam(QStringLiteral("x"), coachName(0));
    aliased.open();
    QVERIFY(!aliased.isComplete());
    QCOMPARE(aliased.recordCount(), 299);
    QCOMPARE(aliased.text(298, 0), coachName(299));
}

void TestServerPaging::windowOpensOnALongList()
{
    QFETCH(QString, backend);
    if (backend.isEmpty())
        QSKIP("no database server named (JX_TEST_PG_HOST)");
    TestDatabase db(backend);
    const int n = 3000;
    jxtest::insertRows(db.check(), QStringLiteral("车辆"),
                       {QStringLiteral("yx"), QStringLiteral("zy"), QStringLiteral("nj"), QStringLiteral("bj")}, n,
                       [](int row, int col) {
                           return col == 2 ? QVariant(QStringLiteral("P%1").arg(row)) : QVariant(QStringLiteral("x"));
                       });
    jxtest::ModalAnswerer boxes;
    TfrmBj w;
    w.show();
    auto *grid = jxtest::child<ui::DataGrid>(&w, "DBGrid1");
    DataSet *list = grid->dataSet();
    QVERIFY(list);
    QCOMPARE(list->recordCount(), n);
    QCOMPARE(grid->model()->rowCount(), n);
    QVERIFY2(list->rowsRead() <= 2 * DataSet::kPageRows, qPrintable(QString::number(list->rowsRead())));
    QCOMPARE(list->text(n - 1, list->fieldIndex(QStringLiteral("nj"))), QStringLiteral("P%1").arg(n - 1));
    QVERIFY(list->rowsRead() < n);
    QCOMPARE(boxes.count(), 0);
}

void TestServerPaging::traineeWindowInNumberOrder_data()
{
    QTest::addColumn<bool>("school");
    QTest::newRow("plain") << false;
    QTest::newRow("school") << true;
}

void TestServerPaging::traineeWindowInNumberOrder()
{
    QFETCH(bool, school);
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    const int n = 1000;
    addTrainees(db, n);
    SchoolEdition edition(school);
    jxtest::ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = jxtest::child<ui::DataGrid>(&w, "DBGrid1");
    DataSet *list = grid->dataSet();
    QVERIFY(list);
    // A page and a count: the scroll bar sized for every trainee, few of them read.
    QCOMPARE(list->recordCount(), n);
    QCOMPARE(grid->model()->rowCount(), n);
    QVERIFY2(list->rowsRead() <= 2 * DataSet::kPageRows, qPrintable(QString::number(list->rowsRead())));
    const int number = list->fieldIndex(QStringLiteral("编号"));
    QCOMPARE(list->text(0, number), traineeNumber(0));
    // The last trainee by number is reachable without reading the rows between.
    QCOMPARE(list->text(n - 1, number), traineeNumber(n - 1));
    QVERIFY(list->rowsRead() < n);

    // An add takes the new number's place; the record current before stays current.
    grid->clickCell(500, 0);
    QCOMPARE(list->currentRow(), 500);
    const QString added = QString::number(100000 + 2 * 300 + 1); // between the 301st and the 302nd
    jxtest::child<QLineEdit>(&w, "FlatEdit1")->setText(added);
    jxtest::child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("新学员"));
    auto *plates = jxtest::child<QComboBox>(&w, "FlatComboBox2");
    auto *grades = jxtest::child<QComboBox>(&w, "FlatComboBox3");
    plates->setCurrentIndex(plates->findText(QStringLiteral("京A1")));
    grades->setCurrentIndex(grades->findText(QStringLiteral("C1")));
    jxtest::child<QPushButton>(&w, "FlatSpeedButton1")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据添加成功,按确定返回")});
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), n + 1);
    QCOMPARE(list->recordCount(), n + 1);
    QCOMPARE(grid->model()->rowCount(), n + 1);
    QCOMPARE(list->text(301, number), added);
    QCOMPARE(list->text(302, number), traineeNumber(301));
    QCOMPARE(list->currentRow(), 501);
    QCOMPARE(list->asText(QStringLiteral("编号")), traineeNumber(500));
    QCOMPARE(list->text(n, number), traineeNumber(n - 1));
    QVERIFY(list->rowsRead() < n);
    QVERIFY(jxtest::child<QLineEdit>(&w, "FlatEdit1")->text().isEmpty()); // ready for the next one
    QVERIFY(plates->findText(QStringLiteral("京A1")) >= 0);

    // A delete of the new trainee: the next record becomes current, the rows keep their places.
    boxes.clear();
    boxes.answer(QMessageBox::Yes);
    grid->clickCell(301, 0);
    jxtest::child<QPushButton>(&w, "FlatSpeedButton2")->click();
    QCOMPARE(boxes.texts().last(), QStringLiteral("删除成功"));
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), n);
    QCOMPARE(list->recordCount(), n);
    QCOMPARE(grid->model()->rowCount(), n);
    QCOMPARE(list->currentRow(), 301);
    QCOMPARE(list->asText(QStringLiteral("编号")), traineeNumber(301));
    QCOMPARE(list->text(300, number), traineeNumber(300));
    QCOMPARE(list->text(n - 1, number), traineeNumber(n - 1));
    QVERIFY(list->rowsRead() < n);

    // What the list holds is what the table holds, in the number's order.
    QStringList shown;
    for (int i = 0; i < list->recordCount(); ++i)
        shown << list->text(i, number);
    QStringList expected;
    for (int i = 0; i < n; ++i)
        expected << traineeNumber(i);
    QCOMPARE(shown, expected);
}

// What a trainee's add and delete cost on PostgreSQL, the first time and again: an add looks for
// the number, writes the trainee with its log row and places it by a count (3); a delete writes
// the trainee's delete with its begin, the room allocation's with the commit, and reads again the
// page that lost a row (3). The goals are 4 the first time and 3 from then on.
void TestServerPaging::traineeAddAndDeleteRoundTrips()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    // More rows after the new numbers than the count after a key passes over: they are placed by
    // the count of those before (the window above places by the count of those after).
    const int n = 1500;
    addTrainees(db, n);
    SchoolEdition edition(false);
    jxtest::ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = jxtest::child<ui::DataGrid>(&w, "DBGrid1");
    DataSet *list = grid->dataSet();
    const int number = list->fieldIndex(QStringLiteral("编号"));
    auto *plates = jxtest::child<QComboBox>(&w, "FlatComboBox2");
    auto *grades = jxtest::child<QComboBox>(&w, "FlatComboBox3");
    const auto add = [&](const QString &xh) {
        jxtest::child<QLineEdit>(&w, "FlatEdit1")->setText(xh);
        jxtest::child<QLineEdit>(&w, "FlatEdit2")->setText(QStringLiteral("新学员"));
        plates->setCurrentIndex(plates->findText(QStringLiteral("京A1")));
        grades->setCurrentIndex(grades->findText(QStringLiteral("C1")));
        jxtest::child<QPushButton>(&w, "FlatSpeedButton1")->click();
    };
    const auto remove = [&](int row) {
        boxes.answer(QMessageBox::Yes);
        grid->clickCell(row, 0);
        jxtest::child<QPushButton>(&w, "FlatSpeedButton2")->click();
    };
    // Numbers between those listed, so that each is placed by a count.
    const QString first = QString::number(100000 + 2 * 10 + 1);
    const QString again = QString::number(100000 + 2 * 20 + 1);
    QCOMPARE(statementsOf([&] { add(first); }), quint64(3));
    QCOMPARE(statementsOf([&] { add(again); }), quint64(3));
    QCOMPARE(list->text(11, number), first);
    QCOMPARE(list->text(22, number), again);

    // Each deleted trainee has a room: it goes with the trainee.
    db.exec(QStringLiteral("insert into zs(sslh, ssh, xh) values('1', '101', :a), ('1', '102', :b)"),
            {{QStringLiteral("a"), first}, {QStringLiteral("b"), again}});
    QCOMPARE(statementsOf([&] { remove(11); }), quint64(3));
    QCOMPARE(statementsOf([&] { remove(21); }), quint64(3));
    QCOMPARE(boxes.texts().count(QStringLiteral("删除成功")), 2);
    QCOMPARE(boxes.texts().count(QStringLiteral("数据添加成功,按确定返回")), 2);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), n);
    QCOMPARE(db.count(QStringLiteral("zs")), 0);
    QCOMPARE(list->recordCount(), n);
    QCOMPARE(list->text(11, number), traineeNumber(11));
    QCOMPARE(list->text(21, number), traineeNumber(21));
}

// What the department and vehicle windows' adds and deletes cost on PostgreSQL, the first time and
// again. A department's add: the begin and the lock with the look-up of the name, the insert with
// its log row and the commit, the list's first page with its count (3); its delete: the row with
// its log row, the row leaving the list in place (1). A vehicle's add or delete: the write with its
// log row, the list read again (2). The goals are 4 the first time and 3 from then on.
void TestServerPaging::registerAddAndDeleteRoundTrips()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    db.exec(QStringLiteral("insert into 部门(名称) values('销售部'), ('培训部')"));
    SchoolEdition edition(false);
    jxtest::ModalAnswerer boxes;
    TformYX departments;
    departments.show();
    auto *name = jxtest::child<QLineEdit>(&departments, "Edit1");
    auto *departmentGrid = jxtest::child<ui::DataGrid>(&departments, "DBGrid1");
    const auto addDepartment = [&](const QString &text) {
        name->setText(text);
        jxtest::child<QPushButton>(&departments, "b_bc")->click();
    };
    const auto removeDepartment = [&](const QString &text) {
        boxes.answer(QMessageBox::Yes);
        departmentGrid->clickCell(jxtest::gridRow(departmentGrid, 0, text), 0);
        jxtest::child<QPushButton>(&departments, "b_sc")->click();
    };
    QCOMPARE(statementsOf([&] { addDepartment(QStringLiteral("新部一")); }), quint64(3));
    QCOMPARE(statementsOf([&] { addDepartment(QStringLiteral(" 新部二 ")); }), quint64(3));
    // A name already there, typed with blanks: written back, the same cost.
    QCOMPARE(statementsOf([&] { addDepartment(QStringLiteral("新部一 ")); }), quint64(3));
    QCOMPARE(db.count(QStringLiteral("部门")), 4);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 部门 where 名称 in ('新部一', '新部二')")),
             QStringLiteral("2"));
    QCOMPARE(departmentGrid->cellText(departmentGrid->dataSet()->currentRow(), 0), QStringLiteral("新部一"));
    QCOMPARE(statementsOf([&] { removeDepartment(QStringLiteral("新部一")); }), quint64(1));
    QCOMPARE(statementsOf([&] { removeDepartment(QStringLiteral("新部二")); }), quint64(1));
    QCOMPARE(db.count(QStringLiteral("部门")), 2);
    QCOMPARE(departmentGrid->model()->rowCount(), 2);

    TfrmBj vehicles;
    vehicles.show();
    auto *vehicleGrid = jxtest::child<ui::DataGrid>(&vehicles, "DBGrid1");
    const auto addVehicle = [&](const QString &plate) {
        jxtest::child<QLineEdit>(&vehicles, "Edit2")->setText(plate);
        jxtest::child<QPushButton>(&vehicles, "b_bc")->click();
    };
    const auto removeVehicle = [&](const QString &plate) {
        boxes.answer(QMessageBox::Yes);
        const int plates = vehicleGrid->dataSet()->fieldIndex(QStringLiteral("nj"));
        vehicleGrid->clickCell(jxtest::gridRow(vehicleGrid, plates, plate), plates);
        jxtest::child<QPushButton>(&vehicles, "b_sc")->click();
    };
    QCOMPARE(statementsOf([&] { addVehicle(QStringLiteral("京B00001")); }), quint64(2));
    QCOMPARE(statementsOf([&] { addVehicle(QStringLiteral("京B00002")); }), quint64(2));
    QCOMPARE(statementsOf([&] { removeVehicle(QStringLiteral("京B00001")); }), quint64(2));
    QCOMPARE(statementsOf([&] { removeVehicle(QStringLiteral("京B00002")); }), quint64(2));
    QCOMPARE(db.count(QStringLiteral("车辆")), 0);
    QCOMPARE(boxes.count(), 4);
}

namespace {
// The trainee list as the window reads it, its count as the list sizes itself.
int listedTrainees()
{
    Query q(dm->ADOConnection1);
    q.setPageKey(QStringLiteral("编号"));
    q.reopen(QStringLiteral("select xh as 编号, xm as 姓名 from 受训人员信息"));
    return q.recordCount();
}

QString kept(TestDatabase &db)
{
    return db.scalar(QStringLiteral("select sum(n) || '/' || count(*) from jx_row_count where table_name = '受训人员信息'"));
}
} // namespace

// On PostgreSQL the trainees' count is kept as they come and go, a row per statement that adds or
// removes some (folded now and then), and the list takes its count from there: exact after adds
// and deletes of one and of many rows, from two sessions at once, and after the table is emptied.
void TestServerPaging::countKeptAsRowsComeAndGo()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    QCOMPARE(kept(db), QStringLiteral("0/1"));
    addTrainees(db, 300); // one statement of many rows
    QCOMPARE(listedTrainees(), 300);
    for (int i = 0; i < 300; ++i)
        db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb) values(:x, 'a', '男')"),
                {{QStringLiteral("x"), QStringLiteral("9%1").arg(i)}});
    db.exec(QStringLiteral("delete from 受训人员信息 where xh like '90%' or xh = '100002'"));
    db.exec(QStringLiteral("delete from 受训人员信息 where xh = 'none'")); // removes nothing
    const int rows = db.count(QStringLiteral("受训人员信息"));
    QCOMPARE(listedTrainees(), rows);
    QCOMPARE(kept(db).section(QLatin1Char('/'), 0, 0).toInt(), rows);
    // Fewer rows of changes than statements: they were folded.
    QVERIFY2(kept(db).section(QLatin1Char('/'), 1).toInt() < 200, qPrintable(kept(db)));

    // Two sessions adding at once, neither waiting for the other's count.
    Connection other(QStringLiteral("other"));
    other.setSettings(db.settings());
    other.open();
    db.check().beginTransaction();
    other.beginTransaction();
    db.check().run(QStringLiteral("insert into 受训人员信息(xh, xm, xb) values('c1', 'a', '男')"));
    other.run(QStringLiteral("insert into 受训人员信息(xh, xm, xb) values('c2', 'a', '男'), ('c3', 'a', '男')"));
    QCOMPARE(listedTrainees(), rows); // neither committed
    other.commit();
    QCOMPARE(listedTrainees(), rows + 2);
    db.check().commit();
    QCOMPARE(listedTrainees(), rows + 3);
    other.beginTransaction();
    other.run(QStringLiteral("delete from 受训人员信息 where xh = 'c1'"));
    other.rollback();
    QCOMPARE(listedTrainees(), rows + 3);

    // The list's count is the one kept: a change row written by hand shows in it.
    db.exec(QStringLiteral("insert into jx_row_count(table_name, n) values('受训人员信息', 5)"));
    QCOMPARE(listedTrainees(), rows + 8);
    db.exec(QStringLiteral("delete from 受训人员信息"));
    QCOMPARE(listedTrainees(), 5);
}

// A database made before the counts were kept counts its rows, until "upgrade" makes what keeps
// them and counts the table once; after that the kept count follows the changes, and a second
// upgrade counts nothing again.
void TestServerPaging::countKeptFromTheUpgradeOn()
{
    if (!jxtest::backends().contains(QStringLiteral("postgresql")))
        QSKIP("no PostgreSQL server named in the environment");
    TestDatabase db(QStringLiteral("postgresql"));
    addTrainees(db, 200);
    db.exec(QStringLiteral("drop table jx_row_count"));
    for (const char *trigger : {"jx_count_added", "jx_count_removed", "jx_count_emptied"})
        db.exec(QStringLiteral("drop trigger %1 on 受训人员信息").arg(QString::fromUtf8(trigger)));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb) values('x1', 'a', '男')"));
    conn::close(*dm->ADOConnection1); // a session that knows the catalogue as it is now
    QCOMPARE(listedTrainees(), 201);

    QCOMPARE(schema::keepRowCounts(db.check()), QStringList{QStringLiteral("受训人员信息")});
    QCOMPARE(kept(db), QStringLiteral("201/1"));
    db.exec(QStringLiteral("delete from 受训人员信息 where xh = 'x1'"));
    conn::close(*dm->ADOConnection1);
    QCOMPARE(listedTrainees(), 200);
    QCOMPARE(kept(db).section(QLatin1Char('/'), 0, 0), QStringLiteral("200"));
    QCOMPARE(schema::keepRowCounts(db.check()), QStringList{});
    QCOMPARE(kept(db).section(QLatin1Char('/'), 0, 0), QStringLiteral("200"));
}

QTEST_MAIN(TestServerPaging)
#include "tst_serverpaging.moc"
