// How fast an import of trainees goes: a workbook of 100,000 trainees (written first, by the
// program's own export) read, checked and written into a fresh SQLite database with the change
// log kept, as the school's edition keeps it; and, process against process, the setup tool's dry
// run of the same file (read, checked, written and rolled back), the same over a database that
// holds its rows already (read and checked, nothing written), and a process that only reads it,
// each against LibreOffice converting the same file to CSV.
//
//   build/bench/bench_import [--rows N] [--runs N]
//   build/bench/bench_import --write FILE [--rows N]   # the workbook alone
//   build/bench/bench_import --read FILE               # read it, as the process timed below
//   build/bench/bench_import --target DIR              # a seeded database and its SysConfig.ini in DIR
//
// In-process figures: each of --runs runs (default 3) on a fresh database: the file read, a dry run,
// the run, the file again as a dry run over the rows it wrote (all unchanged: the checks without
// writes), and the batch undone; the first and the median are shown. Process pairs: --runs pairs, the order alternating, the median of the pairs'
// ratios. JX_BENCH_NO_SOFFICE=1 leaves LibreOffice out.
#include "benchutil.h"
#include "data/changelog.h"
#include "data/connectionuse.h"
#include <QSqlQuery>
#include "data/datamodule.h"
#include "data/dberror.h"
#include "data/idnumber.h"
#include "data/importer.h"
#include "data/importfile.h"
#include "data/memoryset.h"
#include "support/testdb.h"
#include "ui/grid.h"
#include "ui/gridexport.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace {

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

constexpr int kVehicles = 100;

QString plate(int i) { return QStringLiteral("粤A%1").arg(i % kVehicles, 5, 10, QLatin1Char('0')); }

// The registers the trainees' plates and grades name.
void seed(Connection &c)
{
    conn::runInTransaction(c, [&] {
        conn::run(c, QStringLiteral("insert into 部门(名称) values('一部')"));
        conn::run(c, QStringLiteral("insert into 教练(名称, 电话, 性别) values('刘教练', '', '男')"));
        for (const char *grade : {"C1", "C2"})
            conn::run(c, QStringLiteral("insert into 等级(名称, 金额) values(:g, '3000')"), {{QStringLiteral("g"), QString::fromLatin1(grade)}});
        for (int i = 0; i < kVehicles; ++i)
            conn::run(c, QStringLiteral("insert into 车辆(yx, zy, nj, bj) values('一部', '刘教练', :p, '小车')"), {{QStringLiteral("p"), plate(i)}});
    });
}

// The workbook: a header and `rows` trainees, each with a valid identity number that agrees with
// the trainee's sex and birth date, written by the grids' own export.
void writeWorkbook(const QString &path, int rows)
{
    const QStringList columns{QStringLiteral("学号"),   QStringLiteral("姓名"),   QStringLiteral("性别"),
                              QStringLiteral("籍贯"),   QStringLiteral("车牌号"), QStringLiteral("驾照等级"),
                              QStringLiteral("电话"),   QStringLiteral("出生年月"), QStringLiteral("身份证号"),
                              QStringLiteral("报名日期")};
    QVector<QVector<QVariant>> data;
    data.reserve(rows);
    const QDate born(1970, 1, 1), enrolled(2024, 1, 1);
    for (int i = 0; i < rows; ++i) {
        const bool male = i % 2 == 0;
        const QDate birth = born.addDays(i % 9000);
        const QString first17 = QStringLiteral("110105") + birth.toString(QStringLiteral("yyyyMMdd"))
                                + QStringLiteral("%1").arg(i / 9000, 2, 10, QLatin1Char('0')) + QString::number(male ? 1 : 2);
        data.append({QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0')), QStringLiteral("学员%1").arg(i + 1),
                     male ? QStringLiteral("男") : QStringLiteral("女"), QStringLiteral("广东广州"), plate(i),
                     i % 3 ? QStringLiteral("C1") : QStringLiteral("C2"),
                     QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')), birth.toString(Qt::ISODate),
                     first17 + idnumber::checkCharacter(first17), enrolled.addDays(i % 300).toString(Qt::ISODate)});
    }
    QWidget holder;
    holder.setWindowTitle(QStringLiteral("学员"));
    auto *set = new MemoryDataSet(&holder);
    set->setRows(columns, data);
    set->open();
    auto *grid = new ui::DataGrid(&holder, QStringLiteral("grid"));
    grid->setDataSource(newDataSource(set, &holder, QStringLiteral("source")));
    ui::exportGrid(grid, path);
}

double runProcess(const QString &program, const QStringList &args, const char *what)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(900000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (%d): %s%s\n", what, p.exitCode(), p.readAllStandardOutput().right(500).constData(),
                     p.readAllStandardError().right(500).constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // The child that only reads: what the import does of LibreOffice's work, and nothing more.
    if (argc == 3 && QByteArray(argv[1]) == "--read") {
        QCoreApplication app(argc, argv);
        try {
            const importfile::Grid g = importfile::readFile(QString::fromLocal8Bit(argv[2]));
            // A digest of what was read (cells, line numbers, notes), to compare readers by.
            QCryptographicHash digest(QCryptographicHash::Sha256);
            for (int r = 0; r < g.rows.size(); ++r)
                digest.addData((QString::number(g.lines.at(r)) + QLatin1Char('\x1e') + g.rows.at(r).join(QLatin1Char('\x1f'))).toUtf8());
            digest.addData(g.notes.join(QLatin1Char('\n')).toUtf8());
            std::printf("%lld rows, %lld notes, digest %s\n", static_cast<long long>(g.rows.size()), static_cast<long long>(g.notes.size()),
                        digest.result().toHex().left(16).constData());
            return 0;
        } catch (const DbError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000, runs = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rows"))
            rows = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
    }
    // --target DIR: the database the setup tool imports into below, and its SysConfig.ini, kept
    // in DIR (to profile the tool's run on its own).
    const int targetAt = int(args.indexOf(QStringLiteral("--target")));
    if (targetAt >= 0 && targetAt + 1 < args.size()) {
        const QDir out(args.at(targetAt + 1));
        jxtest::TestDatabase target(QStringLiteral("sqlite"));
        conn::open(*dm->ADOConnection1);
        seed(*dm->ADOConnection1);
        conn::close(*dm->ADOConnection1);
        const QString db = out.filePath(QStringLiteral("target.db"));
        QFile::remove(db);
        QFile f(out.filePath(QStringLiteral("SysConfig.ini")));
        if (!QFile::copy(target.settings().server, db) || !f.open(QIODevice::WriteOnly))
            return 2;
        f.write(QStringLiteral("[sql]\nserver = %1\n[ui]\nschool = 1\n").arg(db).toUtf8());
        std::printf("%s\n", qPrintable(f.fileName()));
        return 0;
    }
    QTemporaryDir dir;
    QString book = dir.filePath(QStringLiteral("trainees.xlsx"));
    // --write FILE: the workbook alone, kept (to look at, or to time another reader on).
    const int writeAt = int(args.indexOf(QStringLiteral("--write")));
    if (writeAt >= 0 && writeAt + 1 < args.size())
        book = args.at(writeAt + 1);
    try {
        QElapsedTimer t;
        t.start();
        {
            jxtest::TestDatabase scratch(QStringLiteral("sqlite")); // the export asks the connection for the file's mode
            writeWorkbook(book, rows);
        }
        std::printf("workbook of %d trainees written in %.0f ms (%.1f MB)\n", rows, t.nsecsElapsed() / 1e6,
                    QFileInfo(book).size() / 1048576.0);
        if (writeAt >= 0)
            return 0;

        QVector<double> readMs, dryMs, writeMs, checkMs, undoMs;
        QString summary;
        for (int run = 0; run < runs; ++run) {
            jxtest::TestDatabase db(QStringLiteral("sqlite"));
            Connection &c = *dm->ADOConnection1;
            conn::open(c);
            seed(c);
            changelog::start(c, QStringLiteral("bench"), QStringLiteral("bench"));
            importer::Options o;
            o.mode = importer::Mode::Upsert;
            t.start();
            const importfile::Grid g = importfile::readFile(book);
            readMs << t.nsecsElapsed() / 1e6;
            o.headerRow = importer::guessHeaderRow(o.target, g);
            o.dryRun = true;
            t.start();
            const importer::Report dry = importer::run(c, g, o);
            dryMs << t.nsecsElapsed() / 1e6;
            o.dryRun = false;
            t.start();
            const importer::Report real = importer::run(c, g, o);
            writeMs << t.nsecsElapsed() / 1e6;
            if (real.inserted != rows || dry.inserted != rows) {
                std::fprintf(stderr, "expected %d rows inserted: %s / %s\n", rows, qPrintable(dry.summary()), qPrintable(real.summary()));
                for (const importer::RowResult &r : real.rows)
                    if (r.outcome == importer::Outcome::Refused) {
                        std::fprintf(stderr, "line %d: %s\n", r.line, qPrintable(r.reasons.join(QLatin1Char(';'))));
                        break;
                    }
                return 2;
            }
            summary = real.summary();
            // The same file again over the rows it wrote: every row checked as before, all of
            // them unchanged, nothing written: the checks alone.
            o.dryRun = true;
            t.start();
            const importer::Report again = importer::run(c, g, o);
            checkMs << t.nsecsElapsed() / 1e6;
            if (again.unchanged != rows) {
                std::fprintf(stderr, "expected %d rows unchanged: %s\n", rows, qPrintable(again.summary()));
                return 2;
            }
            t.start();
            changelog::undoBatch(c, real.batch);
            undoMs << t.nsecsElapsed() / 1e6;
            changelog::stop(c);
            conn::close(c);
        }
        std::printf("in process, SQLite, the change log kept (%s), %d runs: first / median\n", qPrintable(summary), runs);
        std::printf("  read the workbook                          %8.0f / %8.0f ms\n", readMs.first(), median(readMs));
        std::printf("  check alone (the file again, all unchanged) %7.0f / %8.0f ms\n", checkMs.first(), median(checkMs));
        std::printf("  read + check (goal <= 3000 ms)              %8.0f ms (medians)\n", median(readMs) + median(checkMs));
        std::printf("  dry run: check and write, rolled back      %8.0f / %8.0f ms\n", dryMs.first(), median(dryMs));
        std::printf("  the run: check and write, committed (goal <= 5000 ms) %8.0f / %8.0f ms\n", writeMs.first(),
                    median(writeMs));
        std::printf("  undo of the batch                          %8.0f / %8.0f ms\n", undoMs.first(), median(undoMs));

        if (qEnvironmentVariableIsSet("JX_BENCH_NO_SOFFICE"))
            return 0;
        // Process against process: a database file and its SysConfig.ini for the setup tool.
        jxtest::TestDatabase target(QStringLiteral("sqlite"));
        conn::open(*dm->ADOConnection1);
        seed(*dm->ADOConnection1);
        conn::close(*dm->ADOConnection1);
        const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
        {
            QFile f(ini);
            if (!f.open(QIODevice::WriteOnly))
                return 2;
            f.write(QStringLiteral("[sql]\nserver = %1\n[ui]\nschool = 1\n").arg(target.settings().server).toUtf8());
        }
        const QString setupTool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../jiaxiao-setup"));
        // A second database that already holds the file's rows: the same file imported again is
        // read and checked, every row unchanged, and nothing written but the batch's own entries,
        // rolled back: what the import does besides writing.
        const QString filledDb = dir.filePath(QStringLiteral("filled.db"));
        const QString filledIni = dir.filePath(QStringLiteral("filled.ini"));
        {
            QFile f(filledIni);
            if (!QFile::copy(target.settings().server, filledDb) || !f.open(QIODevice::WriteOnly))
                return 2;
            f.write(QStringLiteral("[sql]\nserver = %1\n[ui]\nschool = 1\n").arg(filledDb).toUtf8());
        }
        if (runProcess(setupTool, {QStringLiteral("--config"), filledIni, QStringLiteral("import"), QStringLiteral("--table"),
                                   QStringLiteral("受训人员信息"), book, QStringLiteral("--mode"), QStringLiteral("upsert")},
                       "jiaxiao-setup import")
            < 0)
            return 2;
        const QString self = QCoreApplication::applicationFilePath();
        const QString out = dir.filePath(QStringLiteral("soffice"));
        const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile"));
        const QStringList soffice{profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                                  QStringLiteral("--outdir"), out, book};
        // LibreOffice's first start makes its profile: once before the pairs. It says "source file
        // could not be loaded" and exits with 0 when Calc is not installed: the file tells.
        const QString converted = out + QStringLiteral("/trainees.csv");
        if (runProcess(QStringLiteral("soffice"), soffice, "soffice") < 0 || !QFileInfo::exists(converted)) {
            std::printf("soffice did not convert the workbook (is libreoffice-calc-nogui installed? scripts/deps bench)\n");
            return 2;
        }
        QFile::remove(converted);
        QVector<double> dryRatio, readRatio, checkRatio, sofficeMs, setupMs, readerMs, checkerMs;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            double s = 0, d = 0, r = 0, k = 0;
            const auto ours = [&] {
                d = runProcess(setupTool, {QStringLiteral("--config"), ini, QStringLiteral("import"), QStringLiteral("--table"),
                                           QStringLiteral("受训人员信息"), book, QStringLiteral("--dry-run")},
                               "jiaxiao-setup import --dry-run");
                k = runProcess(setupTool, {QStringLiteral("--config"), filledIni, QStringLiteral("import"), QStringLiteral("--table"),
                                           QStringLiteral("受训人员信息"), book, QStringLiteral("--mode"), QStringLiteral("upsert"),
                                           QStringLiteral("--dry-run")},
                               "jiaxiao-setup import --mode upsert --dry-run (rows held)");
                r = runProcess(self, {QStringLiteral("--read"), book}, "bench_import --read");
            };
            if (run % 2 == 0)
                ours();
            s = runProcess(QStringLiteral("soffice"), soffice, "soffice");
            if (run % 2 == 1)
                ours();
            if (s < 0 || d < 0 || r < 0 || k < 0 || !QFileInfo::exists(converted))
                return 2;
            QFile::remove(converted);
            sofficeMs << s;
            setupMs << d;
            readerMs << r;
            checkerMs << k;
            dryRatio << s / d;
            readRatio << s / r;
            checkRatio << s / k;
        }
        std::printf("process against process, %lld pairs, alternating: median\n", static_cast<long long>(sofficeMs.size()));
        std::printf("  soffice --headless --convert-to csv    %8.0f ms\n", median(sofficeMs));
        std::printf("  jiaxiao-setup import --dry-run         %8.0f ms   soffice / it: median of ratios %.1f (goal >= 3)\n",
                    median(setupMs), median(dryRatio));
        std::printf("  the same over the rows it wrote (read and check, every row unchanged, nothing written)\n"
                    "                                         %8.0f ms   soffice / it: median of ratios %.1f\n",
                    median(checkerMs), median(checkRatio));
        std::printf("  a process reading the workbook         %8.0f ms   soffice / it: median of ratios %.1f\n", median(readerMs),
                    median(readRatio));
        const auto range = [](const QVector<double> &v) {
            return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        };
        std::printf("  ratios' ranges: dry run %.1f-%.1f, read and check %.1f-%.1f, read %.1f-%.1f\n", range(dryRatio).first,
                    range(dryRatio).second, range(checkRatio).first, range(checkRatio).second, range(readRatio).first,
                    range(readRatio).second);
    } catch (const DbError &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 2;
    }
    return 0;
}
