// Benchmark of the grid report against LibreOffice's CSV-to-PDF conversion (process against process)
// and a bare QPainter loop, with peak memory.
#include "benchutil.h"
#include "data/dataset.h"
#include "report/gridreport.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpainter.h"
#include "report/reportpreview.h"
#include "ui/fonts.h"
#include "ui/grid.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QUrl>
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

// 10,000 or 100,000 trainees: Chinese and Latin text, numbers, dates.
class TraineeRows : public DataSet {
public:
    explicit TraineeRows(int rows) : count_(rows) {}
    void open() override
    {
        static const QStringList names{QStringLiteral("张三"), QStringLiteral("李四海"), QStringLiteral("王五"),
                                       QStringLiteral("赵六一"), QStringLiteral("Anna Li"), QStringLiteral("欧阳明月")};
        static const QStringList grades{QStringLiteral("C1 手动挡"), QStringLiteral("C2 auto"),
                                        QStringLiteral("B2 货车"), QStringLiteral("A1 bus")};
        static const QStringList coaches{QStringLiteral("刘教练"), QStringLiteral("Wang Wei"),
                                         QStringLiteral("陈建国 Chen"), QStringLiteral("周师傅")};
        const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
        QVector<QVector<QVariant>> rows;
        rows.reserve(count_);
        for (int r = 0; r < count_; ++r)
            rows.append({r + 1, names.at(r % names.size()), r % 3 ? QStringLiteral("男") : QStringLiteral("女"),
                         QStringLiteral("138%1").arg(r, 8, 10, QLatin1Char('0')), grades.at(r % grades.size()),
                         coaches.at((r / 7) % coaches.size()), 2800 + (r % 40) * 12.5,
                         start.addSecs(qint64(r) * 3607)});
        load(kFields, std::move(rows));
        open_ = true;
        emit reset();
    }

private:
    int count_;
};

struct Bench {
    TraineeRows data;
    DataSource source{&data};
    ui::DataGrid grid{nullptr, QStringLiteral("DBGridEh1")};

    explicit Bench(int rows) : data(rows)
    {
        data.open();
        QVector<ui::GridColumn> columns;
        for (int i = 0; i < kFields.size(); ++i)
            columns.append({kFields.at(i), kTitles.at(i), kWidths.at(i), true, {}});
        grid.setColumns(columns);
        grid.setDataSource(&source);
        grid.resize(900, 600);
        grid.show();
        QApplication::processEvents();
    }
};

const QString kTitle = QStringLiteral("学员信息一览表");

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

// The same report drawn by a plain loop: page heading, ruled header and rows with centred text in the
// report's fonts, page number; A4 portrait with 2 mm margins, the report's rows per page.
// With `primePen`, a pen other than the default is set before the real one: Qt's PDF engine otherwise
// strokes every frame into a filled outline while the pen stays the painter's default (the report does this).
int bareLoop(const DataSet &data, const QString &path, bool primePen)
{
    using namespace report;
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    QPainter p(&writer);
    p.scale(writer.logicalDpiX() / 96.0, writer.logicalDpiY() / 96.0);
    const QFont base = baseFont(&writer);
    const QFont title = titleFont(&writer);
    const double printable = mmToPx(kPaperLongMm - 2 * kMarginMm);
    const double footerTop = printable - kPageFooterHeight;
    const int top = kPageHeaderHeight + kColumnHeaderHeight;
    const int perPage = int(std::floor((footerTop - top - kDetailHeight - kColumnHeaderHeight) / kDetailHeight)) + 1;
    const int rows = data.recordCount();
    const int pages = std::max(1, (rows + perPage - 1) / perPage);
    int tableWidth = 0;
    for (int w : kWidths)
        tableWidth += w;
    const int left = (kPortraitWidth - tableWidth) / 2;
    const QString time = QStringLiteral("打印时间：") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString count = QStringLiteral("记录数：") + QString::number(rows);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine;
    const int cellTop = 3;
    const int cellHeight = 14;
    if (primePen)
        p.setPen(Qt::NoPen);
    p.setPen(QPen(Qt::black, 1));
    for (int page = 0; page < pages; ++page) {
        if (page)
            writer.newPage();
        p.setFont(title);
        p.drawText(QRectF(254, kTitleTop, 280, 25), Qt::AlignHCenter | Qt::AlignTop, kTitle);
        p.setFont(base);
        p.drawText(QRectF(530, kHeadingLabelTop, 200, 15), Qt::AlignLeft | Qt::AlignTop, time);
        p.drawText(QRectF(left, kHeadingLabelTop, 200, 15), Qt::AlignLeft | Qt::AlignTop, count);
        int x = left;
        for (int c = 0; c < kWidths.size(); ++c) {
            const int w = kWidths.at(c);
            p.drawRect(QRectF(x + 0.5, kPageHeaderHeight + 0.5, w - 1, kColumnHeaderHeight));
            p.drawText(QRectF(x, kPageHeaderHeight + cellTop, w - 2, cellHeight), flags,
                       report::columnTitleText(kTitles.at(c)));
            x += w - 1;
        }
        const int first = page * perPage;
        const int last = std::min(rows, first + perPage);
        for (int r = first; r < last; ++r) {
            const double y = top + (r - first) * kDetailHeight;
            x = left;
            for (int c = 0; c < kWidths.size(); ++c) {
                const int w = kWidths.at(c);
                p.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, kDetailHeight));
                p.drawText(QRectF(x, y + cellTop, w - 2, cellHeight), flags, data.text(r, c));
                x += w - 1;
            }
        }
        const double y = top + (last - first) * kDetailHeight + 0.5;
        p.drawLine(QPointF(left, y), QPointF(x, y));
        p.drawText(QRectF(347, footerTop + kPageFooterLabelTop, 100, 15), flags,
                   QStringLiteral("第 %1 页").arg(page + 1));
    }
    p.end();
    return pages;
}

// The same rows as CSV in UTF-8, with a heading line.
void writeCsv(const DataSet &data, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    auto quoted = [](QString s) {
        if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')))
            s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return s;
    };
    QStringList line;
    for (const QString &t : kTitles)
        line << quoted(report::columnTitleText(t));
    QByteArray out = line.join(QLatin1Char(',')).toUtf8() + '\n';
    for (int r = 0; r < data.recordCount(); ++r) {
        line.clear();
        for (int c = 0; c < data.fieldCount(); ++c)
            line << quoted(data.text(r, c));
        out += line.join(QLatin1Char(',')).toUtf8() + '\n';
    }
    f.write(out);
}

// LibreOffice converting the CSV to PDF, headless, on a profile of its own; -1 when soffice is missing.
double libreOffice(const QString &soffice, const QString &csv, const QString &outDir, const QString &profile)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"),
                      QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                      QStringLiteral("pdf"), QStringLiteral("--outdir"), outDir, csv});
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitCode() != 0)
        std::printf("soffice failed: %s\n", p.readAll().constData());
    return ms;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// One child run: prints `rows` rows to PDF once and reports its time and memory.
int peakRun(int rows, const QString &dir)
{
    const double start = bench::statusMb("VmHWM:");
    Bench b(rows);
    const double withData = bench::statusMb("VmRSS:");
    const QString pdf = dir + QStringLiteral("/peak-%1.pdf").arg(rows);
    QElapsedTimer t;
    t.start();
    report::printGridReportToPdf(&b.grid, kTitle, pdf);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%d rows: report to PDF %.0f ms, %d pages, %.1f MB file; memory at start %.1f MB, with the "
                "rows and the grid %.1f MB, peak %.1f MB\n",
                rows, ms, pdfPages(pdf), QFileInfo(pdf).size() / 1048576.0, start, withData, bench::statusMb("VmHWM:"));
    std::fflush(stdout);
    return 0;
}

// One child run: the preview of `rows` rows through PrintDBGridEh, then printing all its pages to PDF
// from it (its print dialog left out), watching for the progress dialog.
int previewRun(int rows, const QString &dir)
{
    Bench b(rows);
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

// One child run: the program's printing as a process of its own, as LibreOffice is one: makes the
// rows and the grid, prints them to `pdf` and ends.
int printRun(int rows, const QString &pdf)
{
    Bench b(rows);
    report::printGridReportToPdf(&b.grid, kTitle, pdf);
    return QFileInfo(pdf).size() > 0 ? 0 : 1;
}

// Milliseconds from starting this program with `args` to its end; -1 when it failed.
double childProcess(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured without a display, as the tests run; the child processes inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installFontSubstitutions();
    QTemporaryDir dir;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--peak"))
        return peakRun(args.at(2).toInt(), dir.path());
    if (args.size() == 3 && args.at(1) == QLatin1String("--preview"))
        return previewRun(args.at(2).toInt(), dir.path());
    if (args.size() == 4 && args.at(1) == QLatin1String("--print"))
        return printRun(args.at(2).toInt(), args.at(3));
    const int rows = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;

    std::printf("== %d rows x 8 columns, %d rounds ==\n", rows, rounds);
    Bench b(rows);
    const QString reportPdf = dir.filePath(QStringLiteral("report.pdf"));
    const QString barePdf = dir.filePath(QStringLiteral("bare.pdf"));

    // The report and the bare loop, alternating.
    QVector<double> reportMs, bareMs, naiveMs;
    int barePages = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        report::printGridReportToPdf(&b.grid, kTitle, reportPdf);
        reportMs << t.nsecsElapsed() / 1e6;
        t.restart();
        barePages = bareLoop(b.data, barePdf, true);
        bareMs << t.nsecsElapsed() / 1e6;
        t.restart();
        bareLoop(b.data, barePdf + QStringLiteral(".naive.pdf"), false);
        naiveMs << t.nsecsElapsed() / 1e6;
    }
    auto list = [](const QVector<double> &v) {
        QStringList out;
        for (double ms : v)
            out << QString::number(ms, 'f', 0);
        return out.join(QStringLiteral(", ")).toStdString();
    };
    std::printf("rounds (ms): report %s; bare loop %s\n", list(reportMs).c_str(), list(bareMs).c_str());
    std::printf("report to PDF:      min %8.1f ms, median %8.1f ms, %d pages, %.1f MB file\n",
                *std::min_element(reportMs.begin(), reportMs.end()), median(reportMs), pdfPages(reportPdf),
                QFileInfo(reportPdf).size() / 1048576.0);
    std::printf("bare QPainter loop: min %8.1f ms, median %8.1f ms, %d pages, %.1f MB file\n",
                *std::min_element(bareMs.begin(), bareMs.end()), median(bareMs), barePages,
                QFileInfo(barePdf).size() / 1048576.0);
    std::printf("bare loop, default pen (frames stroked as outlines): median %8.1f ms, %.1f MB file\n",
                median(naiveMs), QFileInfo(barePdf + QStringLiteral(".naive.pdf")).size() / 1048576.0);
    const double ratio = median(reportMs) / median(bareMs);
    std::printf("report / bare loop: %.2f (median), %.2f (min)  goal <= 1.3: %s\n", ratio,
                *std::min_element(reportMs.begin(), reportMs.end())
                    / *std::min_element(bareMs.begin(), bareMs.end()),
                ratio <= 1.3 ? "met" : "NOT met");

    // Process against process: the program's printing started as a process (it makes the same rows
    // in memory, prints them and ends) against LibreOffice converting them from CSV, first on a fresh
    // profile (as a first conversion runs), then again on it.
    QVector<double> processMs;
    const QString processPdf = dir.filePath(QStringLiteral("process.pdf"));
    for (int i = 0; i < rounds; ++i)
        processMs << childProcess({QStringLiteral("--print"), QString::number(rows), processPdf});
    const double process = median(processMs);
    std::printf("report as a process (start, rows, print to PDF, exit): rounds %s ms; median %8.1f ms, %d pages\n",
                list(processMs).c_str(), process, pdfPages(processPdf));
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("LibreOffice: soffice not found, comparison skipped "
                    "(apt-get install --no-install-recommends libreoffice-calc-nogui)\n");
    } else if (process <= 0) {
        std::printf("LibreOffice: the report process failed, comparison skipped\n");
    } else {
        const QString csv = dir.filePath(QStringLiteral("trainees.csv"));
        writeCsv(b.data, csv);
        const QString outDir = dir.filePath(QStringLiteral("lo"));
        QDir().mkpath(outDir);
        const QString profile = dir.filePath(QStringLiteral("lo-profile"));
        const double fresh = libreOffice(soffice, csv, outDir, profile);
        const double again = libreOffice(soffice, csv, outDir, profile);
        const QString loPdf = outDir + QStringLiteral("/trainees.pdf");
        std::printf("LibreOffice CSV->PDF: fresh profile %8.1f ms, same profile again %8.1f ms, %d pages\n",
                    fresh, again, pdfPages(loPdf));
        const double best = std::min(fresh, again);
        std::printf("report process / LibreOffice: %.3f of the fresh run (1/%.1f), %.3f of the faster run (1/%.1f)  "
                    "goal <= 1/8: %s\n",
                    process / fresh, fresh / process, process / best, best / process,
                    process * 8 <= best ? "met" : "NOT met");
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
