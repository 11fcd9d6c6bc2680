// Tests of the grid report: layout cases, painted pages, PDF text read back, and the modal preview.
#include "data/dataset.h"
#include "report/gridreport.h"
#include "support/modal.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpainter.h"
#include "report/reportpreview.h"
#include "ui/grid.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using namespace report;

namespace {

// Builds a minimal report input: one column per width, titled 列1, 列2 and so on, with default
// footers. The rows exist only as recordCount; their texts come later from the callback given to
// the painter, so a layout case can ask for 10000 rows without making any.
ReportInput makeInput(const QVector<int> &widths, int rows, const QString &title = QStringLiteral("教练信息"))
{
    ReportInput in;
    in.title = title;
    in.recordCount = rows;
    for (int i = 0; i < widths.size(); ++i)
        in.columns.append({QStringLiteral("列%1").arg(i + 1), widths.at(i), {}});
    return in;
}

// A fixed print time makes the time line comparable as an exact string. Month, day, hour, minute
// and second are single digits, so the zero padding in 2024-05-06 07:08:09 is tested too.
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));

// Gives a text that names its own position, as in r46c0. The leading r and the c after the row
// number keep a search for r0c0 from matching r10c0, so a test can tell which rows landed on a
// page.
QString cell(int row, int column) { return QStringLiteral("r%1c%2").arg(row).arg(column); }

// Prints all pages to a PDF file. QVERIFY returns from the function it stands in, so this helper
// must be void, and a failed print is recorded here while the calling test carries on to its own
// checks.
void printToPdf(const ReportLayout &layout, const ReportPainter::CellText &text, const QString &path)
{
    const ReportPainter painter(layout, text);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Paper, orientation and margins have to be on the printer before printReport starts painting,
    // as a running print job cannot take over a new page layout for its first page.
    setupPrinter(printer, layout);
    QVERIFY(printReport(painter, printer));
}

// Runs a command line tool and returns its standard output. A timeout after 60 seconds or a
// nonzero exit code gives a text such as "<pdfinfo failed: ...>" instead, so the comparison in the
// calling test fails and can show the cause.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text of one page (1-based), or of the whole document.
QString pdfText(const QString &path, int page = 0)
{
    QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    // The same number as first and last page limits the output to that page. With page 0 neither
    // option is passed and pdftotext reads the whole document.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The final "-" makes pdftotext write to standard output, which is where run() picks the text
    // up, instead of to a file beside the PDF.
    return run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
}

// Picks one value from the "key: value" lines of pdfinfo: "Pages:   3" gives "3" for the key
// Pages. The key goes into the pattern unescaped, so it must hold no regular expression
// characters. A missing key or a failed run gives an empty string.
QString pdfInfo(const QString &path, const QString &key)
{
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    // Without MultilineOption the ^ and $ would match only at the ends of the whole output, and
    // keys below the first line would not be found.
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key), QRegularExpression::MultilineOption);
    return re.match(info).captured(1).trimmed();
}

// Allows white space around the number, because the label, the number and the suffix are placed as
// three separate texts and pdftotext may put blanks between them.
QRegularExpression pageFooter(int page)
{
    return QRegularExpression(QStringLiteral("第\\s*%1\\s*页").arg(page));
}

// The streams of a PDF written by Qt (page contents among them), decompressed, one after another.
QByteArray pdfStreams(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pdf = file.readAll();
    QByteArray out;
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at)) {
        // Skips the 7 characters of "stream\n", so that the position stands on the first data
        // byte.
        at += 7;
        const qsizetype end = pdf.indexOf("endstream", at);
        if (end < 0)
            break;
        const QByteArray data = pdf.mid(at, end - at);
        // The dictionary that says how a stream is packed stands before it, between the object's "
        // obj" and the stream keyword. Searching backwards from the data finds the nearest one,
        // which belongs to this stream.
        const qsizetype object = pdf.lastIndexOf(" obj", at);
        if (object >= 0 && pdf.mid(object, at - object).contains("/FlateDecode")) {
            QByteArray zipped(4, '\0'); // qUncompress wants the size first; an upper bound will do
            // qUncompress reads the first four bytes as a big-endian size, which a plain zlib
            // stream in a PDF does not have. The value written is 16 MiB.
            qToBigEndian<quint32>(1u << 24, zipped.data());
            out += qUncompress(zipped + data) + '\n';
        } else {
            out += data;
        }
        // Continuing behind the whole word matters: "endstream\n" itself contains "stream\n", and
        // a search that started inside it would take the bytes between two objects for another
        // stream.
        at = end + 9; // past "endstream"
    }
    return out;
}

// Paints one page at 96 dpi without margins, one image pixel per report pixel.
QImage paintImage(const ReportLayout &layout, const ReportPainter::CellText &text, int page = 0)
{
    QImage image(layout.printableSize.toSize(), QImage::Format_RGB32);
    // 3780 dots per metre are 96 dpi (96 / 0.0254 is about 3779.5). The resolution is set before
    // painting because fonts sized in points take their pixel size from the device.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    QPainter p(&image);
    ReportPainter(layout, text).paintPage(p, page);
    return image;
}

// Rows held in memory, for grids in tests.
class MemoryDataSet : public DataSet {
public:
    MemoryDataSet(QStringList columns, QVector<QVector<QVariant>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    void open() override
    {
        // The rows are loaded and the open flag is set before reset is emitted, so whoever reacts
        // to the signal already finds an open data set with its rows.
        load(columns_, rows_);
        open_ = true;
        emit reset();
    }

private:
    QStringList columns_;
    QVector<QVector<QVariant>> rows_;
};

// A grid over three coaches: a hidden and an unbound column, a two-level title, footers.
struct CoachGrid {
    MemoryDataSet data{{QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("分数"),
                        QStringLiteral("密码")},
                       {{1, QStringLiteral("张三"), 12.5, QStringLiteral("secret1")},
                        {2, QStringLiteral("李四"), QStringLiteral("abc"), QStringLiteral("secret2")},
                        {3, QStringLiteral("王五"), 30.25, QStringLiteral("secret3")}}};
    DataSource source{&data};
    ui::DataGrid grid{nullptr, QStringLiteral("DBGridEh1")};

    CoachGrid()
    {
        using Footer = ui::GridFooter;
        // Each entry holds field, title, width, visibility and footer. The hidden column is 900
        // pixels wide so that counting it by mistake would turn the page to landscape; a field
        // name of blanks leaves 备注 unbound; and the width of -1 leaves 分数 at the default of 100
        // pixels that the page size checks reckon with.
        grid.setColumns({{QStringLiteral("编号"), {}, 80, true, {Footer::Type::Fixed, QStringLiteral("合计")}},
                         {QStringLiteral("密码"), QStringLiteral("口令"), 900, false, {}},
                         {QStringLiteral("姓名"), QStringLiteral("教练|姓名"), 120, true, {}},
                         {QStringLiteral("  "), QStringLiteral("备注"), 200, true, {}},
                         {QStringLiteral("分数"), {}, -1, true, {Footer::Type::Sum, {}}}});
        grid.setDataSource(&source);
    }
};

// The limits of dark() and blank() are far apart on purpose. A frame line must be darker than mid
// grey (below 128), while blank() accepts nothing under 250, so even the pale edge of an
// antialiased letter counts as ink.
bool dark(const QImage &image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
bool blank(const QImage &image, int x0, int y0, int x1, int y1) // inclusive
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (qGray(image.pixel(x, y)) < 250)
                return false;
    return true;
}

} // namespace

// Qt Test calls the private slots by name through the meta-object: initTestCase() runs before the
// tests, and a slot ending in _data fills the table for the test of the same name, which then runs
// once per row.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pageAndTable_data();
    void pageAndTable();
    void titlePlacement_data();
    void titlePlacement();
    void columnCells();
    void footerOrClosingRule();
    void generalFormat_data();
    void generalFormat();
    void pagination_data();
    void pagination();
    void framesShareLinesAndCellsClip();
    void cellTextBatch_data();
    void cellTextBatch();
    void pdfFramesAreStrokedRectangles();
    void pdfReadsBack();
    void pdfWideGridIsLandscape();
    void pdfTooWideTextKeepsItsStart();
    void pdfRepeatsHeaderOnEveryPage();
    void pdfEmptyReportHasOnePage();
    void pdfFooterSums();
    void printRangeAndOrder();
    void previewDrawsVisiblePagesOnly();
    void previewPaintErrorGoesToErrorBox();
    void gridPrintsItsShownColumns();
    void gridWithoutFooterRows();
    void gridNotOpenPrintsNothing();
    void printDBGridEhShowsModalPreview();
    void longPrintShowsCancellableProgress();
    void unwritablePdfIsAnError();
};

void TestReport::initTestCase()
{
    // The substitutions must be in place before QFontInfo resolves the fonts below. A failure in
    // initTestCase() stops the whole run, so on a machine with other fonts the width and text
    // checks are not run at all.
    ensureFontSubstitutions();
    // The report fonts must be the ones whose PDF text reads back exactly.
    QCOMPARE(QFontInfo(baseFont()).family(), QStringLiteral("AR PL UMing CN"));
    QCOMPARE(QFontInfo(titleFont()).family(), QStringLiteral("AR PL UKai CN"));
}

void TestReport::pageAndTable_data()
{
    QTest::addColumn<QVector<int>>("widths");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("tableLeft");
    QTest::addColumn<int>("closingRule"); // S

    // The table starts at half of what is left of the report width: 794 - 794 gives 0. The closing
    // rule is the sum of the widths less one pixel per column, here 794 - 2 = 792, because
    // neighbouring frames overlap by one pixel.
    QTest::newRow("exactly portrait width") << QVector<int>{400, 394} << false << 0 << 792;
    QTest::newRow("one pixel wider turns landscape") << QVector<int>{400, 395} << true << 164 << 793;
    // 794 - 301 leaves 493, and half of that is cut to 246.
    QTest::newRow("centred, rounded toward zero") << QVector<int>{100, 100, 101} << false << 246 << 298;
    QTest::newRow("landscape centred") << QVector<int>{500, 500} << true << 61 << 998;
    QTest::newRow("exactly landscape width") << QVector<int>{1123} << true << 0 << 1122;
    // Centring would give (1123 - 1200) / 2, a negative start. The left edge is held at 0, so the
    // table can run out of the page on the right but does not lose its first column.
    QTest::newRow("wider than landscape starts at 0") << QVector<int>{600, 600} << true << 0 << 1198;
    // With a table width of 0 the left edge is the middle of the page, 794 / 2 = 397, and the
    // closing rule has no length.
    QTest::newRow("no printable columns") << QVector<int>{} << false << 397 << 0;
}

void TestReport::pageAndTable()
{
    QFETCH(QVector<int>, widths);
    QFETCH(bool, landscape);
    QFETCH(int, tableLeft);
    QFETCH(int, closingRule);
    const ReportLayout l = layoutGridReport(makeInput(widths, 3), kNow);
    QCOMPARE(l.landscape, landscape);
    // The report width is one of two fixed numbers, 794 or 1123 pixels, and does not follow the
    // table. A table wider than 1123 keeps the landscape width.
    QCOMPARE(l.reportWidth, landscape ? 1123 : 794);
    QCOMPARE(l.tableLeft, tableLeft);
    QCOMPARE(l.recordCountLeft, tableLeft);
    QCOMPARE(l.closingRuleLeft, tableLeft);
    QCOMPARE(l.closingRuleWidth, closingRule);
    QVERIFY(l.closingRule);
    // A4 inside 2 mm margins.
    const QSizeF a4 = landscape ? QSizeF(1122.52, 793.70) : QSizeF(793.70, 1122.52);
    QVERIFY(qAbs(l.paperSize.width() - a4.width()) < 0.01 && qAbs(l.paperSize.height() - a4.height()) < 0.01);
    QVERIFY(qAbs(l.margin - 7.559) < 0.001);
    // Page footer "第 n 页" centred on R.
    const int d = ((landscape ? 1123 : 794) - 100) / 2;
    QCOMPARE(l.pageLabelLeft, d);
    QCOMPARE(l.pageNumberLeft, d + 13);
    QCOMPARE(l.pageSuffixLeft, d + 87);
}

void TestReport::titlePlacement_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width"); // of the table
    QTest::addColumn<int>("estimate");
    QTest::addColumn<int>("left");

    // The estimate counts 20 pixels for a Chinese character and 10 for a single-byte one, and the
    // title is centred by it: four characters give 80, so the left edge is (794 - 80) / 2 = 357.
    // The mixed title gives 3 * 10 + 2 * 20 = 70 and 362.
    QTest::newRow("chinese") << QStringLiteral("教练信息") << 300 << 80 << 357;
    QTest::newRow("single-byte") << QStringLiteral("Coach list") << 300 << 100 << 347;
    QTest::newRow("mixed") << QStringLiteral("5.1教练") << 300 << 70 << 362;
    // A table of 900 pixels makes the page landscape, and the title is centred on the page and not
    // on the table: (1123 - 80) / 2 is 521.5, cut to 521.
    QTest::newRow("landscape, odd difference") << QStringLiteral("驾照等级") << 900 << 80 << 521;
    QTest::newRow("empty") << QString() << 300 << 0 << 397;
    // 39 * 20 + 10 = 790 still leaves 4 pixels, so the title starts at 2. The next row reaches
    // 800, above 794, where the start would turn negative and is held at 0.
    QTest::newRow("estimate one step below R") << QString(39, QChar(0x6559)) + QStringLiteral("a") << 300
                                                << 790 << 2;
    QTest::newRow("estimate just above R") << QString(40, QChar(0x6559)) << 300 << 800 << 0;
    QTest::newRow("estimate above R") << QString(60, QChar(0x6559)) << 300 << 1200 << 0;
}

void TestReport::titlePlacement()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(int, estimate);
    QFETCH(int, left);
    const ReportLayout l = layoutGridReport(makeInput({width}, 0, title), kNow);
    QCOMPARE(l.titleEstimate, estimate);
    QCOMPARE(l.titleLeft, left);
    QCOMPARE(l.title, title);
    QCOMPARE(l.printTimeText, QStringLiteral("打印时间：2024-05-06 07:08:09"));
    // The print time starts where the title, sized to its text, ends; it never leaves the page.
    const int printable = int(l.printableSize.width());
    QVERIFY(l.titleLeft + l.titleWidth <= printable);
    const int timeWidth = int(std::ceil(textWidth(baseFont(), l.printTimeText)));
    // Normally the time stands directly behind the title. A long title pushes it right only until
    // its own end meets the page edge, and the outer max keeps it from starting left of 0.
    QCOMPARE(l.printTimeLeft, std::max(0, std::min(l.titleLeft + l.titleWidth, printable - timeWidth)));
    // For a short title no limit takes effect, so the time's position must equal the title's left
    // edge plus the measured text width. This ties titleWidth to the real font and not to the
    // estimate of 20 and 10 pixels.
    if (!title.isEmpty() && estimate < 400)
        QCOMPARE(l.printTimeLeft, l.titleLeft + int(std::ceil(textWidth(titleFont(), title))));
}

void TestReport::columnCells()
{
    ReportInput in = makeInput({}, 2);
    in.columns = {{QStringLiteral("姓名"), 120, {}},
                  {QStringLiteral("联系|电话"), 81, {}},
                  {QStringLiteral("a|b|c"), 60, {}},
                  {QStringLiteral("尾|"), 50, {}}};
    const ReportLayout l = layoutGridReport(in, kNow);
    QCOMPARE(l.recordCountText, QStringLiteral("记录数：2"));
    QCOMPARE(l.tableWidth, 311);
    QCOMPARE(l.tableLeft, (794 - 311) / 2);
    // Everything up to the first | is dropped and the rest is kept as it is: a|b|c prints b|c, and
    // a title that ends in | prints nothing.
    const QStringList titles{QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("b|c"), QString()};
    // x walks along the frames as the layout should: 241, 360, 440 and 499 for the widths 120, 81,
    // 60 and 50.
    int x = l.tableLeft;
    for (int i = 0; i < 4; ++i) {
        const ReportColumn &c = l.columns.at(i);
        const int w = in.columns.at(i).width;
        QCOMPARE(c.title, titles.at(i));
        for (const ReportBox &cellBox : {c.titleCell, c.valueCell}) {
            QCOMPARE(cellBox.left, x);
            QCOMPARE(cellBox.width, w - 2);
            // Text boxes are centred in a band of 20 pixels by their own height, in whole pixels.
            // The frames are 21 high, so the bottom line of one row falls on the top line of the
            // next.
            QCOMPARE(cellBox.top, (20 - cellBox.height) / 2);
        }
        QCOMPARE(c.titleFrame.left, x);
        QCOMPARE(c.titleFrame.width, w);
        QCOMPARE(c.titleFrame.height, 21);
        QCOMPARE(c.titleFrame.top, 0);
        QCOMPARE(c.valueFrame.height, 21);
        // A step of one pixel less than the width puts the left line of the next frame on the
        // right line of this one.
        x += w - 1;
    }
    // 307 pixels lead from the first frame's left line at 241 to the last frame's right line at
    // 548, which is 499 + 49.
    QCOMPARE(l.closingRuleWidth, 311 - 4);
}

void TestReport::footerOrClosingRule()
{
    ReportInput in = makeInput({}, 3);
    in.hasFooterRows = true;
    in.columns = {{QStringLiteral("姓名"), 100, {ReportFooter::Kind::Text, 0, QStringLiteral("合计")}},
                  {QStringLiteral("金额"), 80, {ReportFooter::Kind::Sum, 1234.5, {}}},
                  {QStringLiteral("备注"), 90, {}},
                  {QStringLiteral("次数"), 70, {ReportFooter::Kind::Sum, 0.1 + 0.2, {}}}};
    ReportLayout l = layoutGridReport(in, kNow);
    QVERIFY(l.hasFooterRows);
    QVERIFY(!l.closingRule);
    const QStringList footers{QStringLiteral("合计"), QStringLiteral("1234.5"), QString(), QStringLiteral("0.3")};
    for (int i = 0; i < 4; ++i) {
        const ReportColumn &c = l.columns.at(i);
        QCOMPARE(c.footer, footers.at(i));
        // Footer frames do not repeat the geometry of the value frames: they start one pixel
        // higher, at -1, and are 20 high instead of 21.
        QCOMPARE(c.footerFrame.top, -1);
        QCOMPARE(c.footerFrame.height, 20);
        QCOMPARE(c.footerFrame.width, in.columns.at(i).width);
        QCOMPARE(c.footerCell.width, in.columns.at(i).width - 2);
        QCOMPARE(c.footerCell.left, c.footerFrame.left);
    }

    // The columns still carry their footers here. The flag alone decides: without footer rows the
    // texts are dropped and the closing rule comes back.
    in.hasFooterRows = false;
    l = layoutGridReport(in, kNow);
    QVERIFY(l.closingRule);
    for (const ReportColumn &c : l.columns)
        QVERIFY(c.footer.isEmpty());
}

void TestReport::generalFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fraction") << 1234.5 << "1234.5";
    QTest::newRow("binary noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("integer") << 42.0 << "42";
    QTest::newRow("negative") << -17.25 << "-17.25";
    QTest::newRow("zero") << 0.0 << "0";
    // A negative zero must lose its sign, or a sum that cancels out could print as "-0".
    QTest::newRow("negative zero") << -0.0 << "0";
    // 15 digits are the limit for plain notation. The next value up, 1E15, needs 16 and changes to
    // an exponent, written without a plus sign or leading zeros.
    QTest::newRow("15 digits") << 999999999999999.0 << "999999999999999";
    QTest::newRow("1E15") << 1e15 << "1E15";
    QTest::newRow("1E20") << 1e20 << "1E20";
    QTest::newRow("mantissa") << 1.5e20 << "1.5E20";
    // Nine digits before the point leave six after it, so ...123456789 is rounded to ...123457.
    QTest::newRow("rounded to 15 digits") << 123456789.123456789 << "123456789.123457";
    // 0.0001 is the smallest power of ten still written out; one step below, the format changes to
    // 1E-5.
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    QTest::newRow("small scientific") << 0.00001 << "1E-5";
    QTest::newRow("negative exponent") << -1.25e-7 << "-1.25E-7";
    QTest::newRow("many thousands, no separators") << 12345678.0 << "12345678";
}

void TestReport::generalFormat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatGeneral(value), text);
}

void TestReport::pagination_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("summaryTop");

    // Portrait: 46 rows to a page; the summary needs room for itself, a row and the column header.
    QTest::newRow("no rows") << 300 << 0 << 1 << 100;
    QTest::newRow("one row") << 300 << 1 << 1 << 120;
    QTest::newRow("summary still fits") << 300 << 44 << 1 << 980;
    // 44 rows leave two free row places and the summary stays at 100 + 880 = 980. 45 rows leave
    // one, which is too little, so the summary opens a second page that has no rows of its own.
    QTest::newRow("summary moves on") << 300 << 45 << 2 << 100;
    QTest::newRow("full page") << 300 << 46 << 2 << 100;
    QTest::newRow("one row over") << 300 << 47 << 2 << 120;
    QTest::newRow("two pages and summary") << 300 << 90 << 2 << 980;
    // 217 full pages take 9982 rows. The remaining 18 stand on page 218 and put the summary at 100
    // + 360 = 460.
    QTest::newRow("10000 rows") << 300 << 10000 << 218 << 100 + 20 * (10000 - 217 * 46);
    // Landscape: 30 rows to a page.
    QTest::newRow("landscape, summary fits") << 900 << 28 << 1 << 660;
    QTest::newRow("landscape, summary moves on") << 900 << 29 << 2 << 100;
    QTest::newRow("landscape, second page") << 900 << 31 << 2 << 120;
}

void TestReport::pagination()
{
    QFETCH(int, width);
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, summaryTop);
    const ReportLayout l = layoutGridReport(makeInput({width}, rows), kNow);
    QCOMPARE(l.rowsPerPage, width > 794 ? 30 : 46);
    QCOMPARE(l.pageCount, pages);
    QCOMPARE(l.summaryPage, pages - 1);
    QCOMPARE(l.summaryTop, summaryTop);
    int printed = 0;
    for (int page = 0; page < l.pageCount; ++page) {
        // A page that carries only the summary has no first row worth comparing, as with 45 or 46
        // rows in portrait.
        if (l.rowCount(page) > 0)
            QCOMPARE(l.firstRow(page), printed);
        printed += l.rowCount(page);
        // Every row fits above the page footer.
        QVERIFY(ReportLayout::detailTop(l.rowCount(page)) <= l.pageFooterTop());
    }
    // Together with the check of firstRow() above this proves that the pages hold the rows without
    // gap or overlap: each page with rows starts where the ones before it stopped, and the counts
    // add up to the total.
    QCOMPARE(printed, rows);
    QVERIFY(l.summaryTop + kSummaryHeight <= l.pageFooterTop());
}

void TestReport::framesShareLinesAndCellsClip()
{
    ReportInput in = makeInput({}, 1);
    in.columns = {{QStringLiteral("A"), 60, {}}, {QStringLiteral("B"), 80, {}}};
    const ReportLayout l = layoutGridReport(in, kNow);
    // Only the first column has text, and far more than 60 pixels can hold. Any ink inside the
    // second cell must therefore have spilled over from the first.
    const QImage image = paintImage(l, [](int, int column) {
        return column == 0 ? QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWW") : QString();
    });
    const int x0 = l.tableLeft, x1 = x0 + 59, x2 = x1 + 79; // frame lines
    const int y = ReportLayout::detailTop(0) + 10;         // middle of the row
    QVERIFY(dark(image, x0, y));
    QVERIFY(dark(image, x1, y));
    QVERIFY(dark(image, x2, y));
    // One shared line between the cells, not two.
    QVERIFY(!dark(image, x1 - 1, y - 8) && !dark(image, x1 + 1, y - 8));
    // The header's bottom line is the row's top line; the closing rule lies under the row.
    QVERIFY(dark(image, x1 + 20, 100));
    QVERIFY(dark(image, x1 + 20, 120));
    QVERIFY(blank(image, x1 + 2, 102, x1 + 40, 118)); // the long text stays in its cell
    QVERIFY(!blank(image, x0 + 2, 102, x1 - 2, 118));
}

void TestReport::cellTextBatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("boxWidth");
    QTest::addColumn<bool>("batched");
    QTest::newRow("digits") << QStringLiteral("13800001234") << 190.0 << true;
    QTest::newRow("date and time") << QStringLiteral("2023-01-05 04:10:44") << 190.0 << true;
    QTest::newRow("chinese") << QStringLiteral("第1训练部") << 190.0 << true;
    QTest::newRow("mixed") << QStringLiteral("C1 手动挡（女）") << 190.0 << true;
    QTest::newRow("latin and punctuation") << QStringLiteral("Wang Wei, ffi fl; a:b!?") << 190.0 << true;
    QTest::newRow("leading blank") << QStringLiteral("  lead") << 190.0 << true;
    QTest::newRow("full-width") << QStringLiteral("１２３ＡＢＣ，。") << 190.0 << true;
    // A negative width tells the test to use the measured width of the text itself, the limit at
    // which a text still fits its box.
    QTest::newRow("exactly fits") << QStringLiteral("88") << -1.0 << true;
    // From here on the texts are ones the batch must turn down: too wide for the box, ending in a
    // blank, or using characters outside the plain Latin and Chinese ones above.
    QTest::newRow("wider than its box") << QStringLiteral("WWWWWWWWWW") << 30.0 << false;
    QTest::newRow("trailing blank") << QStringLiteral("trail ") << 190.0 << false;
    QTest::newRow("combining mark") << QStringLiteral("cafe\u0301") << 190.0 << false;
    QTest::newRow("accented letter") << QStringLiteral("café") << 190.0 << false;
    QTest::newRow("arabic") << QStringLiteral("\u0645\u0631\u062d\u0628\u0627") << 190.0 << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << 190.0 << false;
    QTest::newRow("outside the BMP") << QStringLiteral("x\U0001F600") << 190.0 << false;
}

// Texts the batch takes come out pixel for pixel as QPainter::drawText draws them; the others are left
// to drawText.
void TestReport::cellTextBatch()
{
    QFETCH(QString, text);
    QFETCH(double, boxWidth);
    QFETCH(bool, batched);
    if (boxWidth < 0)
        boxWidth = textWidth(baseFont(), text);
    // The box starts at (3, 3), away from the image edge, so glyphs that reach a little outside it
    // are still compared and not cut off in both images alike.
    const QRectF box(3, 3, boxWidth, std::ceil(lineHeight(baseFont())));
    // 1.37 puts glyphs at fractional device positions, where a batch that rounds differently from
    // drawText would show. 1.0 and 4.0 cover plain and enlarged output.
    for (const double scale : {1.0, 1.37, 4.0}) {
        QImage expected(int(200 * scale), int(20 * scale), QImage::Format_RGB32);
        expected.setDotsPerMeterX(3780);
        expected.setDotsPerMeterY(3780);
        expected.fill(Qt::white);
        // Copied while still blank, so both images share size, resolution and background. Painting
        // on one detaches it from the other.
        QImage actual = expected;
        {
            QPainter p(&expected);
            p.scale(scale, scale);
            p.setFont(baseFont(&expected));
            p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        bool taken = false;
        {
            QPainter p(&actual);
            p.scale(scale, scale);
            CellTextBatch batch(baseFont());
            taken = batch.add(box, text);
            // A text that was turned down must leave nothing behind in the batch. The draw() below
            // then paints nothing, which the blank() check confirms.
            QCOMPARE(batch.isEmpty(), !taken);
            batch.draw(p);
        }
        QCOMPARE(taken, batched);
        if (taken)
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("scale %1").arg(scale)));
        else
            QVERIFY(blank(actual, 0, 0, actual.width() - 1, actual.height() - 1));
    }
}

// Frames go into the PDF as stroked rectangles ("re"), not as outlines filled by Qt (ten times the size).
void TestReport::pdfFramesAreStrokedRectangles()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("frames.pdf"));
    printToPdf(layoutGridReport(makeInput({100, 100, 100}, 5), kNow), cell, pdf);
    const QByteArray streams = pdfStreams(pdf);
    // BT opens a text object in a PDF page. Finding it shows that page contents were really
    // unpacked, so the count below is not taken from an empty or still compressed buffer.
    QVERIFY(streams.contains("BT"));
    // One header row and five value rows with three frames each make 18. Without footer rows the
    // table ends in the closing rule, which adds no rectangle.
    QCOMPARE(streams.count(" re\n"), (1 + 5) * 3);
#if defined(__linux__)
    // The pages went through the program's own deflateInit: zlib's header names the fastest level
    // (0x78 0x01; the default level writes 0x78 0x9C).
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    int fast = 0, other = 0;
    for (qsizetype at = bytes.indexOf("stream\n"); at >= 0; at = bytes.indexOf("stream\n", at + 7)) {
        // Skips the "stream\n" that is the tail of "endstream\n"; what follows there is not stream
        // data.
        if (at >= 3 && bytes.mid(at - 3, 3) == "end")
            continue;
        const QByteArray head = bytes.mid(at + 7, 2);
        (head == QByteArray("\x78\x01", 2) ? fast : other) += head.startsWith('\x78') ? 1 : 0;
    }
    QVERIFY(fast > 0);
    QCOMPARE(other, 0);
#endif
}

void TestReport::pdfReadsBack()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ReportInput in = makeInput({}, 3, QStringLiteral("教练信息登记"));
    in.columns = {{QStringLiteral("编号"), 80, {}}, {QStringLiteral("联系|姓名"), 120, {}},
                  {QStringLiteral("性别"), 60, {}}};
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")};
    const ReportLayout l = layoutGridReport(in, kNow);
    printToPdf(l, [&](int row, int column) {
        return column == 0 ? QString::number(row + 1) : column == 1 ? names.at(row) : QStringLiteral("男");
    }, pdf);
    const QString text = pdfText(pdf);
    for (const QString &expected : {QStringLiteral("教练信息登记"), QStringLiteral("记录数：3"),
                                    QStringLiteral("打印时间：2024-05-06 07:08:09"), QStringLiteral("编号"),
                                    QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("张三"),
                                    QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("男")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
    // 联系 is the upper level of the two-level title and must not reach the page; only 姓名 prints.
    QVERIFY(!text.contains(QStringLiteral("联系")));
    QVERIFY(text.contains(pageFooter(1)));
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    // pdfinfo gives the size in points: A4 is about 595 x 842, and the two numbers change places
    // in landscape.
    QVERIFY(pdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("595 x 842")));
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("教练信息登记"));
}

// A cell text wider than its column prints from its start and ends in "…" inside the cell.
void TestReport::pdfTooWideTextKeepsItsStart()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("narrow.pdf"));
    ReportInput in = makeInput({}, 2);
    in.columns = {{QStringLiteral("编号"), 60, {}}, {QStringLiteral("备注"), 200, {}}};
    const QString longText = QStringLiteral("2020001234567890ABCDEFG");
    printToPdf(layoutGridReport(in, kNow), [&](int row, int column) {
        return column == 0 ? (row == 0 ? longText : QStringLiteral("短")) : QStringLiteral("尾列");
    }, pdf);
    const QString text = pdfText(pdf);
    const QRegularExpression elided(QStringLiteral("(2020\\w*)…"));
    const QRegularExpressionMatch m = elided.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    // The part before the ellipsis must be a true beginning of the text, which rules out centring
    // it and cutting both ends. How many characters fit is left open, as it depends on the font.
    QVERIFY(longText.startsWith(m.captured(1)));
    QVERIFY(!text.contains(longText.right(4)));
    QVERIFY(text.contains(QStringLiteral("短")));
}

void TestReport::pdfWideGridIsLandscape()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("wide.pdf"));
    // Three columns of 300 pixels make 900, more than the 794 of portrait.
    const ReportLayout l = layoutGridReport(makeInput({300, 300, 300}, 2), kNow);
    printToPdf(l, cell, pdf);
    QVERIFY(pdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("842 x 595")));
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("列3")));
    QVERIFY(text.contains(QStringLiteral("r1c2")));
}

void TestReport::pdfRepeatsHeaderOnEveryPage()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    const ReportLayout l = layoutGridReport(makeInput({100, 100}, 100), kNow);
    QCOMPARE(l.pageCount, 3);
    printToPdf(l, cell, pdf);
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
    for (int page = 1; page <= 3; ++page) {
        const QString text = pdfText(pdf, page);
        QVERIFY(text.contains(QStringLiteral("教练信息")));
        QVERIFY(text.contains(QStringLiteral("记录数：100")));
        QVERIFY(text.contains(QStringLiteral("列1")) && text.contains(QStringLiteral("列2")));
        QVERIFY(text.contains(pageFooter(page)));
        // Rows count from 0, pages here from 1. 100 rows give 0 to 45, 46 to 91 and 92 to 99, and
        // qMin stops the last page at the final row.
        const int first = (page - 1) * 46, last = qMin(100, page * 46) - 1;
        QVERIFY(text.contains(QStringLiteral("r%1c0").arg(first)));
        QVERIFY(text.contains(QStringLiteral("r%1c1").arg(last)));
        // The first row of the next page must not show up here. On page 3 this looks for row 100,
        // which the report does not have.
        QVERIFY(!text.contains(QStringLiteral("r%1c0").arg(last + 1)));
    }
}

void TestReport::pdfEmptyReportHasOnePage()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    printToPdf(layoutGridReport(makeInput({100, 100}, 0), kNow), cell, pdf);
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("记录数：0")));
    QVERIFY(text.contains(QStringLiteral("列1")));
    QVERIFY(text.contains(pageFooter(1)));
    QVERIFY(!text.contains(QStringLiteral("r0c0")));
}

void TestReport::pdfFooterSums()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sums.pdf"));
    ReportInput in = makeInput({}, 2);
    in.hasFooterRows = true;
    in.columns = {{QStringLiteral("项目"), 100, {ReportFooter::Kind::Text, 0, QStringLiteral("合计")}},
                  {QStringLiteral("分数"), 100, {ReportFooter::Kind::Sum, 0.1 + 0.2, {}}},
                  {QStringLiteral("金额"), 100, {ReportFooter::Kind::Sum, 1e20, {}}}};
    printToPdf(layoutGridReport(in, kNow), cell, pdf);
    const QString text = pdfText(pdf);
    // The order is tested as well as the values: with the layout kept by pdftotext, the three
    // footers stand on one line in column order, with only blanks between them.
    const QRegularExpression sums(QStringLiteral("合计\\s+0\\.3\\s+1E20"));
    QVERIFY2(text.contains(sums), qPrintable(text));
}

void TestReport::printRangeAndOrder()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("range.pdf"));
    const ReportLayout layout = layoutGridReport(makeInput({100}, 200), kNow);
    // 200 rows fill four pages of 46 and leave 16 for a fifth, so the range 2 to 4 drops a page at
    // either end.
    QCOMPARE(layout.pageCount, 5);
    const ReportPainter painter(layout, cell);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    setupPrinter(printer, layout);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 4);
    printer.setPageOrder(QPrinter::LastPageFirst);
    QVERIFY(printReport(painter, printer));
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
    // The last page goes first, so the file holds the report pages 4, 3, 2. The footers keep the
    // numbers of the full report and are not counted anew within the range.
    QVERIFY(pdfText(pdf, 1).contains(pageFooter(4)));
    QVERIFY(pdfText(pdf, 3).contains(pageFooter(2)));
}

void TestReport::previewDrawsVisiblePagesOnly()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    // Counts the texts fetched through the callback. That shows how much the preview really reads,
    // whatever it reports about pages painted.
    int reads = 0;
    ReportPreview preview(layoutGridReport(makeInput({100, 100}, 10000), kNow), [&](int row, int column) {
        ++reads;
        return cell(row, column);
    });
    QWidget *modal = nullptr;
    int pagesAtOpen = -1, readsAtOpen = -1, shownPage = -1, boxAtEnd = -1;
    bool printed = false, exposed = false;
    // exec() blocks until the dialog closes, so the checks are queued beforehand and run inside
    // its event loop. The results are kept in variables and compared after exec() returns, since a
    // QVERIFY in the lambda would leave only the lambda and the dialog would stay open.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget();
        exposed = QTest::qWaitForWindowExposed(&preview);
        // repaint() paints at once, where update() would only queue it. The counts read next
        // therefore include a finished paint.
        preview.view()->viewport()->repaint();
        pagesAtOpen = preview.view()->pagesPainted();
        readsAtOpen = reads;
        preview.findChild<QAction *>(QStringLiteral("lastPageAction"))->trigger();
        preview.view()->viewport()->repaint();
        shownPage = preview.view()->currentPage();
        boxAtEnd = preview.findChild<QSpinBox *>(QStringLiteral("pageBox"))->value();
        // Printing from the preview goes through the same painter.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        setupPrinter(printer, preview.layout());
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(218, 218);
        printed = preview.printTo(printer);
        modal->close();
    });
    preview.exec();
    QCOMPARE(modal, &preview);
    QVERIFY(exposed);
    QVERIFY(pagesAtOpen >= 1 && pagesAtOpen <= 4);
    // Four pages of 46 rows and 2 columns allow 368 reads, against 20000 for the whole report.
    QVERIFY(readsAtOpen <= 4 * 46 * 2);
    // currentPage() counts from 0 and the page box from 1, so the last of the 218 pages is 217
    // here and 218 in the box.
    QCOMPARE(shownPage, 217);
    QCOMPARE(boxAtEnd, 218);
    QVERIFY(printed);
    const QString last = pdfText(pdf);
    QVERIFY(last.contains(pageFooter(218)));
    QVERIFY(last.contains(QStringLiteral("r9999c1")));
}

void TestReport::previewPaintErrorGoesToErrorBox()
{
    // The third row throws while the page is being painted, so the error arises inside a paint
    // event, and the preview has to catch it there instead of letting it pass through Qt's event
    // handling.
    ReportPreview preview(layoutGridReport(makeInput({100}, 5), kNow), [](int row, int) -> QString {
        if (row == 2)
            throw std::runtime_error("读取失败");
        return QStringLiteral("ok");
    });
    jxtest::ModalAnswerer answerer;
    bool exposed = false, stillOpen = false;
    answerer.handleNextWindow([&](QWidget *w) {
        exposed = QTest::qWaitForWindowExposed(w);
        preview.view()->viewport()->repaint();
    });
    answerer.handleNextWindow([&](QWidget *w) {
        // After the error the preview itself must still be open; a failed paint is reported but
        // does not close it.
        stillOpen = w == &preview && preview.isVisible();
        preview.view()->viewport()->repaint(); // fails again, but says so only once
        QCoreApplication::processEvents();
        preview.reject();
    });
    preview.exec();
    QVERIFY(exposed);
    QVERIFY(stillOpen);
    QCOMPARE(answerer.count(), 1);
    // The message is the exception's text with a full stop added.
    QCOMPARE(answerer.last().text, QStringLiteral("读取失败."));
    QCOMPARE(answerer.last().icon, QMessageBox::Critical);
}

void TestReport::gridPrintsItsShownColumns()
{
    CoachGrid g;
    g.data.open();
    // The footers set on the columns print only when the grid has a footer row;
    // gridWithoutFooterRows leaves this call out and expects none.
    g.grid.setFooterRowCount(1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(report::printGridReportToPdf(&g.grid, QStringLiteral("教练信息"), pdf));
    const QDateTime after = QDateTime::currentDateTime();
    const QString text = pdfText(pdf);
    for (const QString &expected : {QStringLiteral("教练信息"), QStringLiteral("记录数：3"), QStringLiteral("编号"),
                                    QStringLiteral("姓名"), QStringLiteral("分数"), QStringLiteral("张三"),
                                    QStringLiteral("李四"), QStringLiteral("王五"), QStringLiteral("12.5"),
                                    QStringLiteral("30.25"), QStringLiteral("abc")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
    // Hidden and unbound columns do not print; a two-level title prints its lower level.
    for (const QString &absent : {QStringLiteral("口令"), QStringLiteral("secret"), QStringLiteral("备注"),
                                  QStringLiteral("教练|")})
        QVERIFY2(!text.contains(absent), qPrintable(absent));
    // Footer row: the fixed text and the sum of the numbers in general format.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("合计\\s+42\\.75"))), qPrintable(text));
    // The print time is the moment the report was built.
    const QRegularExpression time(QStringLiteral("打印时间：(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})"));
    const QDateTime printed = QDateTime::fromString(time.match(text).captured(1),
                                                    QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(printed.isValid());
    // The printed time has whole seconds, so the milliseconds are taken off the earlier limit. A
    // start at 10:00:00.700 and a print in the same second would otherwise read as printed too
    // early.
    QVERIFY(printed >= before.addMSecs(-before.time().msec()) && printed <= after);
    // The hidden 900-pixel column does not count: 80 + 120 + 100 fits portrait.
    QVERIFY(pdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("595 x 842")));
    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
}

void TestReport::gridWithoutFooterRows()
{
    CoachGrid g;
    g.data.open();
    g.grid.setColumnWidthPx(0, 700); // now 700 + 120 + 100 pixels: landscape
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("wide.pdf"));
    QVERIFY(report::printGridReportToPdf(&g.grid, QStringLiteral("教练信息"), pdf));
    const QString text = pdfText(pdf);
    QVERIFY(!text.contains(QStringLiteral("合计")));
    QVERIFY(!text.contains(QStringLiteral("42.75")));
    QVERIFY(text.contains(QStringLiteral("王五")));
    QVERIFY(pdfInfo(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("842 x 595")));
}

void TestReport::gridNotOpenPrintsNothing()
{
    CoachGrid g;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("none.pdf"));
    QVERIFY(!report::printGridReportToPdf(&g.grid, QStringLiteral("教练信息"), pdf));
    QVERIFY(!QFile::exists(pdf));
    // A grid without any data source must be refused in the same way as one whose data set is
    // closed.
    ui::DataGrid bare;
    QVERIFY(!report::printGridReportToPdf(&bare, QStringLiteral("x"), pdf));

    bool modalSeen = false;
    QTimer watch;
    // A modal dialog runs its own event loop, in which this timer goes on firing, so a dialog
    // opened during the calls below would be noticed even though they block.
    connect(&watch, &QTimer::timeout, [&] { modalSeen = modalSeen || QApplication::activeModalWidget(); });
    watch.start(1);
    PrintDBGridEh(&g.grid, QStringLiteral("教练信息")); // returns at once, shows nothing
    PrintDBGridEh(nullptr, QStringLiteral("教练信息"));
    // Lets the timer fire after the calls as well, to catch a dialog that was only queued to open
    // later.
    QTest::qWait(20);
    QVERIFY(!modalSeen);
}

void TestReport::printDBGridEhShowsModalPreview()
{
    // The order decides who destroys the grid. Declared after the window, it goes first and takes
    // itself off the window's child list; the other way round the window would delete a member of
    // g that was never allocated on its own.
    QWidget window; // made before the grid, which it then owns only while both live
    window.setObjectName(QStringLiteral("Form14"));
    CoachGrid g;
    g.data.open();
    // Moves the current row off the first one, so that a print which walks the data set and does
    // not restore the row is caught at the end.
    g.data.setCurrentRow(1);
    g.grid.setParent(&window);
    window.show();

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    QString title, count, time;
    int pages = 0;
    bool modal = false, owned = false, printed = false;
    QTimer::singleShot(0, [&] {
        auto *preview = qobject_cast<ReportPreview *>(QApplication::activeModalWidget());
        // If the active window is no preview, the lambda leaves everything at its starting value
        // and the checks after the call fail.
        if (!preview)
            return;
        modal = preview->isModal();
        owned = preview->parentWidget() == &window;
        title = preview->layout().title;
        count = preview->layout().recordCountText;
        time = preview->layout().printTimeText;
        pages = preview->pageCount();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        setupPrinter(printer, preview->layout());
        printed = preview->printTo(printer);
        preview->close();
    });
    const QDateTime before = QDateTime::currentDateTime();
    PrintDBGridEh(&g.grid, QStringLiteral("教练信息"));
    QVERIFY(modal);
    QVERIFY(owned);
    QCOMPARE(title, QStringLiteral("教练信息"));
    QCOMPARE(count, QStringLiteral("记录数：3"));
    QCOMPARE(time.left(5), QStringLiteral("打印时间："));
    // The first five characters are the label. The printed time has no milliseconds and may thus
    // lie a fraction of a second before the start; this sets a limit on how early it is, not on
    // how late.
    QVERIFY(QDateTime::fromString(time.mid(5), QStringLiteral("yyyy-MM-dd hh:mm:ss")).secsTo(before) <= 1);
    QCOMPARE(pages, 1);
    QVERIFY(printed);
    QVERIFY(pdfText(pdf).contains(QStringLiteral("王五")));
    // Nothing outlives the call, and the grid keeps its current row.
    QVERIFY(window.findChildren<ReportPreview *>().isEmpty());
    QCOMPARE(g.data.currentRow(), 1);
}

// Printing 100,000 rows from the preview shows a progress dialog counting the pages, whose 取消 stops the
// print. The first page's rows come slowly, as from a slow source, so the dialog's delay passes at once.
void TestReport::longPrintShowsCancellableProgress()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    const int rows = 100000;
    // A QPointer turns null when its dialog is destroyed. The callback can therefore test it at
    // any time, and the last check can see that the dialog is gone.
    QPointer<QProgressDialog> progress;
    int seenAtPage = -1, maximum = 0, lastRow = 0, slowRows = 46;
    QString label;
    bool printing = false;
    // The callback refers to the preview while that is still being constructed. It touches it only
    // once printing is set, which happens after the constructor has finished.
    ReportPreview preview(layoutGridReport(makeInput({100, 100}, rows), kNow), [&](int row, int column) {
        if (!printing) // the preview's own page paints
            return cell(row, column);
        // The furthest row read so far tells the page, so the result does not depend on the order
        // in which the painter fetches cells within a page.
        lastRow = std::max(lastRow, row);
        const int page = lastRow / preview.layout().rowsPerPage; // the page being printed
        if (column == 0 && slowRows > 0) {
            --slowRows;
            // 46 rows at 10 ms make the first page take about half a second; the later rows come
            // at full speed.
            QThread::msleep(10);
        }
        if (!progress)
            progress = preview.findChild<QProgressDialog *>(QStringLiteral("printProgress"));
        if (progress && progress->isVisible() && seenAtPage < 0) {
            seenAtPage = page;
            maximum = progress->maximum();
            label = progress->labelText();
        }
        // Cancels three pages after the dialog was first seen. wasCanceled() keeps the remaining
        // cells of that page from clicking again.
        if (seenAtPage >= 0 && page == seenAtPage + 3 && progress && !progress->wasCanceled())
            progress->findChild<QPushButton *>()->click(); // 取消
        return cell(row, column);
    });
    bool printed = true;
    QTimer::singleShot(0, [&] {
        printing = true;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        setupPrinter(printer, preview.layout());
        printed = preview.printTo(printer);
        preview.accept();
    });
    preview.exec();
    // 100000 rows fill 2173 pages and leave 42 for the last one, where the summary still fits
    // below them.
    QCOMPARE(preview.pageCount(), 2174);
    QVERIFY(seenAtPage >= 1);
    QCOMPARE(maximum, 2174);
    QCOMPARE(label, QStringLiteral("正在准备打印页面…"));
    QVERIFY(!printed);                                   // cancelled
    // With the dialog seen on page index 1 the click comes on index 4, whose last row is 229. Any
    // row from 230 on would belong to a page begun after the cancel.
    QVERIFY(lastRow < (seenAtPage + 4) * preview.layout().rowsPerPage); // no page after the one cancelled
    QVERIFY(!progress);                                  // gone with the print
}

void TestReport::unwritablePdfIsAnError()
{
    CoachGrid g;
    g.data.open();
    try {
        report::printGridReportToPdf(&g.grid, QStringLiteral("教练信息"),
                                     QStringLiteral("/nonexistent-dir/x/report.pdf"));
        // Reached only when the call returns normally. QFAIL records the failure and leaves the
        // test, so the missing exception is not mistaken for a pass.
        QFAIL("no error");
    } catch (const std::exception &e) {
        // The message has to name the file, so that the user can see which path could not be
        // written.
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("/nonexistent-dir/x/report.pdf")));
    }
}

// Builds a main() with a QApplication, which the widgets, fonts and printers here need. The moc
// output is included below it because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
