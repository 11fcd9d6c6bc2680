// Benchmark of the grid report: layout, printing to PDF and the preview for 10,000 and 100,000 rows.
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpainter.h"
#include "report/reportpreview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>

using namespace report;

namespace {

// Resident and peak memory of this process, in MB (Linux; 0 elsewhere).
double memoryMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

ReportInput input(int rows)
{
    ReportInput in;
    in.title = QStringLiteral("教练信息");
    in.recordCount = rows;
    in.columns = {{QStringLiteral("编号"), 60, {}},
                  {QStringLiteral("姓名"), 100, {}},
                  {QStringLiteral("性别"), 50, {}},
                  {QStringLiteral("联系|电话"), 120, {}},
                  {QStringLiteral("所属部门"), 140, {}}};
    return in;
}

QString cellText(int row, int column)
{
    static const QStringList names{QStringLiteral("张三"), QStringLiteral("李四海"), QStringLiteral("王五"),
                                   QStringLiteral("赵六一")};
    switch (column) {
    case 0: return QString::number(row + 1);
    case 1: return names.at(row % names.size());
    case 2: return row % 3 ? QStringLiteral("男") : QStringLiteral("女");
    case 3: return QStringLiteral("138%1").arg(row, 8, 10, QLatin1Char('0'));
    default: return QStringLiteral("第%1训练部").arg(row % 7 + 1);
    }
}

void run(int rows, const QString &dir)
{
    std::printf("== %d rows ==\n", rows);
    QElapsedTimer t;
    t.start();
    const ReportLayout layout = layoutGridReport(input(rows), QDateTime::currentDateTime());
    std::printf("layout:            %8.1f ms, %d pages\n", t.nsecsElapsed() / 1e6, layout.pageCount);

    const double before = memoryMb("VmRSS:");
    const QString pdf = dir + QStringLiteral("/bench-%1.pdf").arg(rows);
    {
        t.restart();
        const ReportPainter painter(layout, cellText);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        setupPrinter(printer, layout);
        printReport(painter, printer);
        std::printf("print to PDF:      %8.1f ms, %.1f MB file, RSS %.1f -> %.1f MB (peak %.1f)\n",
                    t.nsecsElapsed() / 1e6, QFileInfo(pdf).size() / 1048576.0, before, memoryMb("VmRSS:"),
                    memoryMb("VmHWM:"));
    }
    QFile::remove(pdf);

    // The preview: time until the first page is on screen, then to the last page.
    t.restart();
    ReportPreview preview(layout, cellText);
    double shown = 0, last = 0, scrolled = 0;
    int painted = 0;
    QTimer::singleShot(0, &preview, [&] {
        while (!preview.windowHandle() || !preview.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        preview.view()->viewport()->repaint();
        shown = t.nsecsElapsed() / 1e6;
        QElapsedTimer u;
        u.start();
        preview.findChild<QAction *>(QStringLiteral("lastPageAction"))->trigger();
        preview.view()->viewport()->repaint();
        last = u.nsecsElapsed() / 1e6;
        // Scroll through 200 pages, a page at a time.
        u.restart();
        preview.view()->goToPage(0);
        for (int i = 0; i < 200 && i < layout.pageCount; ++i) {
            preview.view()->goToPage(i);
            preview.view()->viewport()->repaint();
        }
        scrolled = u.nsecsElapsed() / 1e6;
        painted = preview.view()->pagesPainted();
        preview.accept();
    });
    preview.show();
    preview.exec();
    std::printf("preview shown:     %8.1f ms (first page painted)\n", shown);
    std::printf("preview last page: %8.1f ms\n", last);
    std::printf("preview 200 pages: %8.1f ms (%d page paints), RSS %.1f MB\n", scrolled, painted,
                memoryMb("VmRSS:"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installFontSubstitutions();
    QTemporaryDir dir;
    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    for (int rows : {10000, 100000})
        if (!only || rows == only)
        run(rows, dir.path());
    return 0;
}
