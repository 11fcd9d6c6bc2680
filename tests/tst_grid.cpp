// What every grid offers its user, tried on real windows: sorting by a header click, the filter
// bar and its count, copying rows, export to .csv and .xlsx, printing what is shown, remembered
// column widths and the keys that move through the rows.
#include "data/connection.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/query.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/Unit3.h"
#include "report/gridreport.h"
#include "report/reportpreview.h"
#include "support/bulk.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include "ui/userlayout.h"
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <unistd.h>

using jxtest::child;
using jxtest::gridColumn;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {

// A left click on the middle of a column's header.
void clickHeader(ui::DataGrid *grid, int column)
{
    QHeaderView *h = grid->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

// A click on a row's first cell, with keyboard modifiers (Ctrl, Shift) held.
void clickRow(ui::DataGrid *grid, int row, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->visualRect(grid->model()->index(row, 0)).center());
}

// Types `text` into a box a character at a time, as a user does (one change per character).
void type(QLineEdit *edit, const QString &text)
{
    for (const QChar ch : text)
        edit->insert(QString(ch));
}

QAction *menuAction(ui::DataGrid *grid, const char *name)
{
    QMenu *menu = grid->contextMenu();
    menu->deleteLater();
    return child<QAction>(menu, name);
}

// The trainee table: 300 rows (more than a page, so the list is read as it is shown on the
// embedded database). Number n: name kNames[n % 5] (a NULL among them), native place "北京" but
// for a few rows that hold the texts the filter must take literally.
const QStringList kNames{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("阿毛"), QStringLiteral("王五"),
                         QString()};
QString placeOf(int n)
{
    switch (n) {
    case 7: return QStringLiteral("50%_off");
    case 8: return QStringLiteral("a.*b");
    case 9: return QStringLiteral("c:\\x");
    case 12: return QStringLiteral("张家口");
    case 11: return QStringLiteral("ABC１２３");
    default: return QStringLiteral("北京");
    }
}
void fillTrainees(TestDatabase &db, int count = 300)
{
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"),
                       {QStringLiteral("xh"), QStringLiteral("xm"), QStringLiteral("jg")}, count, [](int row, int col) {
                           const int n = row + 1;
                           if (col == 0)
                               return QVariant(QString::number(n));
                           if (col == 1)
                               return kNames.at(n % 5).isNull() ? QVariant() : QVariant(kNames.at(n % 5));
                           return QVariant(placeOf(n));
                       });
}

// Runs `action`, which opens Qt's file dialog, and answers it with `path`.
void saveAs(ModalAnswerer &boxes, const QString &path, const std::function<void()> &action)
{
    bool asked = false;
    boxes.handleNextWindow([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        asked = dialog != nullptr;
        if (!dialog) {
            w->close();
            return;
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    action();
    QVERIFY(asked);
}

QString unzipped(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { jxtest::addBackendRows(); }
    void sortEditorKeepsRecord();
    void sortValuesAndNulls();
    void filterBarAndCount();
    void viewOfRowsNotYetRead();
    void viewFromOnePassMatchesRowsReadWhole_data();
    void viewKeptAcrossEdits_data();
    void viewKeptAcrossEdits();
    void foldByBytesAsByQString();
    void viewFromOnePassMatchesRowsReadWhole();
    void viewFromOnePassAfterDelete();
    void viewInPartsAtTheirBounds_data();
    void viewInPartsAtTheirBounds();
    void viewInPartsFallsBack_data();
    void viewInPartsFallsBack();
    void walkRunsGoOnFromTheLastRow_data();
    void walkRunsGoOnFromTheLastRow();
    void walkAfterRowIdsKeepsRowsAfterADelete();
    void partsStopWhenTheReadIsStopped();
    void sortOfManyRowsInMemory();
    void viewFromOnePassStopped();
    void copyRows();
    void exportCsvAndXlsx();
    void exportStreamsTheRowsShown_data();
    void exportStreamsTheRowsShown();
    void exportErrors();
    void exportCancelled();
    void printShown();
    void rememberedWidths();
    void rememberedWindowPlace();
    void keys();
};

// Header clicks sort by pinyin, reverse, and restore; the current record, the edit boxes and
// 保存 stay with the record, not the row number.
void TestGrid::sortEditorKeepsRecord()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    for (const char *name : {"张三", "李四", "阿毛", "王五", ""})
        db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values(:n, '1', '男')"),
                {{QStringLiteral("n"), QString::fromUtf8(name)}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
    auto *name = child<QLineEdit>(&w, "Edit1");
    const QStringList original{"张三", "李四", "阿毛", "王五", ""};
    QCOMPARE(gridColumn(grid, 0), original);
    QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());

    grid->clickCell(1, 0); // 李四
    QCOMPARE(name->text(), QStringLiteral("李四"));
    clickHeader(grid, 0);
    QCOMPARE(gridColumn(grid, 0), (QStringList{"阿毛", "李四", "王五", "张三", ""}));
    QVERIFY(grid->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(grid->dataSet()->currentRow(), 1);
    QCOMPARE(name->text(), QStringLiteral("李四"));

    clickHeader(grid, 0);
    QCOMPARE(gridColumn(grid, 0), (QStringList{"张三", "王五", "李四", "阿毛", ""})); // empty stays last
    QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(grid->currentIndex().row(), 2);

    // 保存 writes the record shown in the boxes, wherever the sort put it.
    child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("999"));
    child<QPushButton>(&w, "Button2")->click();
    QCOMPARE(db.scalar(QStringLiteral("select 电话 from 教练 where 名称 = '李四'")), QStringLiteral("999"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 教练 where 电话 = '999'")), QStringLiteral("1"));

    // Keys move through the sorted order, and the boxes follow.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(name->text(), QStringLiteral("阿毛"));

    clickHeader(grid, 0);
    QCOMPARE(gridColumn(grid, 0), original);
    QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(grid->cellText(grid->currentIndex().row(), 0), QStringLiteral("阿毛"));

    // A row added to a sorted grid takes its place in the order and is the current row.
    clickHeader(grid, 0);
    name->setText(QStringLiteral("毕"));
    child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("5"));
    child<QPushButton>(&w, "Button1")->click();
    QCOMPARE(gridColumn(grid, 0), (QStringList{"阿毛", "毕", "李四", "王五", "张三", ""}));
    QCOMPARE(grid->dataSet()->currentRow(), 1);
    QCOMPARE(grid->currentIndex().row(), 1);
    QCOMPARE(db.count(QStringLiteral("教练")), 6);
    QCOMPARE(boxes.count(), 0);
}

// Numbers by value, NULLs last either way, ties kept in the result's order; exported numbers and
// dates are numbers and dates.
void TestGrid::sortValuesAndNulls()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    // Read in the order of 类型: ids 2, 10, 1, 30.
    const std::tuple<int, const char *, const char *> rows[] = {{2, "a", "10"}, {10, "b", "9"}, {1, "c", ""}, {30, "d", "100"}};
    for (const auto &[id, kind, weeks] : rows)
        db.exec(QStringLiteral("insert into 成绩(id, 名称, 类型, 周数) values(:i, 'x', :k, :w)"),
                {{QStringLiteral("i"), id}, {QStringLiteral("k"), QString::fromUtf8(kind)},
                 {QStringLiteral("w"), *weeks ? QVariant(QString::fromUtf8(weeks)) : QVariant()}});
    Query q;
    QWidget window;
    window.setObjectName(QStringLiteral("gradesWindow"));
    window.setWindowTitle(QStringLiteral("成绩/列表"));
    const QString date = backend == QLatin1String("sqlite") ? QStringLiteral("'2024-05-06'") : QStringLiteral("date '2024-05-06'");
    q.setSql(QStringLiteral("select id, 名称, 周数, %1 as 日期 from 成绩 order by 类型").arg(date));
    q.open();
    auto *grid = new ui::DataGrid(&window, QStringLiteral("grid"));
    grid->setDataSource(newDataSource(&q, &window, QStringLiteral("ds")));
    window.resize(600, 300);
    window.show();
    QCOMPARE(gridColumn(grid, 0), (QStringList{"2", "10", "1", "30"}));
    clickHeader(grid, 0);
    QCOMPARE(gridColumn(grid, 0), (QStringList{"1", "2", "10", "30"}));
    clickHeader(grid, 0);
    QCOMPARE(gridColumn(grid, 0), (QStringList{"30", "10", "2", "1"}));
    clickHeader(grid, 2); // texts of digits by their value, the NULL last
    QCOMPARE(gridColumn(grid, 2), (QStringList{"9", "10", "100", ""}));
    clickHeader(grid, 2);
    QCOMPARE(gridColumn(grid, 2), (QStringList{"100", "10", "9", ""}));

    // The export writes numbers as numbers and the dates as dates, in the order shown.
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("grades.xlsx"));
    ModalAnswerer boxes;
    saveAs(boxes, xlsx, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(boxes.count(), 0);
    const QString sheet = unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(sheet.contains(QStringLiteral("<c r=\"A2\" s=\"1\"><v>30</v></c>"))
                 || sheet.contains(QStringLiteral("<c r=\"A2\"><v>30</v></c>")),
             qPrintable(sheet));
    QVERIFY2(sheet.contains(QStringLiteral("<c r=\"D2\" s=\"2\"><v>45418</v></c>")), qPrintable(sheet));
    QVERIFY(unzipped(xlsx, QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("name=\"成绩列表\"")));
}

// The filter bar: opened with Ctrl+F under the grid, literal and width-blind matching, one-column
// mode, the count, and Esc ending it. Before it opens the window is as it always was.
void TestGrid::filterBarAndCount()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    fillTrainees(db);
    ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    QVERIFY(!w.findChild<QWidget *>(QStringLiteral("gridFilterBar")));
    QCOMPARE(menuAction(grid, "gridCountAction")->text(), QStringLiteral("共 300 条"));

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    auto *filter = child<QLineEdit>(&w, "gridFilter");
    auto *count = child<QLabel>(&w, "gridFilterCount");
    QVERIFY(filter->isVisible());
    QCOMPARE(count->text(), QStringLiteral("共 300 条"));

    struct Case {
        const char *typed;
        QStringList numbers; // 编号 of the rows kept
    };
    const Case cases[] = {
        {"%_", {"7"}},              // LIKE's wildcards
        {"a.*b", {"8"}},            // a regular expression's
        {"Ａ．＊Ｂ", {"8"}},        // full-width letters and signs, other case
        {"\\", {"9"}},
        {"abc123", {"11"}},         // full-width digits in the row
        {"张", {"5", "10", "12"}}, // any shown column: 张三 (5, 10) and 张家口 (12)
    };
    for (const Case &c : cases) {
        filter->clear();
        type(filter, QString::fromUtf8(c.typed));
        QStringList kept = gridColumn(grid, 0);
        if (c.numbers.size() == 3) {
            // Among many rows kept: on a server the list goes in the number's order (as texts).
            for (const QString &number : c.numbers)
                QVERIFY2(kept.contains(number), qPrintable(number));
            continue;
        }
        QCOMPARE(kept, c.numbers);
    }
    QCOMPARE(grid->model()->rowCount(), 61); // 60 named 张三 and 张家口
    QCOMPARE(count->text(), QStringLiteral("显示 61 / 共 300 条"));
    QCOMPARE(menuAction(grid, "gridCountAction")->text(), QStringLiteral("显示 61 / 共 300 条"));

    // One column: 张家口 is not a name.
    auto *column = child<QComboBox>(&w, "gridFilterColumn");
    column->setCurrentIndex(column->findText(QStringLiteral("姓名")));
    emit column->activated(column->currentIndex());
    QCOMPARE(grid->model()->rowCount(), 60);
    QCOMPARE(count->text(), QStringLiteral("显示 60 / 共 300 条"));
    filter->setText(QStringLiteral("nothing"));
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("显示 0 / 共 300 条"));

    QTest::keyClick(filter, Qt::Key_Escape);
    QVERIFY(!filter->isVisible());
    QCOMPARE(grid->model()->rowCount(), 300);
    QCOMPARE(gridColumn(grid, 0).mid(0, 3), backend == QLatin1String("sqlite") ? (QStringList{"1", "2", "3"})
                                                                                 : (QStringList{"1", "10", "100"}));
    QCOMPARE(menuAction(grid, "gridCountAction")->text(), QStringLiteral("共 300 条"));
    QVERIFY(grid->isVisible());
    QCOMPARE(boxes.count(), 0);

    // A row the window deletes while the bar is open leaves the count too, wherever the list lets
    // it go (in place, or read again).
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    column->setCurrentIndex(0); // every column
    emit column->activated(0);
    filter->setText(QStringLiteral("张家口"));
    QCOMPARE(count->text(), QStringLiteral("显示 1 / 共 300 条"));
    grid->clickCell(0, 0);
    child<QPushButton>(&w, "FlatSpeedButton2")->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("删除成功")});
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("显示 0 / 共 299 条"));
}

// Sort and find on a result read as it is shown (the embedded database's plain SELECT): every row
// takes part, and the current record stays; on the embedded database the rows are not read for it.
void TestGrid::viewOfRowsNotYetRead()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    fillTrainees(db, 1000);
    Query q;
    q.setSql(QStringLiteral("select xh, xm, jg from 受训人员信息"));
    q.open();
    if (backend == QLatin1String("sqlite"))
        QVERIFY(!q.isComplete());
    q.setCurrentRow(2); // 3, 王五
    q.setSort(QStringLiteral("xm"), Qt::DescendingOrder);
    QCOMPARE(q.recordCount(), 1000);
    if (backend == QLatin1String("sqlite"))
        QVERIFY2(q.rowsRead() <= 2 * DataSet::kPageRows, qPrintable(QString::number(q.rowsRead())));
    QCOMPARE(q.text(0, 1), QStringLiteral("张三"));
    QCOMPARE(q.text(799, 1), QStringLiteral("阿毛"));
    QCOMPARE(q.text(800, 1), QString()); // the NULLs last
    QCOMPARE(q.asText(0), QStringLiteral("3"));
    QCOMPARE(q.currentRow(), 200); // the first 王五: ties in the order of the numbers
    q.setFind(QStringLiteral("99"), {QStringLiteral("xh")});
    QCOMPARE(q.recordCount(), 19); // 99, 199, ..., 999 and 990..998
    QCOMPARE(q.unfoundCount(), 1000);
    QCOMPARE(q.currentRow(), 0);
    QVERIFY(!q.viewKeptCurrent());
}

namespace {
// A table whose one untyped column keeps whatever SQLite is given: whole and floating point numbers,
// texts of digits, Chinese, full-width and mixed-case letters, empty texts, NULLs and a blob.
void fillMixed(TestDatabase &db, int rows)
{
    db.exec(QStringLiteral("create table jx_mixed(id integer primary key, v, w text)"));
    const QVariantList values{qint64(10), 2.5, QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("张三"),
                              QStringLiteral("阿毛"), QStringLiteral("ＡＢｃ"), QStringLiteral("abc"), QString(""),
                              QVariant(), QStringLiteral("李四"), qint64(-3), QByteArray("zz"), QStringLiteral("Abd")};
    jxtest::insertRows(db.check(), QStringLiteral("jx_mixed"), {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")},
                       rows, [&](int row, int col) {
                           if (col == 0)
                               return QVariant(row + 1);
                           if (col == 1)
                               return values.at(row % values.size());
                           return QVariant(QStringLiteral("w%1 北京").arg((row * 7) % 13));
                       });
}

// Opens `q` on that table, read a page at a time or whole.
void openMixed(Query &q, bool paged = true)
{
    q.setPaging(paged);
    q.setSql(QStringLiteral("select * from jx_mixed"));
    q.open();
}

QStringList shownIds(const Query &q)
{
    QStringList ids;
    for (int r = 0; r < q.recordCount(); ++r)
        ids << q.text(r, 0);
    return ids;
}
} // namespace

void TestGrid::viewFromOnePassMatchesRowsReadWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("findField");
    QTest::addColumn<int>("parts");
    for (const int parts : {1, 3}) {
        const auto row = [&](const char *name) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name),
                                                                          parts == 1 ? QStringLiteral("one pass") : QStringLiteral("%1 parts").arg(parts))));
        };
        *row("mixed values ascending") << "v" << int(Qt::AscendingOrder) << "" << "" << parts;
        *row("mixed values descending") << "v" << int(Qt::DescendingOrder) << "" << "" << parts;
        *row("texts with ties") << "w" << int(Qt::DescendingOrder) << "" << "" << parts;
        *row("find full-width as half-width") << "" << 0 << "ab" << "v" << parts;
        *row("find a number's text") << "" << 0 << "2.5" << "v" << parts;
        *row("find in every column, sorted") << "v" << int(Qt::AscendingOrder) << "1" << "*" << parts;
        *row("find Chinese, sorted the other way") << "w" << int(Qt::AscendingOrder) << "北京" << "*" << parts;
        *row("find with LIKE's signs") << "" << 0 << "%_" << "*" << parts;
    }
}

// On the embedded database a sort or a find over a result not read whole looks at its columns in
// one pass and reads the rows it shows by their row ids: the rows and their order are those of
// the same view over the result read whole, ties in the result's own order.
void TestGrid::viewFromOnePassMatchesRowsReadWhole()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read whole");
    QFETCH(QString, field);
    QFETCH(int, order);
    QFETCH(QString, find);
    QFETCH(QString, findField);
    QFETCH(int, parts);
    TestDatabase db(backend);
    fillMixed(db, 700);
    const QStringList every{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    Query paged, whole;
    openMixed(paged);
    openMixed(whole, false);
    Query::setScanSplit(parts, 0);
    const auto reset = qScopeGuard([] { Query::setScanSplit(0, Query::kScanMinRows); });
    for (Query *q : {&paged, &whole}) {
        if (!field.isEmpty())
            q->setSort(field, Qt::SortOrder(order));
        if (!find.isEmpty())
            q->setFind(find, findField == QLatin1String("*") ? every : QStringList{findField});
    }
    QCOMPARE(Query::lastScanParts(), parts);
    QVERIFY(whole.isComplete());
    QVERIFY(!paged.isComplete());
    QVERIFY2(paged.rowsRead() <= 2 * DataSet::kPageRows, qPrintable(QString::number(paged.rowsRead())));
    QVERIFY(paged.recordCount() > 0 || find == QLatin1String("%_"));
    QCOMPARE(paged.recordCount(), whole.recordCount());
    QCOMPARE(shownIds(paged), shownIds(whole));
    for (int r = 0; r < paged.recordCount(); r += 37)
        for (int f = 0; f < 3; ++f)
            QCOMPARE(paged.value(r, f), whole.value(r, f));
}

// A row deleted from a view made by one pass leaves the others where they were, each read by its
// own row id; another sort then sees the table as it is.
void TestGrid::viewFromOnePassAfterDelete()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read whole");
    TestDatabase db(backend);
    fillMixed(db, 700);
    Query q;
    q.setUpdateTable(QStringLiteral("jx_mixed"));
    openMixed(q);
    q.setSort(QStringLiteral("w"), Qt::AscendingOrder);
    QVERIFY(!q.isComplete());
    q.setCurrentRow(300);
    const QString gone = q.asText(0);
    const QStringList before = shownIds(q);
    q.deleteCurrent();
    QStringList expected = before;
    expected.removeAll(gone);
    QCOMPARE(shownIds(q), expected);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from jx_mixed")), QStringLiteral("699"));
    q.setSort(QStringLiteral("v"), Qt::DescendingOrder);
    Query whole;
    openMixed(whole, false);
    whole.setSort(QStringLiteral("v"), Qt::DescendingOrder);
    QCOMPARE(shownIds(q), shownIds(whole));
}

namespace {
// Every view of `views` on `paged` (read a page at a time, its pass in parts) is that of the same
// rows read whole.
struct View {
    const char *field;
    Qt::SortOrder order;
    const char *find;
};
const View kViews[] = {{"v", Qt::AscendingOrder, ""}, {"v", Qt::DescendingOrder, ""}, {"w", Qt::AscendingOrder, ""},
                       {"", Qt::AscendingOrder, "b"}, {"w", Qt::DescendingOrder, "1"}};
} // namespace

void TestGrid::viewInPartsAtTheirBounds_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("row ids from 1 on") << "";
    QTest::newRow("a gap wider than a part") << "delete from jx_mixed where id between 250 and 480";
    QTest::newRow("a row id far beyond the others") << "insert into jx_mixed values (1000000000000, 'zz', 'w99')";
    QTest::newRow("negative row ids") << "insert into jx_mixed values (-1000000000000, '', null), (-5, null, '')";
    QTest::newRow("the first and last rows gone") << "delete from jx_mixed where id in (1, 2, 700)";
}

// Split by its row ids, the pass gives the rows and the order of one pass wherever the bounds of
// the parts fall: ties, NULLs and empty texts on both sides of a bound, parts left empty.
void TestGrid::viewInPartsAtTheirBounds()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read whole");
    QFETCH(QString, change);
    TestDatabase db(backend);
    fillMixed(db, 700);
    if (!change.isEmpty())
        db.exec(change);
    Query::setScanSplit(3, 0);
    const auto reset = qScopeGuard([] { Query::setScanSplit(0, Query::kScanMinRows); });
    const QStringList every{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    for (const View &view : kViews) {
        Query paged, whole;
        openMixed(paged);
        openMixed(whole, false);
        QVERIFY(!paged.isComplete());
        for (Query *q : {&paged, &whole}) {
            q->setSort(QLatin1String(view.field), view.order);
            q->setFind(QString::fromUtf8(view.find), every);
        }
        QCOMPARE(Query::lastScanParts(), 3);
        QVERIFY(paged.rowsRead() <= 2 * DataSet::kPageRows);
        QCOMPARE(shownIds(paged), shownIds(whole));
    }
}

void TestGrid::viewInPartsFallsBack_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("a transaction open") << "transaction";
    QTest::newRow("rows in an index's order") << "index";
}

// Where other connections would not read what the list's own reads, the pass is one pass on the
// list's connection: rows written in a transaction not yet committed, rows that come in the order
// of an index rather than of their row ids.
void TestGrid::viewInPartsFallsBack()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read whole");
    QFETCH(QString, why);
    TestDatabase db(backend);
    fillMixed(db, 700);
    Query::setScanSplit(3, 0);
    const auto reset = qScopeGuard([] { Query::setScanSplit(0, Query::kScanMinRows); });
    QString sql = QStringLiteral("select * from jx_mixed");
    Connection *connection = Connection::defaultConnection();
    if (why == QLatin1String("transaction")) {
        connection->beginTransaction();
        Query write;
        write.rerun(QStringLiteral("update jx_mixed set v = 'aaa', w = 'a b' where id % 50 = 0"));
        write.rerun(QStringLiteral("delete from jx_mixed where id between 300 and 320"));
    } else {
        db.exec(QStringLiteral("create index jx_mixed_w on jx_mixed(w)"));
        sql = QStringLiteral("select * from jx_mixed where w >= 'w'");
    }
    const auto rollback = qScopeGuard([&] {
        if (connection->inTransaction())
            connection->rollback();
    });
    const QStringList every{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    for (const View &view : kViews) {
        Query paged, whole;
        paged.setSql(sql);
        paged.open();
        whole.setPaging(false);
        whole.setSql(sql);
        whole.open();
        QVERIFY(!paged.isComplete());
        for (Query *q : {&paged, &whole}) {
            q->setSort(QLatin1String(view.field), view.order);
            q->setFind(QString::fromUtf8(view.find), every);
        }
        QCOMPARE(Query::lastScanParts(), 1);
        QCOMPARE(shownIds(paged), shownIds(whole));
    }
    if (why == QLatin1String("transaction")) {
        Query count;
        count.reopen(QStringLiteral("select count(*) from jx_mixed where v = 'aaa'"));
        QCOMPARE(count.asText(0), QStringLiteral("13")); // the transaction's own rows: 50, 100, ..., 700 but 300
    }
}

namespace {
// A table of `rows` rows whose row ids have gaps and whose texts do not follow them, so that a
// read in another order than the row ids' shows.
void fillWalk(TestDatabase &db, int rows)
{
    db.exec(QStringLiteral("create table jx_walk(id integer primary key, v text, n integer)"));
    jxtest::insertRows(db.check(), QStringLiteral("jx_walk"), {QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("n")}, rows,
                       [](int row, int col) {
                           if (col == 0)
                               return QVariant(qint64(row) * 3 + (row % 7 == 0 ? 1 : 0) + (row > 5000 ? 100000 : 0));
                           if (col == 1)
                               return QVariant(QStringLiteral("v%1").arg((row * 7919) % 10007));
                           return QVariant(row % 5);
                       });
}

// Every row of `q` as a line of its values' texts, read through a walk.
QStringList walked(Query &q)
{
    QStringList lines;
    DataSet::Walk walk(&q);
    for (int r = 0; r < q.recordCount(); ++r) {
        walk.at(r);
        lines << q.text(r, 0) + QLatin1Char('|') + q.text(r, 1);
    }
    return lines;
}
} // namespace

void TestGrid::walkRunsGoOnFromTheLastRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("afterRowIds");
    QTest::newRow("every row") << "select * from jx_walk" << true;
    QTest::newRow("with a WHERE") << "select id, v from jx_walk where n <> 2" << true;
    QTest::newRow("through an index") << "select id, v from jx_walk where v > 'v1'" << false;
    QTest::newRow("a search by the row id") << "select id, v from jx_walk where id > 30" << false;
}

// On the embedded database a walk over a result read a page at a time reads each run after the
// last row id of the run before where the statement reads its table in row-id order, and by its
// place elsewhere: either way every row once, in the order of the result read whole.
void TestGrid::walkRunsGoOnFromTheLastRow()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read by their keys");
    QFETCH(QString, sql);
    QFETCH(bool, afterRowIds);
    TestDatabase db(backend);
    fillWalk(db, 12000);
    db.exec(QStringLiteral("create index jx_walk_v on jx_walk(v, id)"));
    Query whole, paged;
    whole.setPaging(false);
    for (Query *q : {&whole, &paged}) {
        q->setSql(sql);
        q->open();
    }
    QVERIFY(!paged.isComplete());
    QStringList expected;
    for (int r = 0; r < whole.recordCount(); ++r)
        expected << whole.text(r, 0) + QLatin1Char('|') + whole.text(r, 1);
    QVERIFY(expected.size() > 4 * DataSet::kWalkRunPages * DataSet::kPageRows / 2);
    const QStringList lines = walked(paged);
    QCOMPARE(lines.size(), expected.size());
    QVERIFY(lines == expected);
    if (afterRowIds)
        QVERIFY(paged.walkRunsAfterRowId() > 1);
    else
        QCOMPARE(paged.walkRunsAfterRowId(), 0);
    // A second walk over the rows held and let go reads the same.
    QVERIFY(walked(paged) == expected);
}

// A row deleted by another connection while a walk is under way: a row passed shifts no row after
// it, and one not reached yet is not read; the rows counted at the opening but gone read as empty.
void TestGrid::walkAfterRowIdsKeepsRowsAfterADelete()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read by their keys");
    TestDatabase db(backend);
    fillWalk(db, 12000);
    Query whole, paged;
    whole.setPaging(false);
    for (Query *q : {&whole, &paged}) {
        q->setSql(QStringLiteral("select * from jx_walk"));
        q->open();
    }
    QStringList ids;
    for (int r = 0; r < whole.recordCount(); ++r)
        ids << whole.text(r, 0);
    const int at = 5000, passed = 100, ahead = 11000;
    QStringList lines;
    {
        DataSet::Walk walk(&paged);
        for (int r = 0; r < paged.recordCount(); ++r) {
            walk.at(r);
            lines << paged.text(r, 0);
            if (r == at) {
                db.exec(QStringLiteral("delete from jx_walk where id in (:a, :b)"),
                        {{QStringLiteral("a"), ids.at(passed).toLongLong()}, {QStringLiteral("b"), ids.at(ahead).toLongLong()}});
            }
        }
    }
    QStringList expected = ids;
    expected.removeAt(ahead);
    expected << QString(); // a row fewer than counted
    QCOMPARE(lines.size(), expected.size());
    QVERIFY(lines == expected);
    QVERIFY(paged.walkRunsAfterRowId() > 1);
}

// A read in parts that the user stops stops every part and reads nothing more; a part's failure
// goes on to the caller.
void TestGrid::partsStopWhenTheReadIsStopped()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("only the embedded database is read in parts");
    TestDatabase db(backend);
    fillMixed(db, 600);
    Connection *connection = Connection::defaultConnection();
    const QString sql = QStringLiteral("select rowid as jx_rowpos, v from jx_mixed");
    std::atomic<int> rows{0}, ended{0};
    int waited = 0;
    QVERIFY_THROWS_EXCEPTION(ReadCancelled, connection->scanRowRanges(
        sql, {}, QStringLiteral("jx_mixed"), 3,
        [&](int, sqlite3_stmt *) {
            ++rows;
            QThread::msleep(2);
            return true;
        },
        [&](int) { ++ended; }, [&](qint64) {
            ++waited;
            throw ReadCancelled();
        }));
    QCOMPARE(waited, 1);
    QVERIFY2(rows < 600, qPrintable(QString::number(rows)));
    QCOMPARE(int(ended), 0);
    const int after = rows;
    QTest::qWait(50);
    QCOMPARE(int(rows), after); // nothing read once it returned
    // A part that throws: the others stop, the error goes on.
    QVERIFY_THROWS_EXCEPTION(DbError, connection->scanRowRanges(
        sql, {}, QStringLiteral("jx_mixed"), 3, [&](int part, sqlite3_stmt *) {
            if (part == 1)
                throw DbError(QStringLiteral("part failed"));
            return true;
        }, [](int) {}, [](qint64) {}));
    // Read to their end, the parts give every row once.
    std::atomic<int> all{0};
    QVERIFY(connection->scanRowRanges(sql, {}, QStringLiteral("jx_mixed"), 3, [&](int, sqlite3_stmt *) {
        ++all;
        return true;
    }, [](int) {}, [](qint64) {}));
    QCOMPARE(int(all), 600);
}

// A sort of more rows in memory than one thread ranks gives the order of the values compared one
// pair at a time (DataSet::compareValues), empty ones last either way, ties in the result's order.
void TestGrid::sortOfManyRowsInMemory()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("the ranks do not depend on the backend");
    TestDatabase db(backend);
    fillMixed(db, 700);
    db.exec(QStringLiteral("insert into jx_mixed(v, w) select m.v, m.w || c.n from jx_mixed m, "
                           "(with recursive c(n) as (select 1 union all select n + 1 from c where n < 80) select n from c) c"));
    Query q;
    openMixed(q, false);
    QVERIFY(q.recordCount() >= DataSet::kRankPartRows);
    for (const auto &[field, order] : {std::pair{1, Qt::AscendingOrder}, std::pair{2, Qt::DescendingOrder}}) {
        q.setSort(QString());
        std::vector<int> expected(std::size_t(q.recordCount()));
        std::vector<QVariant> values;
        for (int r = 0; r < q.recordCount(); ++r) {
            expected[std::size_t(r)] = r;
            values.push_back(q.value(r, field));
        }
        const auto empty = [](const QVariant &v) { return DataSet::compareValues(v, QVariant()) == 0; };
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const QVariant &va = values[std::size_t(a)], &vb = values[std::size_t(b)];
            if (empty(va) || empty(vb))
                return !empty(va) && empty(vb);
            return order == Qt::AscendingOrder ? DataSet::compareValues(va, vb) < 0 : DataSet::compareValues(vb, va) < 0;
        });
        QStringList ids;
        for (int r = 0; r < q.recordCount(); ++r)
            ids << q.text(r, 0);
        q.setSort(q.fieldName(field), order);
        QStringList expectedIds;
        for (int r : expected)
            expectedIds << ids.at(r);
        QCOMPARE(shownIds(q), expectedIds);
    }
}

void TestGrid::viewKeptAcrossEdits_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("paged");
    QTest::addColumn<int>("parts");
    for (const char *action : {"add", "delete", "edit to a new value", "edit to a value held", "edit to NULL"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, read by one pass").arg(QLatin1String(action)))) << action << true << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1, read in 3 parts").arg(QLatin1String(action)))) << action << true << 3;
        QTest::newRow(qPrintable(QStringLiteral("%1, read whole").arg(QLatin1String(action)))) << action << false << 1;
    }
}

// The sort's ranks and the find's texts are built once and kept in step with each add, delete and
// edit: the view sorted and found again afterwards is that of the table read whole afresh.
void TestGrid::viewKeptAcrossEdits()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("the kept ranks do not depend on the backend");
    QFETCH(QString, action);
    QFETCH(bool, paged);
    QFETCH(int, parts);
    TestDatabase db(backend);
    fillMixed(db, 700);
    const QStringList every{QStringLiteral("id"), QStringLiteral("v"), QStringLiteral("w")};
    Query q;
    q.setUpdateTable(QStringLiteral("jx_mixed"));
    openMixed(q, paged);
    // Ranks of both columns and the find texts, then the view back to the result's own order.
    Query::setScanSplit(parts, 0);
    q.setSort(QStringLiteral("w"), Qt::AscendingOrder);
    q.setSort(QStringLiteral("v"), Qt::DescendingOrder);
    q.setFind(QStringLiteral("b"), every);
    if (paged)
        QCOMPARE(Query::lastScanParts(), parts);
    Query::setScanSplit(0, Query::kScanMinRows);
    q.setFind(QString(), every);
    q.setSort(QString());
    q.setCurrentRow(123);
    if (action == QLatin1String("add")) {
        q.append();
        q.setFieldValue(QStringLiteral("id"), 5000);
        q.setFieldValue(QStringLiteral("v"), QStringLiteral("阿毛b"));
        q.setFieldValue(QStringLiteral("w"), QStringLiteral("Ｗ3 北京"));
        q.post();
    } else if (action == QLatin1String("delete")) {
        q.deleteCurrent();
    } else {
        q.edit();
        const QVariant v = action == QLatin1String("edit to a new value") ? QVariant(QStringLiteral("7.25 ＢＢ"))
            : action == QLatin1String("edit to a value held")             ? QVariant(QStringLiteral("张三"))
                                                                          : QVariant();
        q.setFieldValue(QStringLiteral("v"), v);
        q.setFieldValue(QStringLiteral("w"), QStringLiteral("wB 上海"));
        q.post();
    }
    Query fresh;
    openMixed(fresh, false);
    const struct {
        const char *field;
        Qt::SortOrder order;
        const char *find;
    } views[] = {{"v", Qt::AscendingOrder, ""}, {"w", Qt::DescendingOrder, ""}, {"v", Qt::DescendingOrder, "b"},
                 {"", Qt::AscendingOrder, "北京"}, {"w", Qt::AscendingOrder, "bb"}};
    for (const auto &view : views) {
        for (Query *each : {&q, &fresh}) {
            each->setSort(QLatin1String(view.field), view.order);
            each->setFind(QString::fromUtf8(view.find), every);
        }
        QCOMPARE(q.recordCount(), fresh.recordCount());
        QCOMPARE(shownIds(q), shownIds(fresh));
    }
}

// The find folds most texts a byte at a time: for every character of the ranges it does so, and a
// few around them, the result is that of the QString folding.
void TestGrid::foldByBytesAsByQString()
{
    std::vector<std::pair<char32_t, char32_t>> ranges{{0x01, 0x2FF}, {0x1F00, 0x2100}, {0x2FF0, 0xA000}, {0xFE00, 0xFFFD}};
    for (const auto &[from, to] : ranges) {
        for (char32_t c = from; c <= to; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString text = QStringLiteral("A") + QString::fromUcs4(&c, 1) + QStringLiteral("z");
            const QByteArray utf8 = text.toUtf8();
            std::string folded;
            viewindex::appendFoldedUtf8(folded, utf8.constData(), utf8.size());
            const QByteArray expected = DataSet::foldForFind(text).toUtf8();
            QVERIFY2(QByteArray::fromStdString(folded) == expected, qPrintable(QString::number(uint(c), 16)));
        }
    }
    // Numbers and blobs as textOf gives them.
    for (const QVariant &v : {QVariant(qint64(-1234567890123)), QVariant(2.5), QVariant(1e20), QVariant(QByteArray("Ab\xff"))}) {
        viewindex::RawCell cell;
        if (v.typeId() == QMetaType::LongLong) {
            cell.kind = viewindex::RawCell::Integer;
            cell.integer = v.toLongLong();
        } else if (v.typeId() == QMetaType::Double) {
            cell.kind = viewindex::RawCell::Real;
            cell.real = v.toDouble();
        } else {
            cell.kind = viewindex::RawCell::Blob;
            cell.bytes = static_cast<const QByteArray *>(v.constData())->constData();
            cell.size = int(static_cast<const QByteArray *>(v.constData())->size());
        }
        std::string raw, fromVariant;
        viewindex::appendFolded(raw, cell);
        viewindex::appendFolded(fromVariant, v);
        const QByteArray expected = DataSet::foldForFind(DataSet::textOf(v)).toUtf8();
        QCOMPARE(QByteArray::fromStdString(raw), expected);
        QCOMPARE(QByteArray::fromStdString(fromVariant), expected);
    }
}

// The pass reports to the read-progress handler; stopped there, the sort is dropped and the rows
// show in the result's order, still read as they are shown.
void TestGrid::viewFromOnePassStopped()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("a server's results are read whole");
    TestDatabase db(backend);
    fillMixed(db, 9000);
    Query q;
    openMixed(q);
    QList<qint64> seen;
    DataSet::setReadProgress([&](qint64 done, qint64 total) {
        seen << done;
        return !(done > 0 && done < total);
    });
    const auto reset = qScopeGuard([] { DataSet::setReadProgress({}); });
    QVERIFY_THROWS_EXCEPTION(ReadCancelled, q.setSort(QStringLiteral("w")));
    QCOMPARE(seen.first(), qint64(0));
    QCOMPARE(seen.last(), qint64(9000)); // the end is reported when stopped too
    QVERIFY(q.sortField().isEmpty());
    QVERIFY(q.rowsRead() <= 2 * DataSet::kPageRows);
    QCOMPARE(q.text(8999, 0), QStringLiteral("9000"));
}

// Ctrl+C copies the rows selected with Ctrl and Shift as tab-separated text under a header line.
void TestGrid::copyRows()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    for (const char *name : {"甲", "乙\t丙", "丁", "戊"})
        db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values(:n, '1', '女')"),
                {{QStringLiteral("n"), QString::fromUtf8(name)}});
    TForm14 w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
    clickRow(grid, 0);
    clickRow(grid, 2, Qt::ControlModifier);
    clickRow(grid, 3, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("名称\t电话\t性别\n甲\t1\t女\n丁\t1\t女\n戊\t1\t女\n"));
    clickRow(grid, 0);
    clickRow(grid, 1, Qt::ShiftModifier);
    menuAction(grid, "gridCopyAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("名称\t电话\t性别\n甲\t1\t女\n\"乙\t丙\"\t1\t女\n"));
}

// 导出… writes what the grid shows, filtered and sorted: CSV with a BOM, RFC 4180 quoting, CRLF
// and the formula guard; XLSX with string cells (never formulas), a bold header, widths and the
// caption as the sheet name.
void TestGrid::exportCsvAndXlsx()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    const QString insert = QStringLiteral("insert into 受训人员信息(xh, xm, jg) values(:x, :m, :j)");
    const std::pair<const char *, const char *> rows[] = {
        {"=1+1", "北京"}, {"-3", "上海"}, {"a,b\"c", "北京"}, {"@x", "北京"}, {"\tt", "北京"}, {"普通", "北京"}};
    int n = 0;
    for (const auto &[name, place] : rows)
        db.exec(insert, {{QStringLiteral("x"), QString::number(++n)}, {QStringLiteral("m"), QString::fromUtf8(name)},
                         {QStringLiteral("j"), QString::fromUtf8(place)}});
    ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    type(child<QLineEdit>(&w, "gridFilter"), QStringLiteral("北京"));
    clickHeader(grid, 0);
    clickHeader(grid, 0); // 编号 descending

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    saveAs(boxes, csv, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(boxes.count(), 0);
    const QByteArray expected = QStringLiteral("\uFEFF编号,姓名,性别,籍贯,车牌号,等级\r\n"
                                               "6,普通,,北京,,\r\n"
                                               "5,'\tt,,北京,,\r\n"
                                               "4,'@x,,北京,,\r\n"
                                               "3,\"a,b\"\"c\",,北京,,\r\n"
                                               "1,'=1+1,,北京,,\r\n")
                                    .toUtf8();
    QCOMPARE(fileBytes(csv), expected);

    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    saveAs(boxes, xlsx, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(boxes.count(), 0);
    const QString sheet = unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    QVERIFY2(sheet.contains(QStringLiteral("<c r=\"B6\" t=\"inlineStr\"><is><t>=1+1</t></is></c>")), qPrintable(sheet));
    QVERIFY(!sheet.contains(QStringLiteral("<f>")));
    QVERIFY(sheet.contains(QStringLiteral("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>编号</t></is></c>")));
    // A number held as text is a number cell; other texts stay texts.
    QVERIFY2(sheet.contains(QStringLiteral("<c r=\"A2\"><v>6</v></c>")), qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("<c r=\"B2\" t=\"inlineStr\"><is><t>普通</t></is></c>")));
    QVERIFY(sheet.contains(QStringLiteral("<col min=\"1\" max=\"1\"")));
    QVERIFY(!sheet.contains(QStringLiteral("r=\"A7\"")));
    QVERIFY(unzipped(xlsx, QStringLiteral("xl/styles.xml")).contains(QStringLiteral("<b/>")));
    QVERIFY(unzipped(xlsx, QStringLiteral("xl/workbook.xml")).contains(QStringLiteral("name=\"") + w.windowTitle()));
    // The sheet went through the program's own minizip entry: deflated at the fastest level, which
    // zip's flags record ("S", super fast, in unzip's listing; the library's default shows "N").
    QProcess listing;
    listing.start(QStringLiteral("unzip"), {QStringLiteral("-v"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    QVERIFY(listing.waitForFinished());
    const QString listed = QString::fromUtf8(listing.readAllStandardOutput());
    QVERIFY2(listed.contains(QStringLiteral("Defl:S")), qPrintable(listed));

    // An empty grid: the header only.
    child<QLineEdit>(&w, "gridFilter")->setText(QStringLiteral("nothing"));
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    saveAs(boxes, empty, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(fileBytes(empty), QStringLiteral("\uFEFF编号,姓名,性别,籍贯,车牌号,等级\r\n").toUtf8());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"empty.csv", "t.csv", "t.xlsx"}));
}

// A file that cannot be written: a clear message, nothing left under the name, the grid usable.
void TestGrid::exportStreamsTheRowsShown_data()
{
    QTest::addColumn<int>("sortColumn"); // -1: the result's own order
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("find");
    QTest::newRow("own order") << -1 << 0 << QString();
    QTest::newRow("姓名 descending") << 1 << 2 << QString();
    QTest::newRow("find 张, 编号 ascending") << 0 << 1 << QStringLiteral("张");
}

// An export of a list read as it is shown writes exactly the rows and the order the grid shows,
// and keeps in memory no more rows than it found there.
void TestGrid::exportStreamsTheRowsShown()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, sortColumn);
    QFETCH(int, clicks);
    QFETCH(QString, find);
    TestDatabase db(backend);
    fillTrainees(db, 3000);
    ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    DataSet *ds = grid->dataSet();
    if (!find.isEmpty()) {
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
        type(child<QLineEdit>(&w, "gridFilter"), find);
    }
    for (int i = 0; i < clicks; ++i)
        clickHeader(grid, sortColumn);
    QApplication::processEvents(); // the rows shown are painted, their pages read
    if (backend == QLatin1String("sqlite"))
        QVERIFY(!ds->isComplete());
    const int heldBefore = ds->rowsRead();

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    saveAs(boxes, csv, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(ds->rowsRead(), heldBefore);
    saveAs(boxes, xlsx, [&] { menuAction(grid, "gridExportAction")->trigger(); });
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(ds->rowsRead(), heldBefore);

    // What the grid shows, read after the exports.
    const int rows = ds->recordCount();
    QVERIFY(rows > 2 * DataSet::kPageRows);
    const QVector<int> columns = grid->shownColumns();
    QByteArray expected("\xEF\xBB\xBF");
    QStringList line;
    for (int c : columns)
        line << ui::csvField(grid->columnTitle(c));
    expected += line.join(QLatin1Char(',')).toUtf8() + "\r\n";
    QStringList numbers, names;
    for (int r = 0; r < rows; ++r) {
        line.clear();
        for (int c : columns)
            line << ui::csvField(grid->cellText(r, c));
        expected += line.join(QLatin1Char(',')).toUtf8() + "\r\n";
        numbers << grid->cellText(r, 0);
        names << grid->cellText(r, 1);
    }
    const QByteArray written = fileBytes(csv);
    QCOMPARE(written.count('\n'), rows + 1);
    QVERIFY(written == expected);

    // The workbook: every part whole (its sheet is deflated in pieces, each checked by its CRC),
    // 编号 as number cells and 姓名 as texts, row after row, a NULL name no cell.
    QProcess check;
    check.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), xlsx});
    QVERIFY(check.waitForFinished());
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
    const QString sheet = unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (find.isEmpty())
        QVERIFY(sheet.toUtf8().size() > 2 * 128 * 1024); // more than two pieces
    QStringList sheetNumbers, sheetNames;
    for (int r = 0; r < rows; ++r) {
        sheetNumbers << QString();
        sheetNames << QString();
    }
    static const QRegularExpression cell(QStringLiteral("<c r=\"([AB])(\\d+)\"[^>]*>(?:<v>([^<]*)</v>|<is><t>([^<]*)</t></is>)</c>"));
    for (auto it = cell.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int r = m.captured(2).toInt() - 2;
        if (r < 0)
            continue;
        QVERIFY(r < rows);
        (m.captured(1) == QLatin1String("A") ? sheetNumbers : sheetNames)[r] = m.captured(3) + m.captured(4);
    }
    QCOMPARE(sheetNumbers, numbers);
    QCOMPARE(sheetNames, names);
}

void TestGrid::exportErrors()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    fillTrainees(db, 3);
    ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ro"));
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    for (const QString &name : {QStringLiteral("missing/t.csv"), QStringLiteral("ro/t.xlsx"), QStringLiteral("ro/t.csv")}) {
        boxes.clear();
        const QString path = dir.filePath(name);
        saveAs(boxes, path, [&] { menuAction(grid, "gridExportAction")->trigger(); });
        if (boxes.count() == 0 && geteuid() == 0)
            continue; // root writes into a read-only folder
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains(QStringLiteral("无法写入文件")), qPrintable(boxes.last().text));
        QVERIFY(!QFile::exists(path));
        QVERIFY(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    QCOMPARE(grid->model()->rowCount(), 3);
}

// A long export shows its progress; 取消 stops it and leaves no file, and says nothing more.
void TestGrid::exportCancelled()
{
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("sqlite"))
        QSKIP("the export reads the rows in memory: one backend is enough");
    TestDatabase db(backend);
    Query q;
    q.setSql(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
                            "select i, 'row ' || i as t, printf('%0200d', i) as u, i * 2 as v, 'col ' || i as w, "
                            "printf('%060d', i) as x from n"));
    q.open();
    QWidget window;
    window.setObjectName(QStringLiteral("longWindow"));
    auto *grid = new ui::DataGrid(&window, QStringLiteral("grid"));
    grid->setDataSource(newDataSource(&q, &window, QStringLiteral("ds")));
    window.show();
    QTemporaryDir dir;
    // A workbook of these rows takes over a second to write (a file of CSV text much less, too
    // little for the dialog; it counts its rows the same way).
    for (const QString &name : {QStringLiteral("long.xlsx")}) {
        ModalAnswerer boxes;
        const QString path = dir.filePath(name);
        boxes.handleNextWindow([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // The file dialog may still be the modal window at the next look: only a progress dialog
        // is cancelled.
        QString progress;
        for (int i = 0; i < 3; ++i)
            boxes.handleNextWindow([&](QWidget *w) {
                if (auto *dialog = qobject_cast<QProgressDialog *>(w)) {
                    progress = w->objectName();
                    dialog->cancel();
                }
            });
        menuAction(grid, "gridExportAction")->trigger();
        QCOMPARE(progress, QStringLiteral("exportProgress"));
        QCOMPARE(boxes.count(), 0);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// 打印… and the report print the rows and columns shown, in their order, under the caption.
void TestGrid::printShown()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    fillTrainees(db, 20);
    ModalAnswerer boxes;
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    type(child<QLineEdit>(&w, "gridFilter"), QStringLiteral("李四")); // 1, 6, 11, 16
    clickHeader(grid, 0);
    clickHeader(grid, 0);
    bool previewed = false;
    boxes.handleNextWindow([&](QWidget *win) {
        previewed = qobject_cast<report::ReportPreview *>(win) != nullptr;
        win->close();
    });
    menuAction(grid, "gridPrintAction")->trigger();
    QVERIFY(previewed);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    QVERIFY(report::printGridReportToPdf(grid, grid->caption(), pdf));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished());
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(w.windowTitle()), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("张三")));
    QStringList numbers;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("李四")))
            numbers << line.simplified().section(QLatin1Char(' '), 0, 0);
    QCOMPARE(numbers, (QStringList{"16", "11", "6", "1"}));
}

// A width the user drags is kept per user and comes back in the next window (the next start reads
// the same file); 恢复默认列宽 gives the window's own widths back.
void TestGrid::rememberedWidths()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    const QString settingsFile = ui::userLayout().fileName();
    QVERIFY2(settingsFile.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))), qPrintable(settingsFile));
    int defaultWidth = 0;
    {
        TForm14 w;
        w.show();
        auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
        QHeaderView *h = grid->horizontalHeader();
        defaultWidth = h->sectionSize(0);
        // The user drags the first column's right edge 40 pixels to the right.
        QWidget *vp = h->viewport();
        const QPoint edge(h->sectionViewportPosition(0) + h->sectionSize(0) - 1, h->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, edge, vp->mapToGlobal(edge), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &press);
        const QPoint to = edge + QPoint(40, 0);
        QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &release);
        QCOMPARE(h->sectionSize(0), defaultWidth + 40);
    }
    QVERIFY(QFile::exists(settingsFile));
    {
        TForm14 w;
        w.show();
        auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
        QCOMPARE(grid->horizontalHeader()->sectionSize(0), defaultWidth + 40);
        menuAction(grid, "gridRestoreWidthsAction")->trigger();
        QCOMPARE(grid->horizontalHeader()->sectionSize(0), defaultWidth);
    }
    TForm14 w;
    w.show();
    QCOMPARE(child<ui::DataGrid>(&w, "DBGridEh1")->horizontalHeader()->sectionSize(0), defaultWidth);
}

// A resizable window the user resized and moved opens so again; one the program alone sized does
// not change (so windows the user never touched open as they always did).
void TestGrid::rememberedWindowPlace()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    QSize shown;
    QRect asLeft;
    {
        Txsxxll w;
        w.show();
        QVERIFY(w.minimumSize() != w.maximumSize());
        shown = w.size();
        w.resize(shown + QSize(10, 10)); // the program's own sizing is not kept
        w.hide();
        QVERIFY(!ui::userLayout().contains(QStringLiteral("windows/xsxxll")));
        w.show();
        // The user drags the window's frame: the window system reports the new geometry.
        w.windowHandle()->setGeometry(QRect(w.windowHandle()->geometry().topLeft() + QPoint(7, 9), shown + QSize(80, 60)));
        QTRY_COMPARE(w.size(), shown + QSize(80, 60));
        asLeft = w.geometry();
        w.hide();
    }
    Txsxxll again;
    again.show();
    QCOMPARE(again.geometry(), asLeft);
    ui::userLayout().remove(QStringLiteral("windows/xsxxll"));
}

// Home/End/PgUp/PgDn and Ctrl+Home/End move through the rows; Shift+F10 and the menu key open the
// context menu.
void TestGrid::keys()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    fillTrainees(db);
    Txsxxll w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    grid->setFocus();
    grid->clickCell(0, 1);
    const auto row = [&] { return grid->currentIndex().row(); };
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(row(), 299);
    QCOMPARE(grid->dataSet()->currentRow(), 299);
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(row(), 0);
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(row(), 299);
    QTest::keyClick(grid, Qt::Key_PageUp);
    QVERIFY(row() > 250 && row() < 299);
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(row(), 0);
    QTest::keyClick(grid, Qt::Key_PageDown);
    QVERIFY(row() > 0 && row() < 50);
    for (const auto &[key, mods] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                    std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        QTest::keyClick(grid, key, mods);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("gridMenu"));
        menu->close();
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
