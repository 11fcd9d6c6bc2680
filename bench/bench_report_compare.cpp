// The printed list (the grid report) as the user meets it, process against process: a process that
// starts, opens a list of trainees in the embedded database, prints it to PDF and ends, beside
// LibreOffice converting the same rows, taken from the same database by SQLite's shell, from CSV
// to PDF, and beside a floor: a process that reads the same rows bare and draws what the report
// draws (the same frames, the same glyphs in one glyph run a page) with no layout at all.
//
//   bench_report_compare [ROWS] [PAIRS]                 (10,000 rows and 5 pairs by default)
//   bench_report_compare --print DB PDF | --floor DB PDF  (one run, as the pairs run it)
//   bench_report_compare --peak N | --preview N          (memory and the preview, N rows in memory)
//
// The three run one after the other in each pair, the order turning from pair to pair, so that a
// machine whose speed drifts slows them alike; the figures are the medians of the pairs' ratios
// with their range. LibreOffice's profile is made once, before the pairs, and its run left out.
#include "benchutil.h"
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/query.h"
#include "report/gridreport.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpreview.h"
#include "ui/fonts.h"
#include "ui/grid.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRawFont>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QStringList kFields{QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"),
                          QStringLiteral("电话"), QStringLiteral("车型"), QStringLiteral("教练"),
                          QStringLiteral("学费"), QStringLiteral("报名日期")};
const QStringList kTitles{QStringLiteral("编号"), QStringLiteral("学员|姓名"), QStringLiteral("性别"),
                          QStringLiteral("联系电话"), QStringLiteral("车型"), QStringLiteral("教练 coach"),
                          QStringLiteral("学费"), QStringLiteral("报名日期")};
const QVector<int> kWidths{60, 80, 40, 110, 90, 110, 80, 150}; // 720 pixels: portrait
const QString kTitle = QStringLiteral("学员信息一览表");
const QString kSelect = QStringLiteral("select 编号, 姓名, 性别, 电话, 车型, 教练, 学费, 报名日期 from 学员一览");

// The benchmark's database: `rows` trainees, Chinese and Latin text, numbers, dates.
bool makeDatabase(const QString &file, int rows)
{
    QFile::remove(file);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("create table 学员一览 (编号 integer primary key, 姓名 varchar(20), 性别 varchar(2), "
                                       "电话 varchar(20), 车型 varchar(20), 教练 varchar(20), 学费 real, 报名日期 varchar(19))"));
            static const QStringList names{QStringLiteral("张三"), QStringLiteral("李四海"), QStringLiteral("王五"),
                                           QStringLiteral("赵六一"), QStringLiteral("Anna Li"), QStringLiteral("欧阳明月")};
            static const QStringList grades{QStringLiteral("C1 手动挡"), QStringLiteral("C2 auto"),
                                            QStringLiteral("B2 货车"), QStringLiteral("A1 bus")};
            static const QStringList coaches{QStringLiteral("刘教练"), QStringLiteral("Wang Wei"),
                                             QStringLiteral("陈建国 Chen"), QStringLiteral("周师傅")};
            const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
            db.transaction();
            q.prepare(QStringLiteral("insert into 学员一览 values (?, ?, ?, ?, ?, ?, ?, ?)"));
            for (int r = 0; r < rows && ok; ++r) {
                q.addBindValue(r + 1);
                q.addBindValue(names.at(r % names.size()));
                q.addBindValue(r % 3 ? QStringLiteral("男") : QStringLiteral("女"));
                q.addBindValue(QStringLiteral("138%1").arg(r, 8, 10, QLatin1Char('0')));
                q.addBindValue(grades.at(r % grades.size()));
                q.addBindValue(coaches.at((r / 7) % coaches.size()));
                q.addBindValue(2800 + (r % 40) * 12.5);
                q.addBindValue(start.addSecs(qint64(r) * 3607).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
                ok = q.exec();
            }
            ok = ok && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return ok;
}

// Pages of a PDF through pdfinfo; 0 when it is missing.
int pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60000))
        return 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return 0;
}

// The grid over `data` with the benchmark's columns.
void setUpGrid(ui::DataGrid &grid, DataSource &source)
{
    QVector<ui::GridColumn> columns;
    for (int i = 0; i < kFields.size(); ++i)
        columns.append({kFields.at(i), kTitles.at(i), kWidths.at(i), true, {}});
    grid.setColumns(columns);
    grid.setDataSource(&source);
    grid.resize(900, 600);
}

// One run as the user meets it: the list opened on the database (its first page read, the rest on
// demand, as a window's list is) and printed to `pdf`.
int printRun(const QString &file, const QString &pdf)
{
    dm = new Tdm;
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    conn::setSettings(*dm->ADOConnection1, s);
    int status = 1;
    {
        Query q;
        q.setSql(kSelect);
        q.open();
        DataSource source(&q);
        ui::DataGrid grid(nullptr, QStringLiteral("DBGridEh1"));
        setUpGrid(grid, source);
        if (report::printGridReportToPdf(&grid, kTitle, pdf) && QFileInfo(pdf).size() > 0)
            status = 0;
    }
    delete dm;
    dm = nullptr;
    return status;
}

// The floor: the rows read bare (forward only, each value fetched once), and on each page the
// report's frames and its texts' glyphs, each text at its cell's left edge (no measuring, no
// centring), one glyph run a page. What the report adds to this is its layout and its care.
int floorRun(const QString &file, const QString &pdf)
{
    using namespace report;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
    db.setDatabaseName(file);
    if (!db.open())
        return 1;
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("select count(*) from 学员一览")) || !rows.next())
        return 1;
    const int count = rows.value(0).toInt();
    rows.finish();
    if (!rows.exec(kSelect))
        return 1;
    QPdfWriter writer(pdf);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    QPainter p(&writer);
    p.scale(writer.logicalDpiX() / 96.0, writer.logicalDpiY() / 96.0);
    const QRawFont base = QRawFont::fromFont(baseFont());
    const QRawFont title = QRawFont::fromFont(titleFont());
    const double printable = mmToPx(kPaperLongMm - 2 * kMarginMm);
    const double footerTop = printable - kPageFooterHeight;
    const int top = kPageHeaderHeight + kColumnHeaderHeight;
    const int perPage = int(std::floor((footerTop - top - kDetailHeight - kColumnHeaderHeight) / kDetailHeight)) + 1;
    int tableWidth = 0;
    for (int w : kWidths)
        tableWidth += w;
    const int left = (kPortraitWidth - tableWidth) / 2;
    const double ascent = base.ascent();
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    const auto add = [&](const QRawFont &font, const QString &text, double x, double y) {
        QVector<quint32> g = font.glyphIndexesForString(text);
        const QVector<QPointF> a = font.advancesForGlyphIndexes(g);
        for (int i = 0; i < g.size(); ++i) {
            glyphs << g.at(i);
            positions << QPointF(x, y + ascent);
            x += a.at(i).x();
        }
    };
    const auto draw = [&](const QRawFont &font) {
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p.drawGlyphRun(QPointF(0, 0), run);
        glyphs.clear();
        positions.clear();
    };
    const QString time = QStringLiteral("打印时间：") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString records = QStringLiteral("记录数：") + QString::number(count);
    p.setPen(Qt::NoPen); // see the report painter: the PDF engine strokes frames as outlines otherwise
    p.setPen(QPen(Qt::black, 1));
    QVector<QRectF> frames;
    bool more = rows.next();
    for (int page = 0; page == 0 || more; ++page) {
        if (page)
            writer.newPage();
        add(title, kTitle, 254, kTitleTop);
        draw(title);
        add(base, time, 530, kHeadingLabelTop);
        add(base, records, left, kHeadingLabelTop);
        frames.clear();
        int x = left;
        for (int c = 0; c < kWidths.size(); ++c) {
            frames << QRectF(x + 0.5, kPageHeaderHeight + 0.5, kWidths.at(c) - 1, kColumnHeaderHeight - 1);
            add(base, columnTitleText(kTitles.at(c)), x + 2, kPageHeaderHeight + 3);
            x += kWidths.at(c) - 1;
        }
        int onPage = 0;
        for (; onPage < perPage && more; ++onPage, more = rows.next()) {
            const double y = top + onPage * kDetailHeight;
            x = left;
            for (int c = 0; c < kWidths.size(); ++c) {
                frames << QRectF(x + 0.5, y + 0.5, kWidths.at(c) - 1, kDetailHeight - 1);
                add(base, DataSet::textOf(rows.value(c)), x + 2, y + 3);
                x += kWidths.at(c) - 1;
            }
        }
        p.drawRects(frames.constData(), int(frames.size()));
        add(base, QStringLiteral("第 %1 页").arg(page + 1), 347, footerTop + kPageFooterLabelTop);
        draw(base);
    }
    p.end();
    return QFileInfo(pdf).size() > 0 ? 0 : 1;
}

// LibreOffice's side: SQLite's shell writes the rows as CSV with their titles, then soffice
// converts the file to PDF, both timed together; -1 when either failed.
double libreOffice(const QString &soffice, const QString &db, const QString &dir, const QString &profile)
{
    const QString csv = dir + QStringLiteral("/trainees.csv");
    QStringList titles;
    for (const QString &t : kTitles)
        titles << QStringLiteral("\"%1\"").arg(report::columnTitleText(t));
    QElapsedTimer t;
    t.start();
    QProcess dump;
    dump.setStandardOutputFile(csv);
    dump.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), db,
                                           QStringLiteral("select %1 union all select * from (%2)")
                                               .arg(titles.join(QLatin1Char(',')), kSelect)});
    if (!dump.waitForFinished(60000) || dump.exitCode() != 0)
        return -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                      QStringLiteral("pdf"), QStringLiteral("--outdir"), dir, csv});
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const QString pdf = dir + QStringLiteral("/trainees.pdf");
    if (p.exitCode() != 0 || !QFileInfo::exists(pdf)) {
        std::printf("soffice failed: %s\n", p.readAll().constData());
        return -1;
    }
    QFile::remove(pdf);
    return ms;
}

// N trainees in memory, for the runs that measure memory and the preview, not a comparison.
class TraineeRows : public DataSet {
public:
    explicit TraineeRows(int rows) : count_(rows) {}
    void open() override
    {
        const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
        QVector<QVector<QVariant>> rows;
        rows.reserve(count_);
        for (int r = 0; r < count_; ++r)
            rows.append({r + 1, r % 2 ? QStringLiteral("张三") : QStringLiteral("Anna Li"),
                         r % 3 ? QStringLiteral("男") : QStringLiteral("女"),
                         QStringLiteral("138%1").arg(r, 8, 10, QLatin1Char('0')), QStringLiteral("C1 手动挡"),
                         QStringLiteral("陈建国 Chen"), 2800 + (r % 40) * 12.5, start.addSecs(qint64(r) * 3607)});
        load(kFields, std::move(rows));
        open_ = true;
        emit reset();
    }

private:
    int count_;
};

struct InMemory {
    TraineeRows data;
    DataSource source{&data};
    ui::DataGrid grid{nullptr, QStringLiteral("DBGridEh1")};
    explicit InMemory(int rows) : data(rows)
    {
        data.open();
        setUpGrid(grid, source);
        grid.show();
        QApplication::processEvents();
    }
};

// One child run: prints `rows` rows to PDF once and reports its time and memory.
int peakRun(int rows, const QString &dir)
{
    const double start = bench::statusMb("VmHWM:");
    InMemory b(rows);
    const double withData = bench::statusMb("VmRSS:");
    const QString pdf = dir + QStringLiteral("/peak-%1.pdf").arg(rows);
    QElapsedTimer t;
    t.start();
    report::printGridReportToPdf(&b.grid, kTitle, pdf);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%d rows in memory: report to PDF %.0f ms, %d pages, %.1f MB file; memory at start %.1f MB, with "
                "the rows and the grid %.1f MB, peak %.1f MB\n",
                rows, ms, pdfPages(pdf), QFileInfo(pdf).size() / 1048576.0, start, withData, bench::statusMb("VmHWM:"));
    std::fflush(stdout);
    return 0;
}

// One child run: the preview of `rows` rows through PrintDBGridEh, then printing all its pages to PDF
// from it (its print dialog left out), watching for the progress dialog.
int previewRun(int rows, const QString &dir)
{
    InMemory b(rows);
    const QString pdf = dir + QStringLiteral("/preview-%1.pdf").arg(rows);
    QElapsedTimer t, printing;
    double shown = -1, printed = -1, progressAt = -1;
    int progressMax = 0, progressValue = 0, pages = 0;
    bool ok = false;
    QTimer progressWatch; // runs while the progress dialog lets events through
    QObject::connect(&progressWatch, &QTimer::timeout, [&] {
        QProgressDialog *progress = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!progress && w->objectName() == QLatin1String("printProgress"))
                progress = qobject_cast<QProgressDialog *>(w);
        if (progress && progress->isVisible() && progressAt < 0) {
            progressAt = printing.nsecsElapsed() / 1e6;
            progressMax = progress->maximum();
            progressValue = progress->value();
        }
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<report::ReportPreview *>(QApplication::activeModalWidget());
        if (!preview || shown >= 0 || !preview->windowHandle() || !preview->windowHandle()->isExposed())
            return;
        preview->view()->viewport()->repaint();
        shown = t.nsecsElapsed() / 1e6;
        pages = preview->pageCount();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        report::setupPrinter(printer, preview->layout());
        printing.start();
        progressWatch.start(10);
        ok = preview->printTo(printer);
        printed = printing.nsecsElapsed() / 1e6;
        preview->accept();
    });
    watch.start(20);
    t.start();
    PrintDBGridEh(&b.grid, kTitle);
    std::printf("%d rows from the preview: first page on screen %.0f ms (%d pages); printing %s in %.0f ms, "
                "%d pages in the PDF; progress dialog shown after %.0f ms at page %d of %d; peak %.1f MB\n",
                rows, shown, pages, ok ? "done" : "FAILED", printed, pdfPages(pdf), progressAt, progressValue,
                progressMax, bench::statusMb("VmHWM:"));
    std::fflush(stdout);
    return 0;
}

// This program started with `args`, to its end: its milliseconds, or -1 when it failed.
double childProcess(const QStringList &args)
{
    return bench::timedProcessMs(QCoreApplication::applicationFilePath(), args, nullptr, 600000);
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured without a display, as the tests run; the child processes inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--print"))
        return printRun(args.at(2), args.at(3));
    if (args.size() == 4 && args.at(1) == QLatin1String("--floor")) {
        ui::installFontSubstitutions(); // as the program does at its start
        return floorRun(args.at(2), args.at(3));
    }
    QTemporaryDir dir;
    ui::installFontSubstitutions();
    if (args.size() == 3 && args.at(1) == QLatin1String("--peak"))
        return peakRun(args.at(2).toInt(), dir.path());
    if (args.size() == 3 && args.at(1) == QLatin1String("--preview"))
        return previewRun(args.at(2).toInt(), dir.path());
    const int rows = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 10000;
    const int pairs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;

    std::printf("== %d rows x 8 columns from a SQLite file, %d pairs ==\n", rows, pairs);
    const QString db = dir.filePath(QStringLiteral("trainees.db"));
    if (!makeDatabase(db, rows)) {
        std::printf("cannot make the database\n");
        return 2;
    }
    const QString reportPdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString floorPdf = dir.filePath(QStringLiteral("floor.pdf"));
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const bool withSoffice = !soffice.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty();
    const QString loDir = dir.filePath(QStringLiteral("lo"));
    const QString profile = dir.filePath(QStringLiteral("lo-profile"));
    QDir().mkpath(loDir);
    if (withSoffice)
        std::printf("LibreOffice, new profile (left out): %.0f ms\n", libreOffice(soffice, db, loDir, profile));
    else
        std::printf("LibreOffice: soffice or sqlite3 not found, left out "
                    "(apt-get install --no-install-recommends libreoffice-calc-nogui sqlite3)\n");

    std::vector<double> ours, floors, theirs, loRatios, floorRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = -1, f = -1, b = withSoffice ? -1 : 0;
        // The order turns: report, floor, LibreOffice; floor, LibreOffice, report; ...
        for (int turn = 0; turn < 3; ++turn) {
            switch ((pair + turn) % 3) {
            case 0: a = childProcess({QStringLiteral("--print"), db, reportPdf}); break;
            case 1: f = childProcess({QStringLiteral("--floor"), db, floorPdf}); break;
            case 2:
                if (withSoffice)
                    b = libreOffice(soffice, db, loDir, profile);
                break;
            }
        }
        if (a < 0 || f < 0 || b < 0) {
            std::printf("a run failed\n");
            return 2;
        }
        ours.push_back(a);
        floors.push_back(f);
        floorRatios.push_back(a / f);
        std::printf("  pair %d: report %.0f ms, floor %.0f ms (report / floor %.2f)", pair + 1, a, f, a / f);
        if (withSoffice) {
            theirs.push_back(b);
            loRatios.push_back(b / a);
            std::printf(", LibreOffice %.0f ms (%.2f times the report's)", b, b / a);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const bench::Spread o = bench::spreadOf(ours), fl = bench::spreadOf(floors), fr = bench::spreadOf(floorRatios);
    std::printf("report as a process, median of %d: %.0f ms (%.0f–%.0f), %d pages\n", o.n, o.median, o.min, o.max,
                pdfPages(reportPdf));
    std::printf("floor as a process, median: %.0f ms (%.0f–%.0f), %d pages\n", fl.median, fl.min, fl.max,
                pdfPages(floorPdf));
    std::printf("report / floor, median of paired ratios: %.2f (%.2f–%.2f)\n", fr.median, fr.min, fr.max);
    if (withSoffice) {
        const bench::Spread t = bench::spreadOf(theirs), r = bench::spreadOf(loRatios);
        std::printf("LibreOffice, median: %.0f ms (%.0f–%.0f)\n", t.median, t.min, t.max);
        std::printf("faster than LibreOffice, median of paired ratios: %.2f times (%.2f–%.2f; goal >= 8): %s\n",
                    r.median, r.min, r.max, r.median >= 8 ? "met" : "NOT met");
    }
    std::fflush(stdout);

    // Peak memory, each size in a process of its own so that one peak does not hide the other.
    for (int n : {10000, 100000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), QString::number(n)});
        child.waitForFinished(-1);
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--preview"), QStringLiteral("100000")});
    child.waitForFinished(-1);
    return 0;
}
