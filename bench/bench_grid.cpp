// What a grid's user waits for at scale, on the trainee window of a generated database: a header
// click's sort, each keystroke in the filter bar, and the export to .xlsx as the user meets it (the
// program started, the window opened, the rows exported, the program ended) beside LibreOffice
// converting the same rows from .csv, also a process, with the export's peak private memory (the
// resident anonymous pages, sampled every 5 ms) beside the private memory of the window just opened.
//
//   generate --sqlite /tmp/big1m.db --trainees 1000000
//   bench_grid /tmp/big1m.db [--pairs 5] [--parts N] [--no-export]
//   bench_grid --export FILE.db OUT.xlsx|OUT.csv    (one export, as the pairs run it)
//
// --parts N: the pass over the columns a sort or a find looks at in N parts read at the same time
// (1: one pass on the list's connection; by default one part for each processor, at most 8).
// --no-export: the sorts and keystrokes alone.
//
// Sorts and keystrokes are timed in this process, to the end of the painting each causes, each
// part on a window of its own opened for it, so no part finds the sort keys or find texts an earlier
// part made. The export and LibreOffice run alternately, which goes first alternating, and the
// figure is the median of the pairs' ratios with their range.
#include "benchutil.h"
#include "data/connectionuse.h"
#include "data/connectionsettings.h"
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/dataset.h"
#include "data/query.h"
#include "forms/registers/Unit3.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void report(const char *what, double ms, const char *goal = "")
{
    std::printf("  %-52s %9.1f ms %s\n", what, ms, goal);
    std::fflush(stdout);
}

void useFile(const QString &file)
{
    ConnectionSettings s;
    s.backend = Backend::SQLite;
    s.server = file;
    conn::setSettings(*dm->ADOConnection1, s);
}

// The user's path in a process of its own: the window opened and its rows exported. Prints the
// times, the private memory with the window open, and the private peak of the whole run.
int exportOnce(const QString &file, const QString &out)
{
    dm = new Tdm;
    try {
        useFile(file);
        auto *w = new Txsxxll;
        const double openMs = bench::timedMs([&] { w->show(); });
        const double own = bench::privateMb();
        auto *grid = w->findChild<ui::DataGrid *>(QStringLiteral("DBGrid1"));
        // The private pages' high-water mark, sampled while the export runs (Linux keeps none).
        std::atomic<bool> done{false};
        double peak = own;
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, bench::privateMb());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        double exportMs = 0;
        try {
            exportMs = bench::timedMs([&] { ui::exportGrid(grid, out); });
        } catch (...) {
            done = true;
            sampler.join();
            throw;
        }
        done = true;
        sampler.join();
        peak = std::max(peak, bench::privateMb());
        std::printf("open %.1f export %.1f own %.1f peak %.1f hwm-file %.1f rows %d\n", openMs, exportMs, own, peak,
                    bench::peakPrivateMb(), grid->dataSet()->recordCount());
        delete w;
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    delete dm;
    return 0;
}

double field(const QByteArray &line, const char *name)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words.at(i) == name)
            return words.at(i + 1).toDouble();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.first() == QLatin1String("--export"))
        return exportOnce(args.at(1), args.at(2));
    int pairs = 5;
    const int pairsAt = int(args.indexOf(QStringLiteral("--pairs")));
    if (pairsAt >= 0 && pairsAt + 1 < args.size()) {
        pairs = std::max(1, args.at(pairsAt + 1).toInt());
        args.remove(pairsAt, 2);
    }
    const int partsAt = int(args.indexOf(QStringLiteral("--parts")));
    if (partsAt >= 0 && partsAt + 1 < args.size()) {
        Query::setScanSplit(std::max(1, args.at(partsAt + 1).toInt()), Query::kScanMinRows);
        args.remove(partsAt, 2);
    }
    const bool exporting = !args.removeOne(QStringLiteral("--no-export"));
    if (args.size() != 1 || args.contains(QStringLiteral("--help"))) {
        std::printf("Usage: bench_grid FILE.db [--pairs N]   (made by: generate --sqlite FILE.db --trainees 1000000)\n"
                    "       bench_grid --export FILE.db OUT.xlsx\n");
        return args.isEmpty() ? 2 : 0;
    }
    const QString db = QFileInfo(args.first()).absoluteFilePath();
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    dm = new Tdm;
    try {
        useFile(db);
        // Each part on a window opened for it: nothing made by an earlier part is found.
        const auto fresh = [](Txsxxll *&w, ui::DataGrid *&grid) {
            delete w;
            w = new Txsxxll;
            const double ms = bench::timedMs([&] { w->show(); });
            grid = w->findChild<ui::DataGrid *>(QStringLiteral("DBGrid1"));
            return ms;
        };
        Txsxxll *w = nullptr;
        ui::DataGrid *grid = nullptr;
        const double firstShow = fresh(w, grid);
        std::printf("[%s] %d rows in the trainee window\n", qPrintable(QFileInfo(db).fileName()),
                    grid->dataSet()->recordCount());
        report("first showing (in process)", firstShow);

        std::printf("before the rows are read (the embedded database: one pass over the columns looked at)\n");
        double rss = bench::privateMb();
        report("姓名 ascending (pinyin; one pass over 姓名)", bench::timedMs([&] { grid->cycleSort(1); }));
        std::printf("  %-52s %9d of %d, private memory +%.1f MB\n", "rows read by then", grid->dataSet()->rowsRead(),
                    grid->dataSet()->recordCount(), bench::privateMb() - rss);
        report("姓名 descending", bench::timedMs([&] { grid->cycleSort(1); }));
        report("the result's own order", bench::timedMs([&] { grid->cycleSort(1); }));
        fresh(w, grid);
        rss = bench::privateMb();
        const double anonBeforeBar = bench::statusMb("RssAnon");
        const double openMs = bench::timedMs([&] { grid->openFilterBar(); });
        report("opening the filter bar (one pass over the shown columns)", openMs);
        auto *unreadFilter = w->findChild<QLineEdit *>(QStringLiteral("gridFilter"));
        std::printf("  %-52s %9d\n", "parts the pass was read in", Query::lastScanParts());
        const double keyMs = bench::timedMs([&] { unreadFilter->insert(QStringLiteral("张")); });
        report("typed \"张\"", keyMs);
        report("filter bar opened + first keystroke (goal <= 300 ms)", openMs + keyMs);
        std::printf("  %-52s %9d of %d, private memory +%.1f MB\n", "rows read by then", grid->dataSet()->rowsRead(),
                    grid->dataSet()->recordCount(), bench::privateMb() - rss);
        std::printf("  %-52s %9.1f MB (goal <= 100)\n", "private memory the filter bar added (RssAnon)",
                    bench::statusMb("RssAnon") - anonBeforeBar);
        report("typed \"张1\" (a later keystroke)", bench::timedMs([&] { unreadFilter->insert(QStringLiteral("1")); }));
        report("backspace (a later keystroke)", bench::timedMs([&] { unreadFilter->backspace(); }));
        unreadFilter->clear();
        grid->closeFilterBar();

        fresh(w, grid);
        DataSet *ds = grid->dataSet();
        report("reading every row (a window of its own)", bench::timedMs([&] { ds->fetchAll(); }));
        std::printf("sort, every row read (goal <= 300 ms)\n");
        double worstSort = 0;
        const auto sort = [&](const char *what, int column) {
            const double ms = bench::timedMs([&] { grid->cycleSort(column); });
            worstSort = std::max(worstSort, ms);
            report(what, ms);
        };
        sort("姓名 ascending (pinyin; the sort keys made)", 1);
        sort("姓名 descending", 1);
        sort("the result's own order", 1);
        sort("编号 ascending (texts of digits; keys made)", 0);
        sort("编号 descending", 0);
        sort("籍贯 ascending (keys made)", 3);
        sort("the result's own order", 3);
        sort("姓名 ascending again", 1);

        fresh(w, grid);
        ds = grid->dataSet();
        std::printf("filter, all columns (goal <= 100 ms a keystroke)\n");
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
        delete w;
        std::printf("summary: worst sort %.1f ms, worst filter keystroke %.1f ms\n", worstSort, worstKey);
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 2;
    }
    delete dm;
    dm = nullptr;
    if (!exporting)
        return 0;

    // The export as the user meets it, process against process.
    const QString self = QCoreApplication::applicationFilePath();
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("rows.xlsx"));
    QByteArray line;
    std::printf("export, a process each: started, the window opened, every row exported, ended\n");
    const double csvMs = bench::timedProcessMs(self, {QStringLiteral("--export"), db, csv}, &line);
    if (csvMs < 0)
        return 2;
    report("to .csv (the file LibreOffice converts)", csvMs);
    const bool soffice = !qEnvironmentVariableIsSet("JX_BENCH_NO_SOFFICE"); // =1: the export alone
    const QString out = dir.filePath(QStringLiteral("soffice"));
    const QStringList sofficeArgs{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                                  QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                                  QStringLiteral("--outdir"), out, csv};
    const auto runSoffice = [&] {
        const double ms = bench::timedProcessMs(QStringLiteral("soffice"), sofficeArgs);
        if (ms >= 0 && !QFileInfo::exists(out + QStringLiteral("/rows.xlsx")))
            return -1.0;
        QFile::remove(out + QStringLiteral("/rows.xlsx"));
        return ms;
    };
    if (soffice) // its profile made once, as a user's is, before the pairs
        report("soffice --convert-to xlsx, new profile (left out)", runSoffice());
    std::vector<double> ours, theirs, ratios, peaks, owns, peakRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = -1, b = soffice ? -1 : 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (pair % 2 == 0)) {
                a = bench::timedProcessMs(self, {QStringLiteral("--export"), db, xlsx}, &line);
                QFile::remove(xlsx);
            } else if (soffice) {
                b = runSoffice();
            }
        }
        if (a < 0 || b < 0)
            return 2;
        ours.push_back(a);
        peaks.push_back(field(line, "peak"));
        owns.push_back(field(line, "own"));
        peakRatios.push_back(field(line, "peak") / std::max(1.0, field(line, "own")));
        std::printf("  pair %d: export %.0f ms (in it %.0f ms; peak %.1f MB private, window %.1f MB)", pair + 1, a,
                    field(line, "export"), peaks.back(), owns.back());
        if (soffice) {
            theirs.push_back(b);
            ratios.push_back(b / a);
            std::printf(", soffice %.0f ms: %.2f times", b, b / a);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    const bench::Spread o = bench::spreadOf(ours), p = bench::spreadOf(peakRatios);
    std::printf("  .xlsx export, median of %d: %.0f ms (%.0f–%.0f)\n", o.n, o.median, o.min, o.max);
    if (soffice) {
        const bench::Spread t = bench::spreadOf(theirs), r = bench::spreadOf(ratios);
        std::printf("  soffice, median of %d: %.0f ms (%.0f–%.0f)\n", t.n, t.median, t.min, t.max);
        std::printf("  faster than soffice, median of paired ratios: %.2f times (%.2f–%.2f; goal >= 5)\n", r.median, r.min,
                    r.max);
    }
    std::printf("  peak private memory / the window's own: %.2f (%.2f–%.2f; goal <= 1.5), window %.1f MB, peak %.1f MB\n",
                p.median, p.min, p.max, bench::spreadOf(owns).median, bench::spreadOf(peaks).median);
    return 0;
}
