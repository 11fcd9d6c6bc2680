// Faults of the shared grid and its neighbours, each tried on real windows: the edit boxes follow
// whatever moves the current row, numbers held as text sort and export as numbers, a window keeps
// the size the user gave it from one showing to the next, and charts of counts have whole ticks.
#include "data/datamodule.h"
#include "data/query.h"
#include "forms/editors/Unit14.h"
#include "forms/registers/pingding.h"
#include "forms/school/chartsWindow.h"
#include "support/bulk.h"
#include "support/controls.h"
#include "support/modal.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include "ui/userlayout.h"
#include <QAbstractBarSeries>
#include <QChart>
#include <QChartView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QValueAxis>
#include <QWindow>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>

using jxtest::child;
using jxtest::gridColumn;
using jxtest::ModalAnswerer;
using jxtest::TestDatabase;

namespace {
using jxtest::gridRow;

// The grid row whose cell in `column` shows `text`, or -1.
QStringList column(TestDatabase &db, const QString &sql)
{
    QStringList out;
    for (const QStringList &r : db.rows(sql))
        out << r.value(0);
    out.sort();
    return out;
}

// The filter bar's box, opened as Ctrl+F opens it.
QLineEdit *openFilter(ui::DataGrid *grid)
{
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    return child<QLineEdit>(grid->window(), "gridFilter");
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One cell of a worksheet as the file holds it: a number (its value and the format code of its
// style, empty for the general format) or a text.
struct SheetCell {
    bool number = false;
    QString value;
    QString format;
};

// The cells of the first column of an .xlsx file's first sheet, from its second row on, read from
// the workbook's XML (the sheet, its shared strings and its styles).
QList<SheetCell> firstColumnOf(const QString &xlsx)
{
    const auto member = [&](const char *name) {
        return run(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QLatin1String(name)});
    };
    QStringList shared;
    QXmlStreamReader strings(member("xl/sharedStrings.xml"));
    QString text;
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QLatin1String("si"))
            text.clear();
        else if (strings.isStartElement() && strings.name() == QLatin1String("t"))
            text += strings.readElementText();
        else if (strings.isEndElement() && strings.name() == QLatin1String("si"))
            shared << text;
    }
    // numFmtId -> formatCode; the built-in ones a workbook does not list.
    QHash<QString, QString> codes{{QStringLiteral("1"), QStringLiteral("0")}, {QStringLiteral("2"), QStringLiteral("0.00")}};
    QStringList styleFormats;      // cellXfs index -> numFmtId
    QXmlStreamReader styles(member("xl/styles.xml"));
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == QLatin1String("numFmt"))
            codes.insert(styles.attributes().value(QLatin1String("numFmtId")).toString(),
                         styles.attributes().value(QLatin1String("formatCode")).toString());
        else if (styles.isStartElement() && styles.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (styles.isEndElement() && styles.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        else if (inCellXfs && styles.isStartElement() && styles.name() == QLatin1String("xf"))
            styleFormats << styles.attributes().value(QLatin1String("numFmtId")).toString();
    }
    QList<SheetCell> cells;
    QXmlStreamReader sheet(member("xl/worksheets/sheet1.xml"));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement() || sheet.name() != QLatin1String("c"))
            continue;
        const QString ref = sheet.attributes().value(QLatin1String("r")).toString();
        const QString type = sheet.attributes().value(QLatin1String("t")).toString();
        const int style = sheet.attributes().value(QLatin1String("s")).toInt();
        if (!ref.startsWith(QLatin1Char('A')) || ref == QLatin1String("A1"))
            continue;
        SheetCell cell;
        QString v;
        while (!(sheet.isEndElement() && sheet.name() == QLatin1String("c")) && !sheet.atEnd()) {
            sheet.readNext();
            if (sheet.isStartElement() && (sheet.name() == QLatin1String("v") || sheet.name() == QLatin1String("t")))
                v += sheet.readElementText();
        }
        if (type == QLatin1String("s")) {
            cell.value = shared.value(v.toInt());
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            cell.value = v;
        } else {
            cell.number = true;
            cell.value = v;
            cell.format = codes.value(styleFormats.value(style));
        }
        cells << cell;
    }
    return cells;
}

// A window over `sql` with a grid of its own, for the sort and the export.
struct ListWindow {
    QWidget window;
    Query query;
    ui::DataGrid *grid = nullptr;
    ListWindow(const QString &sql, bool paged)
    {
        window.setObjectName(QStringLiteral("numbersWindow"));
        window.setWindowTitle(QStringLiteral("金额"));
        query.setPaging(paged);
        query.setSql(sql);
        query.open();
        grid = new ui::DataGrid(&window, QStringLiteral("grid"));
        grid->setDataSource(newDataSource(&query, &window, QStringLiteral("ds")));
        window.resize(400, 300);
    }
};

// The labels of a value axis from its ticks, as the chart draws them.
QStringList tickLabels(const QValueAxis *axis)
{
    QStringList labels;
    const double min = axis->min(), max = axis->max();
    const auto label = [&](double v) {
        return QString::asprintf(axis->labelFormat().toLatin1().constData(), v);
    };
    if (axis->tickType() == QValueAxis::TicksDynamic) {
        const double step = axis->tickInterval();
        double first = axis->tickAnchor() + std::ceil((min - axis->tickAnchor()) / step - 1e-9) * step;
        for (double v = first; v <= max + 1e-9; v += step)
            labels << label(v);
    } else {
        const int n = axis->tickCount();
        for (int i = 0; i < n; ++i)
            labels << label(min + (max - min) * i / (n - 1));
    }
    return labels;
}

} // namespace

class TestGridFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { jxtest::addBackendRows(); }
    void departmentBoxFollowsCurrentRow();
    void editorBoxesFollowCurrentRow();
    void numbersHeldAsTextSort_data();
    void numbersHeldAsTextSort();
    void numbersExportAsNumbers();
    void windowSizeKeptWithinSession();
    void countsHaveWholeTicks_data();
    void countsHaveWholeTicks();
};

// 部门管理: a find that hides the row the box names, a delete, a sort and an add each leave the box
// naming the highlighted row, which is the row 删除 takes.
void TestGridFaults::departmentBoxFollowsCurrentRow()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    db.exec(QStringLiteral("insert into 部门(名称) values('培训一部'), ('培训二部'), ('销售部'), ('后勤部')"));
    ModalAnswerer boxes;
    TformYX w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGrid1");
    auto *name = child<QLineEdit>(&w, "Edit1");
    auto *del = child<QPushButton>(&w, "b_sc");
    const auto current = [&] { return grid->cellText(grid->dataSet()->currentRow(), 0); };
    QCOMPARE(name->text(), QStringLiteral("新增测试")); // the first reading moves nothing

    grid->clickCell(gridRow(grid, 0, QStringLiteral("培训二部")), 0);
    QCOMPARE(name->text(), QStringLiteral("培训二部"));
    QLineEdit *filter = openFilter(grid);
    filter->setText(QStringLiteral("一"));
    QCOMPARE(gridColumn(grid, 0), QStringList{QStringLiteral("培训一部")});
    QCOMPARE(name->text(), QStringLiteral("培训一部"));
    QCOMPARE(grid->currentIndex().row(), grid->dataSet()->currentRow());

    // A find that shows the record again keeps it; one that hides every row leaves the box alone
    // (删除 has no row to take then), and the next row shown is named again.
    filter->setText(QStringLiteral("培训"));
    QCOMPARE(name->text(), QStringLiteral("培训一部"));
    QCOMPARE(current(), QStringLiteral("培训一部"));
    filter->setText(QStringLiteral("无此部门"));
    QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(name->text(), QStringLiteral("培训一部"));
    filter->clear();
    QCOMPARE(name->text(), current());

    // 删除 takes the row the box names; afterwards the box names the row that took its place.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("销售部")), 0);
    filter->setText(QStringLiteral("部"));
    QCOMPARE(name->text(), QStringLiteral("销售部"));
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(column(db, QStringLiteral("select 名称 from 部门")),
             jxtest::sorted({QStringLiteral("培训一部"), QStringLiteral("培训二部"), QStringLiteral("后勤部")}));
    QCOMPARE(name->text(), current());
    QVERIFY(name->text() != QStringLiteral("销售部"));

    // A sort keeps the record, and the box keeps what was typed in it.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("后勤部")), 0);
    name->setText(QStringLiteral("后勤部 "));
    grid->cycleSort(0);
    QCOMPARE(current(), QStringLiteral("后勤部"));
    QCOMPARE(name->text(), QStringLiteral("后勤部 "));

    // After 增加 the list is read again on the row added, which the box names.
    QTest::keyClick(filter, Qt::Key_Escape);
    name->setText(QStringLiteral(" 新部 "));
    child<QPushButton>(&w, "b_bc")->click();
    QCOMPARE(current(), QStringLiteral("新部"));
    QCOMPARE(name->text().trimmed(), QStringLiteral("新部"));
    boxes.answer(QMessageBox::Yes);
    del->click();
    QCOMPARE(column(db, QStringLiteral("select 名称 from 部门")),
             jxtest::sorted({QStringLiteral("培训一部"), QStringLiteral("培训二部"), QStringLiteral("后勤部")}));
    QCOMPARE(boxes.count(), 2);
}

// 教练用操作: a find, a delete by another clerk and a find that shows no row move the boxes with
// the current row; 保存 writes the row they show, never one row's values over another.
void TestGridFaults::editorBoxesFollowCurrentRow()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    for (const auto &[n, t] : {std::pair{"张三", "1"}, std::pair{"李四", "2"}, std::pair{"王五", "3"}})
        db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values(:n, :t, '男')"),
                {{QStringLiteral("n"), QString::fromUtf8(n)}, {QStringLiteral("t"), QString::fromUtf8(t)}});
    ModalAnswerer boxes;
    TForm14 w;
    w.show();
    auto *grid = child<ui::DataGrid>(&w, "DBGridEh1");
    auto *name = child<QLineEdit>(&w, "Edit1");
    auto *phone = child<QLineEdit>(&w, "Edit2");
    const auto phones = [&] {
        return db.rows(QStringLiteral("select 名称, 电话 from 教练 order by 电话"));
    };

    grid->clickCell(1, 0); // 李四
    QLineEdit *filter = openFilter(grid);
    filter->setText(QStringLiteral("王"));
    QCOMPARE(name->text(), QStringLiteral("王五"));
    QCOMPARE(phone->text(), QStringLiteral("3"));
    phone->setText(QStringLiteral("33"));
    child<QPushButton>(&w, "Button2")->click();
    QCOMPARE(db.scalar(QStringLiteral("select 电话 from 教练 where 名称 = '王五'")), QStringLiteral("33"));
    QCOMPARE(db.scalar(QStringLiteral("select 电话 from 教练 where 名称 = '李四'")), QStringLiteral("2"));

    // No row shown: the boxes are emptied, so 保存 (which would start a new row) does nothing.
    name->setText(QStringLiteral("王五"));
    phone->setText(QStringLiteral("34"));
    filter->setText(QStringLiteral("无此人"));
    QCOMPARE(name->text(), QString());
    QCOMPARE(phone->text(), QString());
    child<QPushButton>(&w, "Button2")->click();
    QCOMPARE(db.count(QStringLiteral("教练")), 3);
    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(name->text(), grid->cellText(grid->dataSet()->currentRow(), 0));

    // Another clerk deletes the row shown: the warning, and the boxes show the row now current.
    grid->clickCell(gridRow(grid, 0, QStringLiteral("张三")), 0);
    phone->setText(QStringLiteral("11"));
    db.exec(QStringLiteral("delete from 教练 where 名称 = '张三'"));
    child<QPushButton>(&w, "Button2")->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("该记录已被其他用户删除，请刷新后重试"));
    QCOMPARE(name->text(), grid->cellText(grid->dataSet()->currentRow(), 0));
    QCOMPARE(phone->text(), grid->cellText(grid->dataSet()->currentRow(), 1));
    child<QPushButton>(&w, "Button2")->click(); // writes the row shown as it is
    QCOMPARE(phones(), (QList<QStringList>{{QStringLiteral("李四"), QStringLiteral("2")},
                                           {QStringLiteral("王五"), QStringLiteral("33")}}));
    QCOMPARE(boxes.count(), 1);
}

void TestGridFaults::numbersHeldAsTextSort_data()
{
    QTest::addColumn<QStringList>("values");    // in the table's order
    QTest::addColumn<QStringList>("ascending"); // as the sort shows them
    QTest::newRow("negatives and decimals")
        << QStringList{"2", "-3", "10", "1.5", "85.5", "-10", "9", "1.25"}
        << QStringList{"-10", "-3", "1.25", "1.5", "2", "9", "10", "85.5"};
    QTest::newRow("digits beyond a double's")
        << QStringList{"110101199001011235", "99", "110101199001011234", "-110101199001011234"}
        << QStringList{"-110101199001011234", "99", "110101199001011234", "110101199001011235"};
    QTest::newRow("zeros, signs and points")
        << QStringList{"0500", "+8", "006", "-0.5", ".75", "3.", "-.25"}
        << QStringList{"-0.5", "-.25", ".75", "3.", "006", "+8", "0500"};
    QTest::newRow("blanks around")
        << QStringList{" 12", "3 ", "-4"} << QStringList{"-4", "3 ", " 12"};
    QTest::newRow("texts after numbers")
        << QStringList{"甲", "10", "1e3", "abc", "9", "-", "1.2.3"}
        << QStringList{"9", "10", "-", "1.2.3", "1e3", "甲", "abc"};
    QTest::newRow("no numbers: digit runs")
        << QStringList{"A10", "A9", "B1"} << QStringList{"A9", "A10", "B1"};
}

// Texts that read as numbers sort by their value, exactly also past a double's digits, both ways,
// NULLs last; read whole or looked at in one pass (the embedded database's long lists), the same.
void TestGridFaults::numbersHeldAsTextSort()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QStringList, values);
    QFETCH(QStringList, ascending);
    TestDatabase db(backend);
    // More rows than a page, so that a plain SELECT is read as it is shown on the embedded database.
    const int rows = 300;
    jxtest::insertRows(db.check(), QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, rows,
                       [&](int row, int col) {
                           if (col == 0)
                               return QVariant(QString::number(row));
                           return row < values.size() ? QVariant(values.at(row)) : QVariant(QMetaType::fromType<QString>());
                       });
    for (const bool paged : {true, false}) {
        ListWindow l(QStringLiteral("select 金额, 名称 from 等级"), paged);
        l.window.show();
        l.grid->cycleSort(0);
        QCOMPARE(gridColumn(l.grid, 0).mid(0, values.size()), ascending);
        QCOMPARE(l.grid->cellText(rows - 1, 0), QString());
        l.grid->cycleSort(0);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(gridColumn(l.grid, 0).mid(0, values.size()), descending);
        QCOMPARE(l.grid->cellText(rows - 1, 0), QString());
    }
}

// The export writes texts that sort as numbers as number cells, but for those a number would
// change (leading zeros, more digits than a spreadsheet keeps, a leading plus); decimals keep their
// places. The CSV guard against formulas leaves plain numbers alone.
void TestGridFaults::numbersExportAsNumbers()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    struct Case {
        const char *text;
        bool number;        // a number cell in the workbook
        const char *value;  // its value as the sheet holds it
        const char *format; // its format code; empty: general
        const char *csv;    // the CSV field
    };
    const Case cases[] = {
        {"-5", true, "-5", "", "-5"},
        {"85.5", true, "85.5", "0.0", "85.5"},
        {"1.50", true, "1.5", "0.00", "1.50"},
        {"0.25", true, "0.25", "0.00", "0.25"},
        {"-0.5", true, "-0.5", "0.0", "-0.5"},
        {"13812345678", true, "13812345678", "", "13812345678"},
        {"123456789012345", true, "123456789012345", "0", "123456789012345"},
        {"0500", false, "0500", "", "0500"},
        {"110101199001011234", false, "110101199001011234", "", "110101199001011234"},
        {"1234567890.123456", false, "1234567890.123456", "", "1234567890.123456"},
        {"+86 138 0000 0000", false, "+86 138 0000 0000", "", "'+86 138 0000 0000"},
        {"+5", false, "+5", "", "'+5"},
        {"-0", false, "-0", "", "'-0"},
        {".5", false, ".5", "", ".5"},
        {"3.", false, "3.", "", "3."},
        {" 12", false, " 12", "", " 12"},
        {"-", false, "-", "", "'-"},
        {"=1+1", false, "=1+1", "", "'=1+1"},
        {"-3-4", false, "-3-4", "", "'-3-4"},
        {"1e3", false, "1e3", "", "1e3"},
    };
    const int n = int(std::size(cases));
    jxtest::insertRows(db.check(), QStringLiteral("等级"), {QStringLiteral("名称"), QStringLiteral("金额")}, n,
                       [&](int row, int col) {
                           return col == 0 ? QVariant(QString::number(row)) : QVariant(QString::fromUtf8(cases[row].text));
                       });
    ListWindow l(QStringLiteral("select 金额 from 等级 order by cast(名称 as integer)"), true);
    l.window.show();
    QCOMPARE(l.grid->model()->rowCount(), n);
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("numbers.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("numbers.csv"));
    ui::exportGrid(l.grid, xlsx);
    ui::exportGrid(l.grid, csv);
    const QList<SheetCell> cells = firstColumnOf(xlsx);
    QCOMPARE(cells.size(), n);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), n + 2); // the header, the rows, and the empty text after the last break
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        const QString what = QString::fromUtf8(c.text);
        QVERIFY2(cells.at(i).number == c.number, qPrintable(what));
        QCOMPARE(cells.at(i).value, QString::fromUtf8(c.value));
        QCOMPARE(cells.at(i).format, QString::fromUtf8(c.format));
        QCOMPARE(lines.at(i + 1), QString::fromUtf8(c.csv));
        QCOMPARE(ui::csvField(what), QString::fromUtf8(c.csv));
    }
}

// A window the user resized and moved comes back so at its next showing, in the same run as in
// the next one; the windows that size themselves by their layout (部门管理) too.
void TestGridFaults::windowSizeKeptWithinSession()
{
    QFETCH_GLOBAL(QString, backend);
    TestDatabase db(backend);
    const QString key = QStringLiteral("windows/formYX");
    ui::userLayout().remove(key);
    QRect asLeft;
    {
        TformYX w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The user drags the frame: the window system reports the new geometry.
        const QRect frame = w.windowHandle()->geometry();
        w.windowHandle()->setGeometry(QRect(frame.topLeft() + QPoint(15, 12), frame.size() + QSize(120, 90)));
        QTRY_COMPARE(w.size(), frame.size() + QSize(120, 90));
        asLeft = w.geometry();
        w.close();
        for (int showing = 0; showing < 2; ++showing) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.geometry(), asLeft);
            w.close();
        }
    }
    TformYX next;
    next.show();
    QCOMPARE(next.geometry(), asLeft);
    next.close();
    ui::userLayout().remove(key);
}

void TestGridFaults::countsHaveWholeTicks_data()
{
    QTest::addColumn<int>("most"); // trainees of the largest grade
    for (int most : {1, 2, 3, 7, 12, 37, 240})
        QTest::newRow(qPrintable(QString::number(most))) << most;
}

// 驾照等级 counts trainees: its axis is labelled with whole numbers, each once, up to the count and
// beyond it, in the window and in the exported picture.
void TestGridFaults::countsHaveWholeTicks()
{
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, most);
    TestDatabase db(backend);
    jxtest::insertRows(db.check(), QStringLiteral("受训人员信息"), {QStringLiteral("xh"), QStringLiteral("zy")}, most + 1,
                       [&](int row, int col) {
                           return col == 0 ? QVariant(QString::number(row + 1))
                                           : QVariant(row < most ? QStringLiteral("C1") : QStringLiteral("C2"));
                       });
    ModalAnswerer boxes;
    TchartsWindow w;
    w.show();
    w.chartTabs->setCurrentIndex(TchartsWindow::Grades);
    auto *view = qobject_cast<QChartView *>(w.view(TchartsWindow::Grades));
    QVERIFY2(view, "the charts module drew no chart view");
    QValueAxis *axis = nullptr;
    for (QAbstractAxis *a : view->chart()->axes(Qt::Vertical))
        axis = axis ? axis : qobject_cast<QValueAxis *>(a);
    QVERIFY(axis);
    const QStringList labels = tickLabels(axis);
    QVERIFY2(labels.size() >= 2 && labels.size() <= 12, qPrintable(labels.join(QLatin1Char(' '))));
    QCOMPARE(labels.first(), QStringLiteral("0"));
    for (int i = 1; i < labels.size(); ++i) {
        bool whole = false;
        const int v = labels.at(i).toInt(&whole);
        QVERIFY2(whole && v > labels.at(i - 1).toInt(), qPrintable(labels.join(QLatin1Char(' '))));
    }
    QVERIFY(labels.last().toInt() >= most);
    QVERIFY(axis->max() == labels.last().toDouble());

    // The exported picture draws the same labels up the axis: the numbers left of the first bar's
    // category, from the bottom up.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("grades.pdf"));
    w.exportPdf(TchartsWindow::Grades, pdf);
    const QString words = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                 "yMax=\"[\\d.]+\">([^<]*)</word>"));
    double firstCategory = 1e9;
    QList<std::pair<double, QString>> numbers; // (y, text)
    for (auto m = word.globalMatch(words); m.hasNext();) {
        const auto hit = m.next();
        if (hit.captured(4) == QLatin1String("C1"))
            firstCategory = hit.captured(1).toDouble();
        if (QRegularExpression(QStringLiteral("^\\d+$")).match(hit.captured(4)).hasMatch())
            numbers.append({hit.captured(2).toDouble(), hit.captured(4) + QLatin1Char('@') + hit.captured(3)});
    }
    QStringList drawn;
    std::sort(numbers.begin(), numbers.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[y, text] : numbers) {
        const QStringList parts = text.split(QLatin1Char('@'));
        if (parts.at(1).toDouble() < firstCategory)
            drawn << parts.at(0);
    }
    QCOMPARE(drawn, labels);
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestGridFaults)
#include "tst_gridfaults.moc"
