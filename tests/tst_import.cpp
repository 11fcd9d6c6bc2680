// Import: reading CSV and XLSX files as spreadsheets save them, matching their columns, and
// writing their rows into the registers.
#include "data/changelog.h"
#include "data/connectionuse.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/importer.h"
#include "data/idnumber.h"
#include "data/importfile.h"
#include "data/query.h"
#include "data/schoolrules.h"
#include "app/commands.h"
#include "forms/import/importWindow.h"
#include "forms/shell/UnitLog.h"
#include "forms/shell/Unit2.h"
#include "support/modal.h"
#include "support/setuptool.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/gridexport.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace importfile;

namespace {

QByteArray encoded(const QString &text, const char *encoding)
{
    QStringEncoder e(encoding);
    return e.encode(text);
}

// Runs a Python script (the workbooks' fixtures are written with openpyxl or zipfile).
bool python(const QString &script, QString *error)
{
    QProcess p;
    // The system's Python, which has Debian's python3-openpyxl (another python3 may come first on PATH).
    const QString program = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                               : QStringLiteral("python3");
    p.start(program, {QStringLiteral("-c"), script});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

QString pyString(const QString &s) { return QStringLiteral("r'''%1'''").arg(s); }

} // namespace

class TestImport : public QObject {
    Q_OBJECT
private slots:
    void csvEncodings_data();
    void csvEncodings();
    void csvEncodingOverride();
    void csvDelimiters_data();
    void csvDelimiters();
    void csvQuotesAndLineEnds();
    void csvBrokenQuotes_data();
    void csvBrokenQuotes();
    void numbersAndDates_data();
    void numbersAndDates();
    void datesWritten();
    void xlsxFromOpenpyxl();
    void xlsxHandWritten();
    void xlsxLargeSheet();
    void xlsxUnusualSheet();
    void xlsxBadFiles_data();
    void xlsxBadFiles();
    void matching_data();
    void matching();
    void headerRow();
    void modes_data() { jxtest::addBackendRows(); }
    void modes();
    void dryRunEqualsRun_data() { jxtest::addBackendRows(); }
    void dryRunEqualsRun();
    void phoneChecked();
    void manyRowsChecked();
    void traineeDetails_data() { jxtest::addBackendRows(); }
    void traineeDetails();
    void cancelled_data() { jxtest::addBackendRows(); }
    void cancelled();
    void roundTrip_data();
    void roundTrip();
    void setupCommand();
    void menuInBothFaces();
    void window_data() { jxtest::addBackendRows(); }
    void window();
    void idKeyAndLines_data() { jxtest::addBackendRows(); }
    void idKeyAndLines();
    void batchUndo_data() { jxtest::addBackendRows(); }
    void batchUndo();
    void batchUndoMany_data() { jxtest::addBackendRows(); }
    void batchUndoMany();
    void vehiclesByPlate_data() { jxtest::addBackendRows(); }
    void vehiclesByPlate();
    void profiles_data() { jxtest::addBackendRows(); }
    void profiles();
    void sizeCaps_data();
    void sizeCaps();

private:
    QTemporaryDir dir_;
};

void TestImport::csvEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    const QString text = QStringLiteral("学号,姓名\r\n001,张三\r\n002,李𠀀四\r\n");
    QTest::newRow("UTF-8") << text.toUtf8() << "UTF-8";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << "UTF-8";
    QTest::newRow("GB18030") << encoded(text, "GB18030") << "GB18030";
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE") + encoded(text, "UTF-16LE") << "UTF-16LE";
    QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF") + encoded(text, "UTF-16BE") << "UTF-16BE";
}

void TestImport::csvEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    const Grid g = readCsv(bytes);
    QCOMPARE(g.encoding, encoding);
    QCOMPARE(g.delimiter, QLatin1Char(','));
    QCOMPARE(g.rows.size(), 3);
    QCOMPARE(g.rows.at(0), (QStringList{QStringLiteral("学号"), QStringLiteral("姓名")}));
    QCOMPARE(g.rows.at(2), (QStringList{QStringLiteral("002"), QStringLiteral("李𠀀四")}));
    QCOMPARE(g.lines, (QVector<int>{1, 2, 3}));
}

void TestImport::csvEncodingOverride()
{
    const QByteArray gbk = encoded(QStringLiteral("姓名\n王五\n"), "GB18030");
    // The user's choice wins; bytes that do not fit it are an error, never a garbled import.
    QVERIFY_THROWS_EXCEPTION(DbError, readCsv(gbk, CsvOptions{QStringLiteral("UTF-8"), QChar()}));
    try {
        readCsv(gbk, CsvOptions{QStringLiteral("UTF-8"), QChar()});
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("UTF-8")), qPrintable(e.message()));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, readCsv(gbk, CsvOptions{QStringLiteral("no-such-encoding"), QChar()}));
    const Grid g = readCsv(gbk, CsvOptions{QStringLiteral("GB18030"), QChar()});
    QCOMPARE(g.rows.at(1).at(0), QStringLiteral("王五"));
}

void TestImport::csvDelimiters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("chosen");
    QTest::addColumn<QChar>("expected");
    QTest::addColumn<int>("columns");
    QTest::newRow("comma") << "a,b,c\n1,2,3\n" << QChar() << QChar(',') << 3;
    QTest::newRow("tab") << "a\tb\tc\n1,5\t2\t3\n" << QChar() << QChar('\t') << 3;
    QTest::newRow("semicolon, commas in numbers") << "a;b\n1,5;2,5\n3,0;4,0\n" << QChar() << QChar(';') << 2;
    QTest::newRow("quoted commas do not count") << "\"x,y\";b\n\"1,2\";3\n" << QChar() << QChar(';') << 2;
    QTest::newRow("one column") << "姓名\n张三\n" << QChar() << QChar(',') << 1;
    QTest::newRow("overridden") << "a;b,c\n1;2,3\n" << QChar(',') << QChar(',') << 2;
}

void TestImport::csvDelimiters()
{
    QFETCH(QString, text);
    QFETCH(QChar, chosen);
    QFETCH(QChar, expected);
    QFETCH(int, columns);
    const Grid g = readCsv(text.toUtf8(), CsvOptions{QString(), chosen});
    QCOMPARE(g.delimiter, expected);
    QCOMPARE(g.rows.at(0).size(), columns);
    QCOMPARE(g.rows.at(1).size(), columns);
}

void TestImport::csvQuotesAndLineEnds()
{
    // Mixed line ends; quotes holding delimiters, doubled quotes and line breaks; blank lines left
    // out with the line numbers of the others kept; empty fields kept; no final line end.
    const QByteArray bytes = "h1,h2,h3\r\n\"a,1\",\"say \"\"hi\"\"\",\"two\nlines\"\n\r\n,\"\",x\rlast,,";
    const Grid g = readCsv(bytes);
    QCOMPARE(g.rows.size(), 4);
    QCOMPARE(g.rows.at(1), (QStringList{QStringLiteral("a,1"), QStringLiteral("say \"hi\""), QStringLiteral("two\nlines")}));
    QCOMPARE(g.rows.at(2), (QStringList{QString(), QString(), QStringLiteral("x")}));
    QCOMPARE(g.rows.at(3), (QStringList{QStringLiteral("last"), QString(), QString()}));
    QCOMPARE(g.lines, (QVector<int>{1, 2, 5, 6}));
    // What csvField writes reads back the same.
    const QStringList fields{QStringLiteral("a,b"), QStringLiteral("q\"q"), QStringLiteral("l\r\nm"), QStringLiteral("plain")};
    QStringList written;
    for (const QString &f : fields)
        written << csvField(f);
    QCOMPARE(readCsv(written.join(QLatin1Char(',')).toUtf8()).rows.value(0), fields);
}

void TestImport::csvBrokenQuotes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("never closed") << QByteArray("a,b\n1,\"open\n2,3\n") << "第 2 行";
    QTest::newRow("text after the closing quote") << QByteArray("a,b\n\"x\"y,2\n") << "第 2 行第 1 个字段";
}

void TestImport::csvBrokenQuotes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        readCsv(bytes);
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestImport::numbersAndDates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("id beyond a double") << "plain" << "4.4010119900101101E+17" << "440101199001011010";
    QTest::newRow("plain integer kept") << "plain" << "440101199001011234" << "440101199001011234";
    QTest::newRow("small exponent") << "plain" << "1.5E-3" << "0.0015";
    QTest::newRow("kept decimals") << "plain" << "12.50" << "12.50";
    QTest::newRow("negative") << "plain" << "-2E2" << "-200";
    QTest::newRow("not a number") << "plain" << "abc" << "abc";
    QTest::newRow("serial date") << "serial" << "45356" << "2024-03-05";
    QTest::newRow("serial with time") << "serial" << "45356.75" << "2024-03-05 18:00:00";
    QTest::newRow("serial early 1900") << "serial" << "1" << "1900-01-01";
    QTest::newRow("serial 1900-03-01") << "serial" << "61" << "1900-03-01";
    QTest::newRow("the day that never was") << "serial" << "60" << "";
    QTest::newRow("1904 system") << "serial1904" << "0" << "1904-01-01";
    QTest::newRow("time alone") << "serial" << "0.5" << "12:00:00";
    QTest::newRow("date text iso") << "text" << "2024-03-05" << "2024-03-05";
    QTest::newRow("date text slashes") << "text" << "2024/3/5" << "2024-03-05";
    QTest::newRow("date text chinese") << "text" << "2024年3月5日" << "2024-03-05";
    QTest::newRow("date text compact") << "text" << "20240305" << "2024-03-05";
    QTest::newRow("date text with time") << "text" << "2024-03-05 08:30" << "2024-03-05";
    QTest::newRow("no such day") << "text" << "2024-02-30" << "";
    QTest::newRow("no date") << "text" << "三月五日" << "";
}

void TestImport::numbersAndDates()
{
    QFETCH(QString, kind);
    QFETCH(QString, in);
    QFETCH(QString, out);
    if (kind == QLatin1String("plain"))
        QCOMPARE(plainNumber(in), out);
    else if (kind == QLatin1String("serial"))
        QCOMPARE(serialDate(in), out);
    else if (kind == QLatin1String("serial1904"))
        QCOMPARE(serialDate(in, true), out);
    else
        QCOMPARE(parseDate(in).toString(Qt::ISODate), out);
}

// The dates an import writes, by hand, are Qt's own ISO texts, over every year it can write.
void TestImport::datesWritten()
{
    for (QDate d(1, 1, 1); d.year() <= 9999; d = d.addDays(d.year() < 1900 || d.year() > 2100 ? 397 : 1)) {
        QCOMPARE(isoDate(d), d.toString(Qt::ISODate));
        QCOMPARE(school::dateText(d), d.toString(QStringLiteral("yyyy-MM-dd")));
    }
    QCOMPARE(isoDate(QDate(9999, 12, 31)), QStringLiteral("9999-12-31"));
    QCOMPARE(school::dateText(QDate()), QString());
    QCOMPARE(serialDate(QStringLiteral("45292")), QStringLiteral("2024-01-01"));
    QCOMPARE(serialDate(QStringLiteral("45292.5")), QStringLiteral("2024-01-01 12:00:00"));
}

void TestImport::xlsxFromOpenpyxl()
{
    const QString path = dir_.filePath(QStringLiteral("openpyxl.xlsx"));
    const QString script = QStringLiteral(R"(
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = '学员'
ws.append(['学号', '姓名', '身份证号', '报名日期', '金额', '备注'])
ws.append(['001', '张三', 440101199001011234, datetime.date(2024, 3, 5), 1200.5, '=1+1'])
ws.append([2, '李四', '11010519491231002X', '2024/3/6', 0, None])
ws['D3'].number_format = '@'
ws.append(['003', '王五', None, datetime.datetime(2024, 3, 7, 8, 30), None, None])
ws.merge_cells('F3:F4')
ws['F3'] = '合并'
hidden = wb.create_sheet('隐藏')
hidden.sheet_state = 'hidden'
hidden['A1'] = 'x'
wb.create_sheet('空表')
wb.save(%1)
)").arg(pyString(path));
    QString error;
    if (!python(script, &error))
        QSKIP(qPrintable(QStringLiteral("openpyxl is not at hand: ") + error));
    QVERIFY(looksLikeXlsx(path));
    Workbook book(path);
    const QList<Sheet> sheets = book.sheets();
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets.at(0).name, QStringLiteral("学员"));
    QVERIFY(!sheets.at(0).hidden);
    QCOMPARE(sheets.at(1).name, QStringLiteral("隐藏"));
    QVERIFY(sheets.at(1).hidden);
    QVERIFY(book.read(2).rows.isEmpty());
    QCOMPARE(book.read(1).rows, (QVector<QStringList>{{QStringLiteral("x")}}));

    const Grid g = book.read(0);
    QCOMPARE(g.rows.size(), 4);
    QCOMPARE(g.lines, (QVector<int>{1, 2, 3, 4}));
    // The 18-digit number was stored rounded (as Excel stores it, 4.401011990010113e+17): what is
    // stored arrives, digit for digit, and a note says so.
    QCOMPARE(g.rows.at(1), (QStringList{QStringLiteral("001"), QStringLiteral("张三"), QStringLiteral("440101199001011300"),
                                        QStringLiteral("2024-03-05"), QStringLiteral("1200.5")}));
    QCOMPARE(g.rows.at(2), (QStringList{QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("11010519491231002X"),
                                        QStringLiteral("2024/3/6"), QStringLiteral("0"), QStringLiteral("合并")}));
    QCOMPARE(g.rows.at(3), (QStringList{QStringLiteral("003"), QStringLiteral("王五"), QString(),
                                        QStringLiteral("2024-03-07 08:30:00"), QString(), QStringLiteral("合并")}));
    const QString notes = g.notes.join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(QStringLiteral("C2：")) && notes.contains(QStringLiteral("15 位")), qPrintable(notes));
    QVERIFY2(notes.contains(QStringLiteral("F2：公式没有保存的计算结果")), qPrintable(notes));
    QVERIFY2(notes.contains(QStringLiteral("F3:F4：合并的单元格")), qPrintable(notes));
    QCOMPARE(readFile(path).rows, g.rows);

    // The same workbook cut short, as a broken download leaves it.
    QFile whole(path);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = dir_.filePath(QStringLiteral("cut.xlsx"));
    QFile part(cut);
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() * 2 / 3));
    part.close();
    try {
        Workbook broken(cut);
        broken.read(0);
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("已损坏")), qPrintable(e.message()));
    }
}

// A workbook written by hand the way Excel and others write theirs: inline strings, formulas with
// their cached results, a 1904 workbook, custom date formats, cells without references, rich text
// with phonetic readings.
void TestImport::xlsxHandWritten()
{
    const QString path = dir_.filePath(QStringLiteral("hand.xlsx"));
    const QString script = QStringLiteral(R"(
import zipfile
z = zipfile.ZipFile(%1, 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
z.writestr('xl/workbook.xml', '''<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="1"/><sheets><sheet name="S" sheetId="1" r:id="rId7"/></sheets></workbook>''')
z.writestr('xl/_rels/workbook.xml.rels', '''<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId7" Type="x" Target="/xl/worksheets/data.xml"/></Relationships>''')
z.writestr('xl/sharedStrings.xml', '''<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>车牌号</t></si><si><r><t>粤B</t></r><r><t>D12345</t></r><rPh><t>yue</t></rPh></si></sst>''')
z.writestr('xl/styles.xml', '''<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="170" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/><numFmt numFmtId="171" formatCode="[Red]0.00"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="170"/><xf numFmtId="171"/><xf numFmtId="14"/></cellXfs></styleSheet>''')
z.writestr('xl/worksheets/data.xml', '''<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="2"><c r="A2" t="s"><v>0</v></c><c r="C2" t="inlineStr"><is><t>备注</t></is></c></row>
<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3" s="1"><v>0</v></c><c r="C3" t="str"><f>A3&amp;"x"</f><v>粤BD12345x</v></c>
<c r="D3"><f>1+1</f><v>2</v></c><c r="E3" s="2"><v>4.4010119900101101E+17</v></c><c r="F3" t="e"><v>#N/A</v></c></row>
<row><c t="b"><v>1</v></c><c><v>7</v></c></row>
</sheetData></worksheet>''')
z.close()
)").arg(pyString(path));
    QString error;
    QVERIFY2(python(script, &error), qPrintable(error));
    Workbook book(path);
    const Grid g = book.read(0);
    QCOMPARE(g.lines, (QVector<int>{2, 3, 4}));
    QCOMPARE(g.rows.at(0), (QStringList{QStringLiteral("车牌号"), QString(), QStringLiteral("备注")}));
    QCOMPARE(g.rows.at(1), (QStringList{QStringLiteral("粤BD12345"), QStringLiteral("1904-01-01"), QStringLiteral("粤BD12345x"),
                                        QStringLiteral("2"), QStringLiteral("440101199001011010"), QStringLiteral("#N/A")}));
    QCOMPARE(g.rows.at(2), (QStringList{QStringLiteral("1"), QStringLiteral("7")}));
    const QString notes = g.notes.join(QLatin1Char('\n'));
    QVERIFY2(notes.contains(QStringLiteral("E3：")) && notes.contains(QStringLiteral("F3：单元格是错误值 #N/A")), qPrintable(notes));
}

// A sheet with what the quick scanner leaves to Qt's XML reader (CDATA, a comment, a namespace
// prefix) reads the same way.
// A sheet of some megabytes is read in runs of rows on several threads: the same cells, line
// numbers and notes, in the same order, as the sheet read whole (a comment in it keeps it whole),
// and as Qt's reader gives for a sheet whose row appears twice.
void TestImport::xlsxLargeSheet()
{
    const QString script = QStringLiteral(R"(
import zipfile, sys
def book(path, extra, tail):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>学号</t></si><si><t>姓名</t></si><si><t>甲&amp;乙</t></si></sst>')
    z.writestr('xl/styles.xml', '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>')
    rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>']
    for i in range(2, 40002):
        cells = '<c r="A%d" t="inlineStr"><is><t>%06d</t></is></c><c r="B%d" t="s"><v>2</v></c><c r="C%d" s="1"><v>%d</v></c>' % (i, i, i, i, 40000 + i % 3000)
        if i % 7919 == 0:
            cells += '<c r="D%d"><v>4.4010119900101101E+17</v></c>' % i
        if i % 5003 == 0:
            cells += '<c r="E%d" t="e"><v>#REF!</v></c>' % i
        rows.append('<row r="%d">%s</row>' % (i, cells))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + extra + ''.join(rows) + tail + '</sheetData><mergeCells count="1"><mergeCell ref="F2:F3"/></mergeCells></worksheet>')
    z.close()
book(sys.argv[1], '', '')
book(sys.argv[2], '<!-- whole -->', '')
book(sys.argv[3], '', '<row r="5"><c r="G5"><v>9</v></c></row>')
)");
    const QString inRuns = dir_.filePath(QStringLiteral("large-runs.xlsx")), whole = dir_.filePath(QStringLiteral("large-whole.xlsx")),
                  twice = dir_.filePath(QStringLiteral("large-twice.xlsx"));
    const QString file = dir_.filePath(QStringLiteral("large.py"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
    }
    QProcess p;
    p.start(QStringLiteral("python3"), {file, inRuns, whole, twice});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const Grid a = Workbook(inRuns).read(0), b = Workbook(whole).read(0), c = Workbook(twice).read(0);
    QCOMPARE(a.rows.size(), 40001);
    const QStringList late{QStringLiteral("007919"), QStringLiteral("甲&乙"), serialDate(QString::number(40000 + 7919 % 3000)),
                           QStringLiteral("440101199001011010")};
    QCOMPARE(a.rows.at(7918), late);
    QCOMPARE(a.lines.last(), 40001);
    QCOMPARE(a.notes.size(), 5 + 7); // long numbers, error values
    QCOMPARE(a.rows, b.rows);
    QCOMPARE(a.lines, b.lines);
    QCOMPARE(a.notes, b.notes);
    const QStringList fifth = a.rows.at(4) + QStringList{QString(), QString(), QString(), QStringLiteral("9")};
    QCOMPARE(c.rows.at(4), fifth);
    QCOMPARE(c.rows.mid(0, 4), a.rows.mid(0, 4));
    QCOMPARE(c.rows.mid(5), a.rows.mid(5));
    QCOMPARE(c.notes, a.notes);
}

void TestImport::xlsxUnusualSheet()
{
    const QString cdata = dir_.filePath(QStringLiteral("unusual-cdata.xlsx"));
    const QString plain = dir_.filePath(QStringLiteral("unusual-plain.xlsx"));
    const QString script = QStringLiteral(R"(
import zipfile
for path, body in ((%1, '<x:t><![CDATA[a<b & c]]></x:t>'), (%2, '<x:t>a&lt;b &amp; c</x:t>')):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<?xml version="1.0"?><!-- made by hand --><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is>' + body + '</x:is></x:c><x:c r="C1"><x:v>&#49;2</x:v></x:c></x:row></x:sheetData></x:worksheet>')
    z.close()
)").arg(pyString(cdata), pyString(plain));
    QString error;
    QVERIFY2(python(script, &error), qPrintable(error));
    const QStringList expected{QStringLiteral("a<b & c"), QString(), QStringLiteral("12")};
    QCOMPARE(readFile(cdata).rows, (QVector<QStringList>{expected}));
    QCOMPARE(readFile(plain).rows, (QVector<QStringList>{expected}));
}

void TestImport::xlsxBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("encrypted") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0') << "密码";
    QTest::newRow("damaged zip") << QByteArray("PK\x03\x04", 4) + QByteArray(200, 'x') << "已损坏";
    QTest::newRow("not a spreadsheet") << QByteArray("%PDF-1.4 whatever") << "不是 XLSX";
    QTest::newRow("empty") << QByteArray() << "不是 XLSX";
}

void TestImport::xlsxBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = dir_.filePath(QStringLiteral("bad-%1.xlsx").arg(QTest::currentDataTag()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    try {
        readFile(path);
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestImport::matching_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("columns"); // the file column of each field, in fields() order
    QTest::newRow("trainees by synonyms") << "受训人员信息"
                                          << QStringList{"序号", "编号", "学员姓名", " 性别 ", "车牌", "准驾车型", "联系电话", "出生日期",
                                                         "证件号码", "报名时间"}
                                          << QStringList{"1", "2", "3", "-1", "4", "5", "6", "7", "8", "9"};
    QTest::newRow("captions, brackets and stars") << "受训人员信息"
                                                  << QStringList{"学号（必填）", "*姓名", "车辆信息", "车牌号"}
                                                  << QStringList{"0", "1", "-1", "-1", "3", "-1", "-1", "-1", "-1", "-1"};
    QTest::newRow("the grid's own headers") << "trainees" << QStringList{"xh", "xm", "xb", "jg", "yx", "zy"}
                                            << QStringList{"0", "1", "2", "3", "4", "5", "-1", "-1", "-1", "-1"};
    QTest::newRow("vehicles") << "车辆" << QStringList{"车牌号", "车型", "所属部门", "教练员"} << QStringList{"0", "1", "2", "3"};
    QTest::newRow("coaches") << "教练" << QStringList{"教练姓名", "手机号", "性别"} << QStringList{"0", "1", "2"};
    QTest::newRow("duplicate headers: the first") << "部门" << QStringList{"部门", "部门"} << QStringList{"0"};
}

void TestImport::matching()
{
    QFETCH(QString, target);
    QFETCH(QStringList, header);
    QFETCH(QStringList, columns);
    const auto t = importer::targetByName(target);
    QVERIFY(t);
    QStringList got;
    for (int c : importer::matchColumns(*t, header))
        got << QString::number(c);
    QCOMPARE(got, columns);
}

void TestImport::headerRow()
{
    // A title line and a blank one above the header; the header itself is no data row.
    const Grid g = readCsv(QStringLiteral("2024年学员名单,,\n\n学号,姓名,电话\n001,张三,13800138000\n").toUtf8());
    QCOMPARE(importer::guessHeaderRow(importer::Target::Trainees, g), 1);
}

namespace {

Connection &openConnection()
{
    Connection &c = *dm->ADOConnection1;
    if (!conn::isOpen(c))
        conn::open(c);
    return c;
}

// The registers the lookups find names in: one plate twice, so that it names no single vehicle.
void seedRegisters(jxtest::TestDatabase &db)
{
    db.exec(QStringLiteral("insert into 等级(名称, 金额) values('C1', '3000')"));
    db.exec(QStringLiteral("insert into 部门(名称) values('一部')"));
    db.exec(QStringLiteral("insert into 教练(名称, 电话, 性别) values('刘教练', '', '男')"));
    for (const char *plate : {"粤A001", "粤A002", "粤A002"})
        db.exec(QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一部', '刘教练', :p, '小车')"),
                {{QStringLiteral("p"), QString::fromUtf8(plate)}});
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, yx, zy) values('001', '张三', '男', '粤A001', 'C1')"));
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, yx, zy) values('007', '钱七', '女', '粤A001', 'C1')"));
}

const char *kTraineeFile =
    "编号,学员姓名,性别,车牌,等级,出生日期\n"
    "001,张三丰,男,粤A001,C1,\n"          // 2: changed
    "002,李四,男,粤A001,C1,1990/1/2\n"    // 3: new
    "003,王五,男,粤A999,C1,\n"            // 4: no such plate
    "004,赵六,男,粤A002,C1,\n"            // 5: a plate two vehicles hold
    "002,李四,男,粤A001,C1,\n"            // 6: twice in the file
    "005,孙八,男,粤A001,C1,2024-02-30\n"  // 7: no such day
    "007,钱七,女,粤A001,C1,\n"            // 8: as it is
    ",无号,男,,,\n";                      // 9: no key

QString trainees(jxtest::TestDatabase &db)
{
    QStringList out;
    for (const QStringList &r : db.rows(QStringLiteral("select xh, xm, yx, zy, 出生年月 from 受训人员信息 order by xh")))
        out << r.join(QLatin1Char('|'));
    return out.join(QLatin1Char('\n'));
}

QString outcomes(const importer::Report &report)
{
    QStringList out;
    for (const importer::RowResult &r : report.rows)
        out << QStringLiteral("%1:%2").arg(r.line).arg("IUNR"[int(r.outcome)]);
    return out.join(QLatin1Char(' '));
}

} // namespace

// A trainee's identity number, 报名日期 and phone go into the trainee's details with the trainee's
// row, checked as the trainee window checks them; a dry run gives the real run's outcomes.
void TestImport::traineeDetails()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const auto id = [](const char *first17) {
        const QString n = QString::fromLatin1(first17);
        return n + idnumber::checkCharacter(n);
    };
    const QString man = id("11010519900307123");   // born 1990-03-07, a man (the 17th digit odd)
    const QString woman = id("44030419851120038"); // born 1985-11-20, a woman; its check character is X
    // Each row its own number: two trainees never share one.
    const QString man101 = id("11010519900307175"), man104 = id("11010519900307145"), man105 = id("11010519900307155"),
                  man106 = id("11010519900307165");
    QString badCheck = man;
    badCheck[17] = badCheck[17] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    db.exec(QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) values('001', :id, '2024-01-01', '', '1990-03-07')"),
            {{QStringLiteral("id"), man}});

    const struct {
        QString cells;        // 学号,性别,身份证号,报名日期,出生年月,电话
        char outcome;         // I, U, N or R
        const char *reason;   // a part of the refusal
    } cases[] = {
        {QStringLiteral("101,男,%1,2024/3/1,,13800138000").arg(man101), 'I', ""},
        {QStringLiteral("102,女,%1,2024-03-01,1985-11-20,").arg(woman.toLower()), 'I', ""},
        {QStringLiteral("103,男,%1,2024-03-01,,").arg(badCheck), 'R', "身份证号：%1 的校验码不对"},
        {QStringLiteral("104,男,%1,2024-03-01,1990-03-08,").arg(man104), 'R', "出生年月：1990-03-08 与身份证号中的出生日期 1990-03-07 不符"},
        {QStringLiteral("105,女,%1,,,").arg(man105), 'R', "性别：女 与身份证号中的性别（男）不符"},
        {QStringLiteral("106,男,%1,1989-01-01,,").arg(man106), 'R', "报名日期：1989-01-01 在出生日期 1990-03-07 之前"},
        {QStringLiteral("107,男,12345,,,"), 'R', "身份证号：12345 有 5 个字符"},
        {QStringLiteral("001,男,%1,2024-02-01,,").arg(man), 'U', ""}, // the details alone change
        {QStringLiteral("007,女,,,,"), 'N', ""},                        // nothing to keep: no details row
    };
    QString file = QStringLiteral("学号,性别,身份证,报名日期,出生年月,电话\n");
    QString expected;
    for (const auto &k : cases) {
        file += k.cells + QLatin1Char('\n');
        expected += QStringLiteral("%1:%2 ").arg(expected.count(QLatin1Char(':')) + 2).arg(QLatin1Char(k.outcome));
    }
    const Grid g = readCsv(file.toUtf8());
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    o.skipRefused = true;
    o.dryRun = true;
    Connection &c = openConnection();
    const QList<QStringList> before = db.rows(QStringLiteral("select * from 学员资料 order by xh"));
    const importer::Report dry = importer::run(c, g, o);
    QCOMPARE(outcomes(dry), expected.trimmed());
    QCOMPARE(db.rows(QStringLiteral("select * from 学员资料 order by xh")), before);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
    o.dryRun = false;
    const importer::Report real = importer::run(c, g, o);
    QCOMPARE(outcomes(real), outcomes(dry));
    for (int i = 0; i < real.rows.size(); ++i) {
        const QString reason = QString::fromUtf8(cases[i].reason).replace(QStringLiteral("%1"), badCheck);
        QCOMPARE(real.rows[i].reasons.join(QLatin1Char(';')).contains(reason), true);
        if (cases[i].outcome != 'R')
            QVERIFY2(real.rows[i].reasons.isEmpty(), qPrintable(real.rows[i].reasons.join(';')));
    }
    // The number as stored has its upper-case X; a birth date missing from the file is the number's.
    QCOMPARE(db.rows(QStringLiteral("select xh, 身份证号, 报名日期, 电话, 出生年月 from 学员资料 order by xh")),
             (QList<QStringList>{{"001", man, "2024-02-01", "", "1990-03-07"},
                                 {"101", man101, "2024-03-01", "13800138000", "1990-03-07"},
                                 {"102", woman.toUpper(), "2024-03-01", "", "1985-11-20"}}));
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 4);
    // Again: nothing changes.
    const importer::Report again = importer::run(c, g, o);
    QCOMPARE(again.inserted + again.updated, 0);
}

// Stopped halfway, an import leaves nothing written: neither the rows before it nor their log.
void TestImport::cancelled()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const QString before = trainees(db);
    const Grid g = readCsv(QString::fromUtf8(kTraineeFile).toUtf8());
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    o.skipRefused = true;
    QList<int> told;
    o.progress = [&](int done, int total) {
        told << done << total;
        return done < 3; // rows 2 (updated) and 3 (inserted) are written by then
    };
    Connection &c = openConnection();
    QVERIFY(changelog::start(c, QStringLiteral("导入员"), QStringLiteral("ws")));
    const auto stopLog = qScopeGuard([&] { changelog::stop(c); });
    QVERIFY_THROWS_EXCEPTION(ReadCancelled, importer::run(c, g, o));
    QCOMPARE(told, (QList<int>{1, 8, 2, 8, 3, 8}));
    QCOMPARE(trainees(db), before);
    QCOMPARE(db.count(QStringLiteral("change_log")), 0);
}

// Each mode on the same file: what each row became and why the refused ones were refused.
void TestImport::modes()
{
    QFETCH(QString, backend);
    const Grid g = readCsv(encoded(QString::fromUtf8(kTraineeFile), "GB18030"));
    const struct {
        importer::Mode mode;
        const char *outcomes;
        const char *reasons; // a part of the reasons of each refused row, in order
    } cases[] = {
        {importer::Mode::Upsert, "2:U 3:I 4:R 5:R 6:R 7:R 8:N 9:R",
         "车牌号：“粤A999”不在车辆中|车牌号：车辆中有 2 条“粤A002”|学号：“002”与第 3 行重复|出生年月：“2024-02-30”不是有效的日期|学号：不能为空"},
        {importer::Mode::Insert, "2:R 3:I 4:R 5:R 6:R 7:R 8:R 9:R",
         "学号：“001”已存在|车牌号|车牌号|重复|出生年月|“007”已存在|不能为空"},
        {importer::Mode::Update, "2:U 3:R 4:R 5:R 6:R 7:R 8:N 9:R",
         "学号：数据库中没有“002”|车牌号|车牌号|重复|出生年月|不能为空"},
    };
    for (const auto &c : cases) {
        jxtest::TestDatabase db(backend);
        seedRegisters(db);
        const QString before = trainees(db);
        importer::Options o;
        o.target = importer::Target::Trainees;
        o.mode = c.mode;
        o.skipRefused = false; // all or nothing: refused rows stop the write
        const importer::Report r = importer::run(openConnection(), g, o);
        QCOMPARE(outcomes(r), QString::fromUtf8(c.outcomes));
        QStringList reasons;
        for (const importer::RowResult &row : r.rows)
            if (row.outcome == importer::Outcome::Refused)
                reasons << row.reasons.join(QLatin1Char(';'));
        const QStringList expected = QString::fromUtf8(c.reasons).split(QLatin1Char('|'));
        QCOMPARE(reasons.size(), expected.size());
        for (int i = 0; i < reasons.size(); ++i)
            QVERIFY2(reasons[i].contains(expected[i]), qPrintable(reasons[i] + QStringLiteral(" / ") + expected[i]));
        QVERIFY(!r.written);
        QCOMPARE(trainees(db), before);
    }
}

// A dry run, then the real run: the same outcomes row by row; the dry run leaves the database as it
// was, the real run writes exactly the accepted rows, and the refused ones go to a file that reads
// back with their cells and reasons.
void TestImport::dryRunEqualsRun()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const Grid g = readCsv(QString::fromUtf8(kTraineeFile).toUtf8());
    const QString before = trainees(db);
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    o.skipRefused = true;
    o.dryRun = true;
    Connection &c = openConnection();
    // The change log kept, as in the school's edition: the rows written are logged with them.
    QVERIFY(changelog::start(c, QStringLiteral("导入员"), QStringLiteral("ws")));
    const auto stopLog = qScopeGuard([&] { changelog::stop(c); });
    const importer::Report dry = importer::run(c, g, o);
    QVERIFY(!dry.written);
    QCOMPARE(trainees(db), before);
    QCOMPARE(db.count(QStringLiteral("change_log")), 0);
    o.dryRun = false;
    const importer::Report real = importer::run(c, g, o);
    QVERIFY(real.written);
    QCOMPARE(outcomes(real), outcomes(dry));
    QCOMPARE(real.summary(), QStringLiteral("新增 1 行，更新 1 行，未变 1 行，拒绝 5 行"));
    QCOMPARE(trainees(db), QStringLiteral("001|张三丰|粤A001|C1|\n002|李四|粤A001|C1|1990-01-02\n007|钱七|粤A001|C1|<NULL>"));
    QCOMPARE(db.rows(QStringLiteral("select user_name, table_name, action from change_log order by id")),
             (QList<QStringList>{{"导入员", "受训人员信息", "update"}, {"导入员", "受训人员信息", "insert"}, {"导入员", "受训人员信息", "import"}}));

    const QString refused = dir_.filePath(QStringLiteral("refused-%1.csv").arg(backend));
    importer::writeRefused(refused, g, o, real);
    const Grid back = readCsvFile(refused);
    QCOMPARE(back.encoding, QStringLiteral("UTF-8"));
    QCOMPARE(back.rows.size(), 6);
    QCOMPARE(back.rows.at(0), (QStringList{"编号", "学员姓名", "性别", "车牌", "等级", "出生日期", "原因"}));
    QCOMPARE(back.rows.at(1).mid(0, 6), g.rows.at(3));
    QVERIFY(back.rows.at(1).at(6).contains(QStringLiteral("粤A999")));
    QCOMPARE(back.rows.at(5).at(1), QStringLiteral("无号"));

    // The accepted rows again: nothing changes.
    const importer::Report again = importer::run(c, g, o);
    QCOMPARE(again.inserted + again.updated, 0);
    QCOMPARE(again.unchanged, 3);
}

// A trainee's phone number is checked as the trainee window checks it.
void TestImport::phoneChecked()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    const Grid g = readCsv("学号,电话\n101,13800138000\n102,1380013800\n103,010-12345678\n");
    importer::Options o;
    o.skipRefused = true;
    const importer::Report r = importer::run(openConnection(), g, o);
    QCOMPARE(outcomes(r), QStringLiteral("2:I 3:R 4:I"));
    QVERIFY2(r.rows.at(1).reasons.value(0).startsWith(QStringLiteral("电话：")), qPrintable(r.rows.at(1).reasons.join(';')));
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 2);
}

// A file long enough for the cells' checks to run on several threads: each refusal is the row's
// own, wherever its share begins, and the checks across rows (a number twice) still see the file
// in its order.
void TestImport::manyRowsChecked()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    constexpr int kRows = 9001;
    QByteArray csv = "学号,姓名,电话,出生年月\n";
    QStringList expected;
    for (int i = 0; i < kRows; ++i) {
        const int line = i + 2;
        QString number = QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0')), phone = QStringLiteral("13800138000"),
                birth = QStringLiteral("1990-01-01");
        if (i % 997 == 0) {
            phone = QStringLiteral("12345");
            expected << QStringLiteral("%1:电话").arg(line);
        } else if (i % 1499 == 1) {
            birth = QStringLiteral("1990-02-30");
            expected << QStringLiteral("%1:出生年月").arg(line);
        } else if (i == kRows - 1) {
            number = QStringLiteral("00011"); // the number of line 12, far up in another share
            expected << QStringLiteral("%1:学号：“00011”与第 12 行重复").arg(line);
        }
        csv += QStringLiteral("%1,学员%2,%3,%4\n").arg(number).arg(i).arg(phone, birth).toUtf8();
    }
    importer::Options o;
    o.skipRefused = true;
    const importer::Report r = importer::run(openConnection(), readCsv(csv), o);
    QStringList refused;
    for (const importer::RowResult &row : r.rows)
        if (row.outcome == importer::Outcome::Refused) {
            const QString reason = row.reasons.join(';');
            refused << QStringLiteral("%1:%2").arg(row.line).arg(reason.startsWith(QStringLiteral("学号")) ? reason : reason.section(QStringLiteral("："), 0, 0));
        }
    QCOMPARE(refused, expected);
    QCOMPARE(r.inserted, kRows - int(expected.size()));
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), kRows - int(expected.size()));
    QCOMPARE(db.scalar(QStringLiteral("select 出生年月 from 受训人员信息 where xh = '09000'")), QStringLiteral("1990-01-01"));
}

void TestImport::roundTrip_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("format");
    for (const QString &b : jxtest::backends())
        for (const char *f : {"xlsx", "csv"})
            QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(f))) << b << QString::fromLatin1(f);
}

// The program's own export of the trainee list imports back with nothing changed, the long ID-like
// number and the leading zeros included.
void TestImport::roundTrip()
{
    QFETCH(QString, backend);
    QFETCH(QString, format);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb, yx, zy, 电话, 出生年月) "
                           "values('0012345678901234567', '周九, \"小周\"', '男', '粤A001', 'C1', '013800138000', '1990-01-02')"));
    const QString before = trainees(db);
    Query q;
    q.setSql(QStringLiteral("select xh as 学号, xm as 姓名, xb as 性别, yx as 车牌号, zy as 等级, 电话, 出生年月 from 受训人员信息"));
    q.open();
    QWidget window;
    window.setWindowTitle(QStringLiteral("学员"));
    auto *grid = new ui::DataGrid(&window, QStringLiteral("grid"));
    grid->setDataSource(newDataSource(&q, &window, QStringLiteral("ds")));
    window.show();
    const QString path = dir_.filePath(QStringLiteral("round-%1.%2").arg(backend, format));
    ui::exportGrid(grid, path);
    const Grid g = readFile(path);
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    const importer::Report r = importer::run(openConnection(), g, o);
    QCOMPARE(r.summary(), QStringLiteral("新增 0 行，更新 0 行，未变 3 行，拒绝 0 行"));
    QCOMPARE(trainees(db), before);
}

// jiaxiao-setup import: the same engine from the command line, its exit statuses and its report.
void TestImport::setupCommand()
{
    jxtest::TestDatabase db(QStringLiteral("sqlite"));
    seedRegisters(db);
    const QString config = dir_.filePath(QStringLiteral("SysConfig.ini"));
    const auto writeConfig = [&](bool school) {
        QFile ini(config);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[sql]\nserver = %1\n[ui]\nschool = %2\n").arg(db.settings().server).arg(school ? 1 : 0).toUtf8());
    };
    const QString file = dir_.filePath(QStringLiteral("车辆.csv"));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(encoded(QStringLiteral("车牌号;车型;所属部门;教练员\r\n粤A100;小车;一部;刘教练\r\n粤A101;小车;二部;刘教练\r\n"), "GB18030"));
    csv.close();
    const QString refused = dir_.filePath(QStringLiteral("车辆-拒绝.csv"));
    const auto run = [&](QStringList extra) {
        return jxtest::runSetup(QStringList{QStringLiteral("--config"), config, QStringLiteral("import"), QStringLiteral("--table"),
                                            QStringLiteral("车辆"), file} + extra);
    };

    writeConfig(false);
    QCOMPARE(run({}).exitCode, 2); // not in the plain face
    writeConfig(true);
    QCOMPARE(jxtest::runSetup({QStringLiteral("--config"), config, QStringLiteral("where"), QStringLiteral("--dry-run")}).exitCode, 2);
    QCOMPARE(run({QStringLiteral("--mode"), QStringLiteral("merge")}).exitCode, 2);

    jxtest::SetupRun r = run({QStringLiteral("--dry-run")});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.out.contains(QStringLiteral("第 3 行：部门：“二部”不在部门中")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("试运行：新增 1 行，更新 0 行，未变 0 行，拒绝 1 行")), qPrintable(r.out));
    QCOMPARE(db.count(QStringLiteral("车辆")), 3);

    r = run({QStringLiteral("--mode"), QStringLiteral("upsert"), QStringLiteral("--skip-refused"), QStringLiteral("--refused"), refused});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains(QStringLiteral("skipped")), qPrintable(r.err));
    QCOMPARE(db.scalar(QStringLiteral("select bj from 车辆 where nj = '粤A100'")), QStringLiteral("小车"));
    QCOMPARE(db.count(QStringLiteral("车辆")), 4);
    const Grid back = readCsvFile(refused);
    QCOMPARE(back.rows.size(), 2);
    QCOMPARE(back.rows.at(1).at(0), QStringLiteral("粤A101"));

    // A file that cannot be read changes nothing.
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("nj,bj\n\"open,x\n");
    broken.close();
    r = run({});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("引号没有结束")), qPrintable(r.err));
    QCOMPARE(db.count(QStringLiteral("车辆")), 4);

    // An empty file, and a header with nothing under it.
    for (const auto &[bytes, message] : {std::pair<QByteArray, QString>{"", "holds no rows"},
                                         {"\xEF\xBB\xBF车牌号,车型\r\n", "holds a header row and no data"}}) {
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(bytes);
        broken.close();
        r = run({});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
    QCOMPARE(db.count(QStringLiteral("车辆")), 4);

    // The header's line and the data's first and last line given; the match saved and used again.
    QVERIFY(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    csv.write("车辆名单,,\n牌照,型号,单位\n粤A200,小车,一部\n粤A201,小车,一部\n合计,2,\n");
    csv.close();
    r = run({QStringLiteral("--header"), QStringLiteral("2"), QStringLiteral("--last"), QStringLiteral("4"), QStringLiteral("--dry-run"),
             QStringLiteral("--save-profile"), QStringLiteral("车辆表")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("试运行：新增 2 行，更新 0 行，未变 0 行，拒绝 0 行")), qPrintable(r.out + r.err));
    r = run({QStringLiteral("--header"), QStringLiteral("2"), QStringLiteral("--first"), QStringLiteral("4"), QStringLiteral("--last"),
             QStringLiteral("4"), QStringLiteral("--profile"), QStringLiteral("车辆表")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from 车辆 where nj like '粤A20%'")), QStringLiteral("1"));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_batch where file_name = '车辆.csv'")), QStringLiteral("2")); // with the run above
    for (const QStringList &bad : {QStringList{QStringLiteral("--header"), QStringLiteral("0")},
                                   QStringList{QStringLiteral("--first"), QStringLiteral("5"), QStringLiteral("--last"), QStringLiteral("4")},
                                   QStringList{QStringLiteral("--profile"), QStringLiteral("没有")},
                                   QStringList{QStringLiteral("--refused"), QStringLiteral("x.xlsx")}})
        QCOMPARE(run(bad).exitCode, 2);
}

// 文件 › 导入… is there in the school's edition only.
void TestImport::menuInBothFaces()
{
    const QString ini = QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini");
    QVERIFY2(!QFileInfo::exists(ini), "a SysConfig.ini beside the test would change other tests");
    const auto entries = [] {
        TForm2 w(mainWindowTable());
        w.show();
        QStringList out;
        for (QAction *a : w.N1->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->text();
        return out;
    };
    QCOMPARE(entries(), (QStringList{"密码管理", "退出"}));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[ui]\nschool = 1\n");
    file.close();
    const auto removeIni = qScopeGuard([&] { QFile::remove(ini); });
    QCOMPARE(entries().first(), QStringLiteral("导入…"));
}

// The window: a workbook's sheets to pick from, the preview, the match changed by hand, a dry run
// that writes nothing, the run, and the refused rows saved.
void TestImport::window()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const QString path = dir_.filePath(QStringLiteral("window-%1.xlsx").arg(backend));
    const QString script = QStringLiteral(R"(
import openpyxl
wb = openpyxl.Workbook()
notes = wb.active
notes.title = '说明'
notes['A1'] = '请在第二张表填写'
ws = wb.create_sheet('教练')
ws.append(['教练员', '手机', '备注'])
ws.append(['王教练', '13800138000', '女'])
ws.append(['李教练', '13900139000', '男'])
ws.append(['刘教练', '13700137000', '男'])
ws.append(['王教练', '1', '女'])
wb.save(%1)
)").arg(pyString(path));
    QString error;
    if (!python(script, &error))
        QSKIP(qPrintable(QStringLiteral("openpyxl is not at hand: ") + error));

    jxtest::ModalAnswerer boxes;
    TimportWindow w;
    w.show();
    w.fileEdit->setText(path);
    w.loadButton->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w.sheetCombo->count(), 2);
    QCOMPARE(w.previewTable->item(0, 0)->text(), QStringLiteral("请在第二张表填写"));
    w.sheetCombo->setCurrentIndex(1);
    emit w.sheetCombo->activated(1);
    QCOMPARE(w.previewTable->rowCount(), 5);
    w.tableCombo->setCurrentIndex(w.tableCombo->findText(QStringLiteral("教练")));
    QCOMPARE(w.headerSpin->value(), 1);
    auto *name = w.matchTable->findChild<QComboBox *>(QStringLiteral("match_名称"));
    auto *sex = w.matchTable->findChild<QComboBox *>(QStringLiteral("match_性别"));
    QVERIFY(name && sex);
    QCOMPARE(name->currentText(), QStringLiteral("教练员"));
    QCOMPARE(sex->currentText(), QStringLiteral("（不导入）"));
    sex->setCurrentIndex(sex->findText(QStringLiteral("备注"))); // the user's own match
    w.modeCombo->setCurrentIndex(w.modeCombo->findText(QStringLiteral("新增或更新")));

    w.dryRunButton->click();
    QCOMPARE(boxes.count(), 0);
    QVERIFY2(w.resultLabel->text().startsWith(QStringLiteral("试运行：新增 2 行，更新 1 行，未变 0 行，拒绝 1 行")),
             qPrintable(w.resultLabel->text()));
    QCOMPARE(w.resultTable->item(3, 1)->text(), QStringLiteral("拒绝"));
    QVERIFY(w.resultTable->item(3, 2)->text().contains(QStringLiteral("与第 2 行重复")));
    QCOMPARE(db.count(QStringLiteral("教练")), 1);

    w.runButton->click(); // all or nothing: the refused row stops it
    QCOMPARE(db.count(QStringLiteral("教练")), 1);
    QVERIFY(w.resultLabel->text().contains(QStringLiteral("全部未导入")));
    w.skipCheck->setChecked(true);
    w.runButton->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w.resultLabel->text(), QStringLiteral("新增 2 行，更新 1 行，未变 0 行，拒绝 1 行"));
    QCOMPARE(db.rows(QStringLiteral("select 名称, 电话, 性别 from 教练 order by 电话")),
             (QList<QStringList>{{"刘教练", "13700137000", "男"}, {"王教练", "13800138000", "女"}, {"李教练", "13900139000", "男"}}));
    QVERIFY(w.refusedButton->isEnabled());
    const QString refused = dir_.filePath(QStringLiteral("window-refused-%1.csv").arg(backend));
    w.saveRefused(refused);
    const Grid back = readCsvFile(refused);
    QCOMPARE(back.rows.size(), 2);
    QCOMPARE(back.rows.at(1).mid(0, 3), (QStringList{"王教练", "1", "女"}));

    // A long import shows its progress; 取消 stops it, says so, and asks nothing.
    w.progressDelayMs = 0;
    bool cancelled = false;
    QTimer::singleShot(0, &w, [&] {
        if (auto *p = w.findChild<QProgressDialog *>(QStringLiteral("importProgress"))) {
            cancelled = true;
            p->cancel();
        }
    });
    w.runButton->click();
    QVERIFY(cancelled);
    QCOMPARE(w.resultLabel->text(), QStringLiteral("导入已取消，没有写入任何数据"));
    QCOMPARE(boxes.count(), 0);
    QVERIFY(!w.findChild<QProgressDialog *>(QStringLiteral("importProgress")));
    w.progressDelayMs = 500;

    // A broken file: the message, and nothing left to run.
    QFile bad(path);
    QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray("PK\x03\x04", 4) + "broken");
    bad.close();
    w.loadButton->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QStringLiteral("已损坏")), qPrintable(boxes.last().caption + QLatin1Char('|') + boxes.last().text));
    w.runButton->click();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(db.count(QStringLiteral("教练")), 3);
}

namespace {
// An identity number with its check character, from its first 17 digits.
QString idOf(const char *first17)
{
    const QString n = QString::fromLatin1(first17);
    return n + idnumber::checkCharacter(n);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

// The match's box of a column as the window shows it now.
QComboBox *matchOf(TimportWindow &w, const QString &column)
{
    for (int r = 0; r < w.matchTable->rowCount(); ++r)
        if (auto *box = qobject_cast<QComboBox *>(w.matchTable->cellWidget(r, 1)))
            if (box->objectName() == QStringLiteral("match_") + column)
                return box;
    return nullptr;
}

// SysConfig.ini beside the test with the school's edition switched on, while alive.
struct SchoolFace {
    QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/SysConfig.ini");
    SchoolFace()
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("[ui]\nschool = 1\n");
    }
    ~SchoolFace() { QFile::remove(path); }
};
} // namespace

// 身份证号 as the key of trainees, the lines the data is taken from, and the duplicates refused:
// the same key twice in the file, and an identity number another trainee holds.
void TestImport::idKeyAndLines()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const QString idA = idOf("11010519900307123"); // 001's, a man
    const QString idB = idOf("44030419851120038"); // 007's, a woman
    const QString idC = idOf("11010519900307175"), idD = idOf("11010519900307145");
    db.exec(QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) values('001', :a, '', '', '1990-03-07')"),
            {{QStringLiteral("a"), idA}});
    db.exec(QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) values('007', :b, '', '', '1985-11-20')"),
            {{QStringLiteral("b"), idB}});
    const QString file = QStringLiteral("2024年学员名单,,,\n"
                                        "学号,姓名,性别,身份证号\n"
                                        ",张三改,男,%1\n"     // 3: found by the number alone
                                        "009,新学员,男,%2\n"  // 4: new
                                        "010,重号,男,%2\n"    // 5: the number twice in the file
                                        "011,冒用,女,%3\n"    // 6: 007's number under another 学号
                                        "001,张三,男,%4\n"    // 7: 001 exists with another number
                                        "合计,,,\n")          // 8: below the last line
                             .arg(idA.toLower(), idC, idB, idD);
    const Grid g = readCsv(file.toUtf8());
    Connection &c = openConnection();
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    o.key = QStringLiteral("身份证号");
    o.headerRow = importer::guessHeaderRow(importer::Target::Trainees, g);
    QCOMPARE(o.headerRow, 1);
    o.lastLine = 7;
    o.skipRefused = true;
    o.dryRun = true;
    const importer::Report dry = importer::run(c, g, o);
    QCOMPARE(outcomes(dry), QStringLiteral("3:U 4:I 5:R 6:R 7:R"));
    const QStringList reasons{dry.rows.at(2).reasons.join(';'), dry.rows.at(3).reasons.join(';'), dry.rows.at(4).reasons.join(';')};
    QVERIFY2(reasons[0].contains(QStringLiteral("身份证号：“%1”与第 4 行重复").arg(idC)), qPrintable(reasons[0]));
    QVERIFY2(reasons[1].contains(QStringLiteral("是学员 007 的，与文件中的学号“011”不符")), qPrintable(reasons[1]));
    QVERIFY2(reasons[2].contains(QStringLiteral("“001”已是另一名学员")), qPrintable(reasons[2]));
    // The first line chosen too: only line 4.
    o.firstLine = 4;
    o.lastLine = 4;
    QCOMPARE(outcomes(importer::run(c, g, o)), QStringLiteral("4:I"));

    o.firstLine = 0;
    o.lastLine = 7;
    o.dryRun = false;
    const importer::Report real = importer::run(c, g, o);
    QCOMPARE(outcomes(real), outcomes(dry));
    QCOMPARE(db.scalar(QStringLiteral("select xm from 受训人员信息 where xh = '001'")), QStringLiteral("张三改"));
    QCOMPARE(db.scalar(QStringLiteral("select 身份证号 from 学员资料 where xh = '009'")), idC);
    QCOMPARE(db.count(QStringLiteral("受训人员信息")), 3);

    // By 学号: an identity number that another trainee holds is refused; so is a 学号 twice.
    const Grid byNumber = readCsv(QStringLiteral("学号,身份证号\n012,%1\n013,%2\n013,\n").arg(idA, idD).toUtf8());
    importer::Options n;
    n.mode = importer::Mode::Upsert;
    n.skipRefused = true;
    const importer::Report r = importer::run(c, byNumber, n);
    QCOMPARE(outcomes(r), QStringLiteral("2:R 3:I 4:R"));
    QVERIFY2(r.rows.at(0).reasons.join(';').contains(QStringLiteral("身份证号：“%1”已是学员 001 的身份证号").arg(idA)),
             qPrintable(r.rows.at(0).reasons.join(';')));
    QVERIFY2(r.rows.at(2).reasons.join(';').contains(QStringLiteral("学号：“013”与第 3 行重复")), qPrintable(r.rows.at(2).reasons.join(';')));
    // Update only, by a number nobody holds.
    n.mode = importer::Mode::Update;
    n.key = QStringLiteral("身份证号");
    const importer::Report u = importer::run(c, readCsv(QStringLiteral("身份证号,姓名\n%1,无人\n").arg(idOf("11010519900307155")).toUtf8()), n);
    QCOMPARE(outcomes(u), QStringLiteral("2:R"));
    QVERIFY2(u.rows.at(0).reasons.join(';').contains(QStringLiteral("只更新时不新增")), qPrintable(u.rows.at(0).reasons.join(';')));
}

// An import is one batch of the change log (who, the file, its hash, the counts); 撤销整批导入
// takes it all back while no row of it changed since, and refuses, naming the row, when one did.
void TestImport::batchUndo()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const QString before = trainees(db);
    const QString path = writeFile(dir_, QStringLiteral("学员-%1.csv").arg(backend),
                                   QString::fromUtf8(kTraineeFile).toUtf8() + "008,周八,男,粤A001,C1,\n");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    f.close();
    const Grid g = readFile(path);
    QCOMPARE(g.fileName, QFileInfo(path).fileName());
    QCOMPARE(g.sha256, sha);

    Connection &c = openConnection();
    QVERIFY(changelog::start(c, QStringLiteral("导入员"), QStringLiteral("ws")));
    const auto stopLog = qScopeGuard([&] { changelog::stop(c); });
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    o.skipRefused = true;
    const importer::Report r = importer::run(c, g, o);
    QVERIFY(r.written);
    QVERIFY(r.batch > 0);
    const QString after = trainees(db);
    QCOMPARE(db.rows(QStringLiteral("select user_name, workstation, kind, table_name, file_name, file_sha256, inserted, updated, "
                                    "unchanged, refused from change_batch")),
             (QList<QStringList>{{"导入员", "ws", "import", "受训人员信息", g.fileName, sha, "2", "1", "1", "5"}}));
    const changelog::Batch b = changelog::batch(c, r.batch);
    QCOMPARE(b.entries, 3);
    // Each entry of the batch, and the import's own entry, which names it.
    for (const QStringList &id : db.rows(QStringLiteral("select id from change_log")))
        QCOMPARE(changelog::batchOf(c, id.at(0).toLongLong()), r.batch);
    QCOMPARE(db.count(QStringLiteral("change_log")), 4);

    // A row of it changed since: refused with the row named, nothing written.
    db.exec(QStringLiteral("update 受训人员信息 set xm = '改过' where xh = '008'"));
    const QString changed = trainees(db);
    try {
        changelog::undoBatch(c, r.batch);
        QFAIL("no refusal");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("受训人员信息 的记录 xh=008在导入之后又被修改过（xm：导入后为“周八”，现在为“改过”）")),
                 qPrintable(e.message()));
    }
    QCOMPARE(trainees(db), changed);
    QCOMPARE(db.count(QStringLiteral("change_log_undo")), 0);
    db.exec(QStringLiteral("update 受训人员信息 set xm = '周八' where xh = '008'"));

    // Through 操作日志: the batch of the chosen entry, asked first, then undone in one step.
    SchoolFace face;
    jxtest::ModalAnswerer boxes;
    TchangeLog w;
    w.show();
    QVERIFY(w.UndoBatchButton->isVisible());
    w.LogGrid->clickCell(0, 0);
    boxes.answer(QMessageBox::Yes);
    w.UndoBatchButton->click();
    QCOMPARE(boxes.count(), 2);
    QVERIFY2(boxes.seen.at(0).text.startsWith(QStringLiteral("撤销第 %1 批导入（%2，导入员").arg(r.batch).arg(g.fileName)),
             qPrintable(boxes.seen.at(0).text));
    QCOMPARE(boxes.last().text, QStringLiteral("已撤销第 %1 批（%2）：删除了新增的 2 行，恢复了修改前的 1 行").arg(r.batch).arg(g.fileName));
    QCOMPARE(trainees(db), before);
    QVERIFY(!changelog::batch(c, r.batch).undoneBy.isEmpty() || !changelog::batch(c, r.batch).undoneUtc.isEmpty());
    QCOMPARE(db.count(QStringLiteral("change_log_undo")), 3);
    // Undone once only; and an entry of it cannot be undone on its own any more.
    QVERIFY_THROWS_EXCEPTION(DbError, changelog::undoBatch(c, r.batch));
    const qint64 update = db.scalar(QStringLiteral("select min(id) from change_log where action = 'update'")).toLongLong();
    QVERIFY_THROWS_EXCEPTION(DbError, changelog::undoUpdate(c, update));
    QCOMPARE(trainees(db), before);
    Q_UNUSED(after);
}

// A batch of many rows is undone a few hundred rows to a statement: a row changed, or deleted, in a
// later statement's share still refuses the whole batch with that row named and nothing undone;
// the rows it inserted go (details before their trainee) and those it updated get their values back.
void TestImport::batchUndoMany()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    db.exec(QStringLiteral("insert into 受训人员信息(xh, xm, xb) values('90001', '原名', '男')"));
    const QString before = trainees(db);
    QString csv = QStringLiteral("学号,姓名,性别,身份证号\n");
    constexpr int kRows = 1300;
    for (int i = 0; i < kRows; ++i) {
        const QString first17 = QStringLiteral("110105199003%1%2").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).arg(i / 28 * 2 + 1, 3, 10, QLatin1Char('0'));
        // One name with a quote and a backslash, which the log's text escapes twice.
        const QString name = i == 776 ? QStringLiteral("\"学员\"\"776\\\"") : QStringLiteral("学员%1").arg(i);
        csv += QStringLiteral("%1,%2,男,%3\n").arg(90001 + i).arg(name, first17 + idnumber::checkCharacter(first17));
    }
    Connection &c = openConnection();
    QVERIFY(changelog::start(c, QStringLiteral("导入员"), QStringLiteral("ws")));
    const auto stopLog = qScopeGuard([&] { changelog::stop(c); });
    importer::Options o;
    o.mode = importer::Mode::Upsert;
    const importer::Report r = importer::run(c, readCsv(csv.toUtf8()), o);
    QCOMPARE(r.summary(), QStringLiteral("新增 1299 行，更新 1 行，未变 0 行，拒绝 0 行"));
    const int entries = changelog::batch(c, r.batch).entries;
    const QJsonObject logged = QJsonDocument::fromJson(
        db.scalar(QStringLiteral("select new_values from change_log where row_key = '{\"xh\":\"90777\"}' and table_name = '受训人员信息'")).toUtf8()).object();
    QCOMPARE(logged.value(QStringLiteral("xm")).toString(), QStringLiteral("学员\"776\\"));
    QCOMPARE(db.scalar(QStringLiteral("select xm from 受训人员信息 where xh = '90777'")), QStringLiteral("学员\"776\\"));
    QCOMPARE(entries, 2 * kRows);

    // Far into the batch: changed, then deleted (with its details) since the import.
    db.exec(QStringLiteral("update 受训人员信息 set xm = '改过' where xh = '91200'"));
    const QString changed = trainees(db);
    const auto refused = [&](const QString &expected) {
        try {
            changelog::undoBatch(c, r.batch);
        } catch (const DbError &e) {
            return e.message().contains(expected) ? QString() : e.message();
        }
        return QStringLiteral("no refusal");
    };
    QCOMPARE(refused(QStringLiteral("受训人员信息 的记录 xh=91200在导入之后又被修改过（xm：导入后为“学员1199”，现在为“改过”）")), QString());
    QCOMPARE(trainees(db), changed);
    const QStringList details = db.rows(QStringLiteral("select xh, 身份证号, 报名日期, 电话, 出生年月 from 学员资料 where xh = '91200'")).value(0);
    QCOMPARE(details.size(), 5);
    db.exec(QStringLiteral("delete from 学员资料 where xh = '91200'"));
    QCOMPARE(refused(QStringLiteral("学员资料 的记录 xh=91200在导入之后已被删除")), QString());
    QCOMPARE(db.count(QStringLiteral("change_log_undo")), 0);
    QVERIFY(changelog::batch(c, r.batch).undoneUtc.isEmpty());
    db.exec(QStringLiteral("insert into 学员资料(xh, 身份证号, 报名日期, 电话, 出生年月) values(:a, :b, :c, :d, :e)"),
            {{QStringLiteral("a"), details.at(0)}, {QStringLiteral("b"), details.at(1)}, {QStringLiteral("c"), details.at(2)},
             {QStringLiteral("d"), details.at(3)}, {QStringLiteral("e"), details.at(4)}});
    db.exec(QStringLiteral("update 受训人员信息 set xm = '学员1199' where xh = '91200'"));

    QCOMPARE(changelog::undoBatch(c, r.batch), QStringLiteral("已撤销第 %1 批：删除了新增的 %2 行，恢复了修改前的 1 行").arg(r.batch).arg(2 * kRows - 1));
    QCOMPARE(trainees(db), before);
    QCOMPARE(db.count(QStringLiteral("学员资料")), 0);
    QCOMPARE(db.count(QStringLiteral("change_log_undo")), entries);
    // The undo's own entries: a delete for each row it took away, with the row as it was.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from change_log where action = 'delete'")).toInt(), 2 * kRows - 1);
    QCOMPARE(db.scalar(QStringLiteral("select old_values from change_log where action = 'delete' and table_name = '受训人员信息' "
                                      "and row_key = '{\"xh\":\"90777\"}'")),
             db.scalar(QStringLiteral("select new_values from change_log where action = 'insert' and row_key = '{\"xh\":\"90777\"}' "
                                      "and table_name = '受训人员信息'")));
}

// Vehicles by their plate, which two of them may share: a plate held twice is refused, not
// guessed; the batch's undo finds the rows by their numbered keys and puts the type back.
void TestImport::vehiclesByPlate()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const auto vehicles = [&] {
        QStringList out;
        for (const QStringList &r : db.rows(QStringLiteral("select nj, bj, yx, zy from 车辆 order by jx_rowid")))
            out << r.join(QLatin1Char('|'));
        return out.join(QLatin1Char('\n'));
    };
    const QString before = vehicles();
    Connection &c = openConnection();
    QVERIFY(changelog::start(c, QStringLiteral("导入员"), QStringLiteral("ws")));
    const auto stopLog = qScopeGuard([&] { changelog::stop(c); });
    importer::Options o;
    o.target = importer::Target::Vehicles;
    o.mode = importer::Mode::Upsert;
    o.skipRefused = true;
    const importer::Report r = importer::run(c, readCsv("牌照,车型,部门\n粤A001,大车,一部\n粤A002,大车,一部\n粤A003,小车,一部\n"), o);
    QCOMPARE(outcomes(r), QStringLiteral("2:U 3:R 4:I"));
    QVERIFY2(r.rows.at(1).reasons.join(';').contains(QStringLiteral("牌照：数据库中有 2 条“粤A002”，无法确定更新哪一条")),
             qPrintable(r.rows.at(1).reasons.join(';')));
    QCOMPARE(db.scalar(QStringLiteral("select bj from 车辆 where nj = '粤A001'")), QStringLiteral("大车"));
    QCOMPARE(db.count(QStringLiteral("车辆")), 4);
    changelog::undoBatch(c, r.batch);
    QCOMPARE(vehicles(), before);
}

// A match saved under a name is used on a file whose columns moved; the last run's match comes back
// as 上次的设置; the refused rows go to a workbook that reads back.
void TestImport::profiles()
{
    QFETCH(QString, backend);
    jxtest::TestDatabase db(backend);
    seedRegisters(db);
    const QString first = writeFile(dir_, QStringLiteral("p1-%1.csv").arg(backend),
                                    QStringLiteral("编号,学员姓名,备注\n101,甲,广州\n").toUtf8());
    const QString second = writeFile(dir_, QStringLiteral("p2-%1.csv").arg(backend),
                                     QStringLiteral("备注;学员姓名;编号\n深圳;乙;102\n北京;丙;\n").toUtf8());
    openConnection();
    jxtest::ModalAnswerer boxes;
    {
        TimportWindow w;
        w.show();
        w.fileEdit->setText(first);
        w.loadButton->click();
        auto *origin = matchOf(w, QStringLiteral("jg"));
        QVERIFY(origin);
        QCOMPARE(origin->currentText(), QStringLiteral("（不导入）"));
        origin->setCurrentIndex(origin->findText(QStringLiteral("备注")));
        w.modeCombo->setCurrentIndex(w.modeCombo->findData(int(importer::Mode::Upsert)));
        w.skipCheck->setChecked(true);
        w.profileNameEdit->setText(QStringLiteral("月报"));
        w.saveProfileButton->click();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(w.profileCombo->currentText(), QStringLiteral("月报"));

        w.fileEdit->setText(second);
        w.loadButton->click();
        w.modeCombo->setCurrentIndex(0);
        w.skipCheck->setChecked(false);
        QCOMPARE(matchOf(w, QStringLiteral("jg"))->currentText(), QStringLiteral("（不导入）"));
        w.profileCombo->setCurrentIndex(w.profileCombo->findText(QStringLiteral("月报")));
        emit w.profileCombo->activated(w.profileCombo->currentIndex());
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(matchOf(w, QStringLiteral("jg"))->currentText(), QStringLiteral("备注"));
        QCOMPARE(matchOf(w, QStringLiteral("xh"))->currentText(), QStringLiteral("编号"));
        QCOMPARE(w.modeCombo->currentData().toInt(), int(importer::Mode::Upsert));
        QVERIFY(w.skipCheck->isChecked());
        w.runButton->click();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(db.scalar(QStringLiteral("select jg from 受训人员信息 where xh = '102'")), QStringLiteral("深圳"));
        QVERIFY(w.profileCombo->findText(importer::kLastProfile) > 0);

        // The refused row as a workbook: its cells as read, and 原因.
        const QString refused = dir_.filePath(QStringLiteral("p-refused-%1.xlsx").arg(backend));
        w.saveRefused(refused);
        const Grid back = readFile(refused);
        QCOMPARE(back.rows.size(), 2);
        QCOMPARE(back.rows.at(0), (QStringList{"备注", "学员姓名", "编号", "原因"}));
        QCOMPARE(back.rows.at(1).mid(0, 2), (QStringList{"北京", "丙"}));
        QVERIFY2(back.rows.at(1).value(3).contains(QStringLiteral("学号：不能为空")), qPrintable(back.rows.at(1).join('|')));
    }
    // Another window, the same file again: both offered, 上次的设置 last; it gives the match.
    TimportWindow w;
    w.show();
    w.fileEdit->setText(second);
    w.loadButton->click();
    QCOMPARE(w.profileCombo->count(), 3);
    QCOMPARE(w.profileCombo->itemText(1), QStringLiteral("月报"));
    QCOMPARE(w.profileCombo->itemText(2), importer::kLastProfile);
    w.profileCombo->setCurrentIndex(2);
    emit w.profileCombo->activated(2);
    QCOMPARE(matchOf(w, QStringLiteral("jg"))->currentText(), QStringLiteral("备注"));
    QCOMPARE(w.delimiterCombo->currentData().toString(), QString()); // as it was: guessed
    // A file without the saved headers: said, and those columns not imported.
    const std::optional<importer::Profile> p = importer::loadProfile(openConnection(), importer::Target::Trainees, QStringLiteral("月报"));
    QVERIFY(p);
    QStringList missing;
    const QVector<int> cols = importer::columnsOf(importer::Target::Trainees, *p, {QStringLiteral("学员编号（必填）"), QStringLiteral("姓名")}, &missing);
    QCOMPARE(cols.value(0), -1);
    QCOMPARE(missing.size(), 3);
    w.removeProfileButton->click(); // 上次的设置 is chosen
    QCOMPARE(w.profileCombo->count(), 2);
    QCOMPARE(boxes.count(), 0);
}

void TestImport::sizeCaps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("10 MB cell in a CSV") << "csv" << "第 2 行第 2 个字段有 10485760 个字符，超过一个单元格最多的 32767 个";
    QTest::newRow("10 MB cell in a workbook") << "cell" << "单元格 B2 有 10485760 个字符";
    QTest::newRow("zip bomb") << "bomb" << "解压后超过 256 MB";
    QTest::newRow("zip bomb, its size forged") << "forged" << "已损坏";
}

// What no spreadsheet holds is refused with a clear message before anything is imported: a cell
// beyond Excel's own limit, a sheet that unpacks to more than the cap, however small the file.
void TestImport::sizeCaps()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path;
    if (kind == QLatin1String("csv")) {
        path = writeFile(dir_, QStringLiteral("big.csv"), "xh,xm\n001," + QByteArray(10 * 1024 * 1024, 'a') + "\n");
    } else {
        path = dir_.filePath(QStringLiteral("cap-%1.xlsx").arg(kind));
        const QString script = QStringLiteral(R"(
import struct, zipfile
kind = '%2'
z = zipfile.ZipFile(%1, 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<Types/>')
z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>')
head = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>xh</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>001</t></is></c><c r="B2" t="inlineStr"><is><t>'
tail = b'</t></is></c></row></sheetData></worksheet>'
with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=False) as w:
    w.write(head)
    if kind == 'cell':
        w.write(b'x' * (10 * 1024 * 1024))
    else:
        chunk = b' ' * (1024 * 1024)
        for i in range(257):
            w.write(chunk)
    w.write(tail)
z.close()
if kind == 'forged':
    # The sheet says it unpacks to a few bytes, in its local header and in the central directory.
    data = bytearray(open(%1, 'rb').read())
    name = b'xl/worksheets/sheet1.xml'
    at = data.find(b'PK' + data[4:4])
    i = 0
    while True:
        i = data.find(b'PK', i)
        if i < 0: break
        n = struct.unpack('<H', data[i+26:i+28])[0]
        if data[i+30:i+30+n] == name: struct.pack_into('<I', data, i + 22, 100)
        i += 4
    i = 0
    while True:
        i = data.find(b'PK', i)
        if i < 0: break
        n = struct.unpack('<H', data[i+28:i+30])[0]
        if data[i+46:i+46+n] == name: struct.pack_into('<I', data, i + 24, 100)
        i += 4
    open(%1, 'wb').write(data)
)").arg(pyString(path), kind);
        QString error;
        QVERIFY2(python(script, &error), qPrintable(error));
    }
    try {
        const Grid g = readFile(path);
        QFAIL(qPrintable(QStringLiteral("read %1 rows").arg(g.rows.size())));
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message().left(300)));
    }
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
