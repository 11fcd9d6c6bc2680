// What a grid's user waits for at scale, on the trainee window of a generated database: a header
// click's sort, each keystroke in the filter bar, the export to .xlsx beside LibreOffice converting
// the same rows from .csv, and the export's peak memory beside the memory the grid's rows take.
//
//   generate --sqlite /tmp/big100k.db --trainees 100000
//   bench_grid /tmp/big100k.db
//
// Times run to the end of the painting an action causes. Memory is the resident set
// (/proc/self/status); the export's peak is read after resetting the high-water mark.
#include "benchutil.h"
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/dataset.h"
#include "forms/registers/Unit3.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {


void report(const char *what, double ms, const char *goal = "")
{
    std::printf("  %-52s %9.1f ms %s\n", what, ms, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_grid FILE.db   (made by: generate --sqlite FILE.db --trainees 100000)\n");
        return args.isEmpty() ? 2 : 0;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    dm = new Tdm;
    try {
        ConnectionSettings s;
        s.backend = Backend::SQLite;
        s.server = args.first();
        conn::setSettings(*dm->ADOConnection1, s);

        const double rssStart = bench::statusMb("VmRSS");
        auto *w = new Txsxxll;
        const double firstShow = bench::timedMs([&] { w->show(); });
        auto *grid = w->findChild<ui::DataGrid *>(QStringLiteral("DBGrid1"));
        DataSet *ds = grid->dataSet();
        std::printf("[%s] %d rows in the trainee window\n", qPrintable(QFileInfo(args.first()).fileName()),
                    ds->recordCount());
        report("first showing", firstShow);

        // A sort and a find before the rows are read: one pass over the columns they look at,
        // then the rows shown, read by their row ids.
        std::printf("before the rows are read (the embedded database: one pass over the columns looked at)\n");
        const double rssUnread = bench::statusMb("VmRSS");
        const double anonUnread = bench::statusMb("RssAnon");
        report("姓名 ascending (pinyin; one pass over 姓名)", bench::timedMs([&] { grid->cycleSort(1); }));
        std::printf("  %-52s %9d of %d, memory +%.1f MB\n", "rows read by then", ds->rowsRead(), ds->recordCount(),
                    bench::statusMb("VmRSS") - rssUnread);
        report("姓名 descending", bench::timedMs([&] { grid->cycleSort(1); }));
        report("the result's own order", bench::timedMs([&] { grid->cycleSort(1); }));
        const double anonBeforeBar = bench::statusMb("RssAnon");
        const double openMs = bench::timedMs([&] { grid->openFilterBar(); });
        report("opening the filter bar (one pass over the shown columns)", openMs);
        auto *unreadFilter = w->findChild<QLineEdit *>(QStringLiteral("gridFilter"));
        const double keyMs = bench::timedMs([&] { unreadFilter->insert(QStringLiteral("张")); });
        report("typed \"张\"", keyMs);
        report("filter bar opened + first keystroke (goal <= 300 ms)", openMs + keyMs);
        std::printf("  %-52s %9d of %d, memory +%.1f MB\n", "rows read by then", ds->rowsRead(), ds->recordCount(),
                    bench::statusMb("VmRSS") - rssUnread);
        std::printf("  %-52s %9.1f MB (goal <= 100)\n", "private memory the filter bar added (RssAnon)",
                    bench::statusMb("RssAnon") - anonBeforeBar);
        std::printf("  %-52s %9.1f MB\n", "private memory since the sorts began (RssAnon)",
                    bench::statusMb("RssAnon") - anonUnread);
        report("typed \"张1\" (a later keystroke)", bench::timedMs([&] { unreadFilter->insert(QStringLiteral("1")); }));
        report("backspace (a later keystroke)", bench::timedMs([&] { unreadFilter->backspace(); }));
        unreadFilter->clear();
        grid->closeFilterBar();

        report("reading every row (once, before the first view)", bench::timedMs([&] { ds->fetchAll(); }));
        const double gridMb = bench::statusMb("VmRSS") - rssStart;

        // Sorting: a header click, to the end of the painting.
        std::printf("sort (goal <= 300 ms)\n");
        double worstSort = 0;
        const auto sort = [&](const char *what, int column) {
            const double ms = bench::timedMs([&] { grid->cycleSort(column); });
            worstSort = std::max(worstSort, ms);
            report(what, ms);
        };
        sort("姓名 ascending (pinyin; the sort keys made)", 1);
        sort("姓名 descending", 1);
        sort("the result's own order", 1);
        sort("编号 ascending (texts of digits)", 0);
        sort("编号 descending", 0);
        sort("籍贯 ascending", 3);
        sort("the result's own order", 3);
        sort("姓名 ascending again", 1);

        // The filter bar: each keystroke to the painting of the rows kept.
        std::printf("filter, all columns, over the sorted rows (goal <= 100 ms a keystroke)\n");
        report("opening the filter bar (the find's texts made ready)", bench::timedMs([&] { grid->openFilterBar(); }));
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("gridFilter"));
        double worstKey = 0;
        const auto typeText = [&](const QString &text) {
            for (const QChar ch : text) {
                const double ms = bench::timedMs([&] { filter->insert(QString(ch)); });
                worstKey = std::max(worstKey, ms);
                const QString label = QStringLiteral("typed \"%1\": %2 rows").arg(filter->text()).arg(ds->recordCount());
                report(label.toUtf8().constData(), ms);
            }
        };
        typeText(QStringLiteral("张"));
        typeText(QStringLiteral("1"));
        typeText(QStringLiteral("2"));
        for (int i = 0; i < 3; ++i) {
            const double ms = bench::timedMs([&] { filter->backspace(); });
            worstKey = std::max(worstKey, ms);
            report(QStringLiteral("backspace: %1 rows").arg(ds->recordCount()).toUtf8().constData(), ms);
        }
        typeText(QStringLiteral("ｚｈ")); // full-width, found as half-width
        grid->closeFilterBar();

        // Export of every row, beside LibreOffice converting the same rows from CSV.
        std::printf("export of %d rows, sorted by 姓名\n", ds->recordCount());
        const QString csv = dir.filePath(QStringLiteral("rows.csv"));
        const QString xlsx = dir.filePath(QStringLiteral("rows.xlsx"));
        report("export to .csv", bench::timedMs([&] { ui::exportGrid(grid, csv); }));
        const double rssBefore = bench::statusMb("VmRSS");
        const bool peakReset = bench::resetPeak();
        const double xlsxMs = bench::timedMs([&] { ui::exportGrid(grid, xlsx); });
        const double exportPeakMb = bench::statusMb("VmHWM") - rssBefore;
        report("export to .xlsx", xlsxMs);

        const QString out = dir.filePath(QStringLiteral("soffice"));
        const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile"));
        double bestSoffice = 0;
        // JX_BENCH_NO_SOFFICE=1 leaves LibreOffice out (a quicker run of the rest).
        for (int run = 1; run <= (qEnvironmentVariableIsSet("JX_BENCH_NO_SOFFICE") ? 0 : 2); ++run) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral("soffice"), {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                                QStringLiteral("xlsx"), QStringLiteral("--outdir"), out, csv});
            const bool ran = p.waitForFinished(600000) && p.exitCode() == 0
                && QFileInfo::exists(out + QStringLiteral("/rows.xlsx"));
            const double ms = t.nsecsElapsed() / 1e6;
            if (!ran) {
                std::printf("  soffice did not convert the file: %s\n", p.readAllStandardError().constData());
                break;
            }
            report(run == 1 ? "soffice --convert-to xlsx (first run, new profile)" : "soffice --convert-to xlsx (again)", ms);
            bestSoffice = run == 1 ? ms : std::min(bestSoffice, ms);
            QFile::remove(out + QStringLiteral("/rows.xlsx"));
        }
        if (bestSoffice > 0)
            std::printf("  .xlsx export %.1f times faster than soffice's quicker run (goal >= 5)\n", bestSoffice / xlsxMs);
        std::printf("memory\n");
        std::printf("  the grid's rows (resident set, read whole)          %9.1f MB\n", gridMb);
        if (peakReset)
            std::printf("  .xlsx export's peak above the resident set before   %9.1f MB (%.2f of the grid's; goal <= 1.5)\n",
                        exportPeakMb, exportPeakMb / gridMb);
        else
            std::printf("  the export's peak could not be measured (/proc/self/clear_refs)\n");
        std::printf("summary: worst sort %.1f ms, worst filter keystroke %.1f ms\n", worstSort, worstKey);
        delete w;
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    delete dm;
    return 0;
}
