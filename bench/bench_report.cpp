// Benchmark of the grid report: layout, printing to PDF and the preview for 10,000 and 100,000 rows.
#include "benchutil.h"
#include "data/dataset.h"
#include "report/gridreport.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpreview.h"
#include "ui/fonts.h"
#include "ui/grid.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {


// Holds its rows in memory, so no database time enters the report's figures.
class MemoryDataSet : public DataSet {
public:
    explicit MemoryDataSet(int rows)
    {
        static const QStringList names{QStringLiteral("张三"), QStringLiteral("李四海"), QStringLiteral("王五"),
                                       QStringLiteral("赵六一")};
        rows_.reserve(rows);
        // Row 0 is 1, 张三, 女, 13800000000, 第1训练部, 0. The hours are multiples of an eighth, which
        // binary fractions hold exactly, so the footer's sum has no rounding error: 624,375 for
        // 10,000 rows.
        for (int r = 0; r < rows; ++r)
            rows_.append({r + 1, names.at(r % names.size()), r % 3 ? QStringLiteral("男") : QStringLiteral("女"),
                          QStringLiteral("138%1").arg(r, 8, 10, QLatin1Char('0')),
                          QStringLiteral("第%1训练部").arg(r % 7 + 1), (r % 1000) / 8.0});
    }
    void open() override
    {
        load({QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("电话"),
              QStringLiteral("部门"), QStringLiteral("学时")},
             rows_);
        // Set before reset is emitted, so whoever reacts to the signal finds the data set open.
        open_ = true;
        emit reset();
    }

private:
    QVector<QVector<QVariant>> rows_;
};

void run(int rows, const QString &dir)
{
    std::printf("== %d rows ==\n", rows);
    // Data, source and grid are declared in this order because they are destroyed in reverse: the
    // grid goes before the source it points to, and the source before the data.
    MemoryDataSet data(rows);
    data.open();
    DataSource source(&data);
    ui::DataGrid grid(nullptr, QStringLiteral("DBGridEh1"));
    using Footer = ui::GridFooter;
    // The first column's footer shows a fixed word and the last one's adds up the hours; both sit
    // in the single footer row set below.
    grid.setColumns({{QStringLiteral("编号"), {}, 60, true, {Footer::Type::Fixed, QStringLiteral("合计")}},
                     {QStringLiteral("姓名"), {}, 100, true, {}},
                     {QStringLiteral("性别"), {}, 50, true, {}},
                     {QStringLiteral("电话"), QStringLiteral("联系|电话"), 120, true, {}},
                     {QStringLiteral("部门"), QStringLiteral("所属部门"), 140, true, {}},
                     {QStringLiteral("学时"), {}, 80, true, {Footer::Type::Sum, {}}}});
    grid.setDataSource(&source);
    grid.setFooterRowCount(1);
    std::printf("data and grid:      RSS %.1f MB\n", bench::statusMb("VmRSS:"));

    QElapsedTimer t;
    t.start();
    report::ReportInput in;
    // The layout is timed alone on a made-up input, a row count and six equal columns of 90, so
    // neither the grid nor its values play a part.
    in.recordCount = rows;
    in.columns.resize(6, {QStringLiteral("x"), 90, {}});
    const report::ReportLayout layout = report::layoutGridReport(in, QDateTime::currentDateTime());
    std::printf("layout:             %8.1f ms, %d pages\n", t.nsecsElapsed() / 1e6, layout.pageCount);

    const double before = bench::statusMb("VmRSS:");
    const QString pdf = dir + QStringLiteral("/bench-%1.pdf").arg(rows);
    t.restart();
    report::printGridReportToPdf(&grid, QStringLiteral("教练信息"), pdf);
    // VmHWM is the highest memory use since the process started. When both sizes run in one
    // process, the second figure also covers the first run.
    std::printf("print to PDF:       %8.1f ms, %.1f MB file, RSS %.1f -> %.1f MB, peak %.1f MB\n",
                t.nsecsElapsed() / 1e6, QFileInfo(pdf).size() / 1048576.0, before, bench::statusMb("VmRSS:"),
                bench::statusMb("VmHWM:"));
    QFile::remove(pdf);

    // The preview through PrintDBGridEh: until its first page is on screen, then the last page, then
    // a page at a time through 200 pages.
    double shown = 0, last = 0, scrolled = 0, rss = 0;
    // Filled in by the timer's function while PrintDBGridEh is still running, and printed after it
    // returns.
    int painted = 0, pages = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<report::ReportPreview *>(QApplication::activeModalWidget());
        // The timer keeps firing until the preview is the active modal window and is exposed, that
        // is, ready to be drawn; until then there is nothing to measure.
        if (!preview || !preview->windowHandle() || !preview->windowHandle()->isExposed())
            return;
        // Stopped first, so that the measurement is made once and no later tick starts it again.
        poll.stop();
        report::PageView *view = preview->view();
        // repaint draws at once, where update would only queue it, so the time taken next includes
        // the painted page.
        view->viewport()->repaint();
        shown = t.nsecsElapsed() / 1e6;
        pages = preview->pageCount();
        QElapsedTimer u;
        u.start();
        preview->findChild<QAction *>(QStringLiteral("lastPageAction"))->trigger();
        view->viewport()->repaint();
        last = u.nsecsElapsed() / 1e6;
        u.restart();
        // Goes from the first page on, for 200 pages or for as many as there are when the report
        // is shorter.
        for (int i = 0; i < 200 && i < pages; ++i) {
            view->goToPage(i);
            view->viewport()->repaint();
        }
        scrolled = u.nsecsElapsed() / 1e6;
        painted = view->pagesPainted();
        rss = bench::statusMb("VmRSS:");
        // Closes the dialog, which lets the blocked PrintDBGridEh call below return.
        preview->accept();
    });
    // Started before the preview opens, because the modal dialog's own event loop has to deliver
    // the ticks. The clock restarts after it, so the first figure counts from the call.
    poll.start(0);
    t.restart();
    PrintDBGridEh(&grid, QStringLiteral("教练信息"));
    std::printf("preview on screen:  %8.1f ms (%d pages, first page painted)\n", shown, pages);
    std::printf("preview last page:  %8.1f ms\n", last);
    std::printf("preview 200 pages:  %8.1f ms (%d page paints), RSS %.1f MB\n", scrolled, painted, rss);
}

} // namespace

int main(int argc, char *argv[])
{
    // Measured without a display, as the tests run, unless a platform is named.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installFontSubstitutions();
    QTemporaryDir dir;
    // An argument of 10000 or 100000 runs that size alone, which gives it a memory peak of its
    // own. Text that is not a number reads as 0 and runs both; another number runs neither.
    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    for (int rows : {10000, 100000})
        if (!only || rows == only)
            run(rows, dir.path());
    return 0;
}
