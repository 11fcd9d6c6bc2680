// import: the rows of a .xlsx or .csv file into one of the registers, from the command line.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/importer.h"
#include "data/importfile.h"
#include <QDir>

namespace setup {

void importFile(Connection &connection, const Arguments &args)
{
    const QHash<QString, QString> &o = args.importOptions;
    if (!edition::school(args.configPath))
        throw Failure{QStringLiteral("import belongs to the school's edition: set school = 1 in section [ui] of %1")
                          .arg(QDir::toNativeSeparators(args.configPath)),
                      2};
    importer::Options options;
    const auto target = importer::targetByName(o.value(QStringLiteral("table")));
    if (!target)
        throw Failure{QStringLiteral("--table must name 受训人员信息, 教练, 车辆 or 部门"), 2};
    options.target = *target;
    const auto mode = importer::modeByName(o.value(QStringLiteral("mode"), QStringLiteral("insert")));
    if (!mode)
        throw Failure{QStringLiteral("--mode must be insert, update or upsert"), 2};
    options.mode = *mode;
    options.key = o.value(QStringLiteral("key"));
    options.dryRun = o.contains(QStringLiteral("dry-run"));
    options.skipRefused = o.contains(QStringLiteral("skip-refused"));

    importfile::CsvOptions csv;
    csv.encoding = o.value(QStringLiteral("encoding"));
    const QString delimiter = o.value(QStringLiteral("delimiter"));
    if (delimiter == QLatin1String("tab") || delimiter == QLatin1String("\\t"))
        csv.delimiter = QLatin1Char('\t');
    else if (delimiter == QLatin1String(",") || delimiter == QLatin1String(";"))
        csv.delimiter = delimiter.at(0);
    else if (!delimiter.isEmpty())
        throw Failure{QStringLiteral("--delimiter must be , or ; or tab"), 2};
    int sheet = 0;
    if (o.contains(QStringLiteral("sheet"))) {
        bool ok = false;
        sheet = o.value(QStringLiteral("sheet")).toInt(&ok) - 1;
        if (!ok || sheet < 0)
            throw Failure{QStringLiteral("--sheet must be a sheet's number, counted from 1"), 2};
    }

    // The file first: a file that cannot be read leaves the database alone.
    const importfile::Grid grid = importfile::readFile(args.file, sheet, csv);
    if (grid.rows.isEmpty())
        throw Failure{QStringLiteral("%1 holds no rows").arg(QDir::toNativeSeparators(args.file)), 1};
    options.headerRow = importer::guessHeaderRow(options.target, grid);
    if (grid.rows.size() <= options.headerRow + 1)
        throw Failure{QStringLiteral("%1 holds a header row and no data").arg(QDir::toNativeSeparators(args.file)), 1};
    for (const QString &note : grid.notes)
        out() << note << Qt::endl;

    openExisting(connection);
    logAsTool(connection);
    const importer::Report report = importer::run(connection, grid, options);
    for (const importer::RowResult &row : report.rows)
        if (row.outcome == importer::Outcome::Refused)
            out() << QStringLiteral("第 %1 行：").arg(row.line) << row.reasons.join(QStringLiteral("；")) << Qt::endl;
    out() << (options.dryRun ? QStringLiteral("试运行：") : QString()) << report.summary() << Qt::endl;
    if (report.refused > 0 && o.contains(QStringLiteral("refused"))) {
        importer::writeRefused(o.value(QStringLiteral("refused")), grid, options, report);
        out() << QStringLiteral("被拒绝的行已写入 %1").arg(QDir::toNativeSeparators(o.value(QStringLiteral("refused")))) << Qt::endl;
    }
    if (report.refused > 0)
        throw Failure{report.written ? QStringLiteral("%1 rows refused and skipped").arg(report.refused)
                                     : QStringLiteral("%1 rows refused: nothing was written").arg(report.refused),
                      4};
}

} // namespace setup
