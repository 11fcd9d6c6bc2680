// import: the rows of a .xlsx or .csv file into one of the registers, from the command line.
#include "commands.h"
#include "console.h"
#include "database.h"
#include "data/dberror.h"
#include "data/edition.h"
#include "data/importer.h"
#include "data/importfile.h"
#include <QDir>
#include <optional>

namespace setup {

namespace {
// A line number given on the command line: a whole number from 1.
int lineOption(const QHash<QString, QString> &o, const char *name)
{
    // Returns 0 when the option wasn't given. That can't be confused with a given value, because
    // anything below 1 and text such as "12a" is refused with exit status 2.
    const QString key = QString::fromLatin1(name);
    if (!o.contains(key))
        return 0;
    bool ok = false;
    const int n = o.value(key).toInt(&ok);
    if (!ok || n < 1)
        throw Failure{QStringLiteral("--%1 must be a line number, counted from 1").arg(key), 2};
    return n;
}
} // namespace

// Checks the options first, then loads a saved match if one is named, reads the file, opens the
// database and runs the import. Wrong options end with status 2, an unusable file with 1 and
// refused rows with 4. The order matters: everything that can be refused without writing rows is
// refused before importer::run.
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
    // Only checked here; the value is assigned further down, after the saved match has given its
    // default. The unchecked dereference of modeByName there depends on this test.
    if (o.contains(QStringLiteral("mode")) && !importer::modeByName(o.value(QStringLiteral("mode"))))
        throw Failure{QStringLiteral("--mode must be insert, update or upsert"), 2};
    const QString delimiter = o.value(QStringLiteral("delimiter"));
    // Besides the word "tab", the two typed characters backslash and t are accepted, since a real
    // tab is awkward to enter in a shell.
    if (!delimiter.isEmpty() && delimiter != QLatin1String("tab") && delimiter != QLatin1String("\\t")
        && delimiter != QLatin1String(",") && delimiter != QLatin1String(";"))
        throw Failure{QStringLiteral("--delimiter must be , or ; or tab"), 2};
    int sheet = 0;
    if (o.contains(QStringLiteral("sheet"))) {
        bool ok = false;
        // Counted from 1 by the user and from 0 by readFile: "--sheet 1" gives 0. "--sheet 0"
        // gives -1 and is refused, and text that isn't a number is caught by `ok`.
        sheet = o.value(QStringLiteral("sheet")).toInt(&ok) - 1;
        if (!ok || sheet < 0)
            throw Failure{QStringLiteral("--sheet must be a sheet's number, counted from 1"), 2};
    }
    const int headerLine = lineOption(o, "header");
    options.firstLine = lineOption(o, "first");
    options.lastLine = lineOption(o, "last");
    // Applies only when --last was given. "--first 5 --last 5" is a single row and passes; without
    // --first the value is 0 and can't come after anything.
    if (options.lastLine > 0 && options.firstLine > options.lastLine)
        throw Failure{QStringLiteral("--first must not come after --last"), 2};
    const QString refusedPath = o.value(QStringLiteral("refused"));
    if (!refusedPath.isEmpty() && !refusedPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        throw Failure{QStringLiteral("--refused writes a .csv file (the program's import window also writes .xlsx)"), 2};

    // A saved match gives what the command line does not.
    std::optional<importer::Profile> profile;
    const QString profileName = o.value(QStringLiteral("profile"));
    // Saved matches are kept in the database, so naming one means opening it before the file is
    // read.
    if (!profileName.isEmpty()) {
        openExisting(connection);
        logAsTool(connection);
        profile = importer::loadProfile(connection, options.target, profileName);
        if (!profile)
            throw Failure{QStringLiteral("no saved match \"%1\" for %2").arg(profileName, importer::tableOf(options.target)), 2};
    }
    // Three levels of precedence: Insert, then the saved match's mode, then --mode. The key below
    // follows the same order, with an empty key at the bottom.
    options.mode = profile ? profile->mode : importer::Mode::Insert;
    if (o.contains(QStringLiteral("mode")))
        options.mode = *importer::modeByName(o.value(QStringLiteral("mode")));
    options.key = o.value(QStringLiteral("key"), profile ? profile->key : QString());
    options.dryRun = o.contains(QStringLiteral("dry-run"));
    // The command line can switch this on but not off: a saved match that skips refused rows does
    // so without the option.
    options.skipRefused = o.contains(QStringLiteral("skip-refused")) || (profile && profile->skipRefused);

    importfile::CsvOptions csv;
    csv.encoding = o.value(QStringLiteral("encoding"), profile ? profile->encoding : QString());
    // The saved match's delimiter is used only when none was typed. The third comparison below is
    // for that case, because a tab is saved as the character itself, while the command line
    // accepts just its two written forms.
    const QString d = delimiter.isEmpty() && profile ? profile->delimiter : delimiter;
    if (d == QLatin1String("tab") || d == QLatin1String("\\t") || d == QLatin1String("\t"))
        csv.delimiter = QLatin1Char('\t');
    else if (!d.isEmpty())
        csv.delimiter = d.at(0);

    // The file first: a file that cannot be read leaves the database alone.
    const importfile::Grid grid = importfile::readFile(args.file, sheet, csv);
    // Ruled out before a header row is looked for, since there would be no row to point to.
    if (grid.rows.isEmpty())
        throw Failure{QStringLiteral("%1 holds no rows").arg(QDir::toNativeSeparators(args.file)), 1};
    if (headerLine > 0) {
        options.headerRow = int(grid.lines.indexOf(headerLine));
        if (options.headerRow < 0)
            throw Failure{QStringLiteral("line %1 of %2 is blank or beyond its end: no header there")
                              .arg(headerLine)
                              .arg(QDir::toNativeSeparators(args.file)),
                          1};
    } else {
        options.headerRow = profile ? profile->headerRow : importer::guessHeaderRow(options.target, grid);
    }
    // At least one row must follow the header: with the header at index 0, one row is refused and
    // two pass. The test also covers a saved header row beyond the end of this file, which would
    // make the rows.at() calls below read out of range.
    if (grid.rows.size() <= options.headerRow + 1)
        throw Failure{QStringLiteral("%1 holds a header row and no data").arg(QDir::toNativeSeparators(args.file)), 1};
    for (const QString &note : grid.notes)
        out() << note << Qt::endl;
    if (profile) {
        // Columns the match knows but the file lacks are reported and left out; the import goes on
        // with the rest.
        QStringList missing;
        options.columns = importer::columnsOf(options.target, *profile, grid.rows.at(options.headerRow), &missing);
        if (!missing.isEmpty())
            out() << QStringLiteral("方案“%1”中的这些列在文件中没有，不导入：%2").arg(profileName, missing.join(QStringLiteral("、")))
                  << Qt::endl;
    }

    openExisting(connection);
    logAsTool(connection);
    const importer::Report report = importer::run(connection, grid, options);
    for (const importer::RowResult &row : report.rows)
        if (row.outcome == importer::Outcome::Refused)
            out() << QStringLiteral("第 %1 行：").arg(row.line) << row.reasons.join(QStringLiteral("；")) << Qt::endl;
    out() << (options.dryRun ? QStringLiteral("试运行：") : QString()) << report.summary() << Qt::endl;
    if (report.batch > 0)
        out() << QStringLiteral("操作日志第 %1 批").arg(report.batch) << Qt::endl;
    // Saved before the throw at the end, so the match is kept even when rows were refused.
    if (!o.value(QStringLiteral("save-profile")).isEmpty()) {
        importer::Profile saved = importer::profileOf(options, grid.rows.at(options.headerRow));
        saved.name = o.value(QStringLiteral("save-profile"));
        saved.encoding = o.value(QStringLiteral("encoding"));
        // A null character means no delimiter was chosen, and it is stored as an empty text so
        // that loading the match leaves the reader's default in place.
        saved.delimiter = csv.delimiter.isNull() ? QString() : QString(csv.delimiter);
        importer::saveProfile(connection, options.target, saved);
        out() << QStringLiteral("匹配方案“%1”已保存").arg(saved.name) << Qt::endl;
    }
    // Written before the throw below, which would otherwise end the command without the file the
    // user asked for.
    if (report.refused > 0 && !refusedPath.isEmpty()) {
        importer::writeRefused(refusedPath, grid, options, report);
        out() << QStringLiteral("被拒绝的行已写入 %1").arg(QDir::toNativeSeparators(refusedPath)) << Qt::endl;
    }
    // Refused rows give status 4 even when the others were written, so a script can tell a partial
    // import from a complete one. report.written selects which of the two the message says.
    if (report.refused > 0)
        throw Failure{report.written ? QStringLiteral("%1 rows refused and skipped").arg(report.refused)
                                     : QStringLiteral("%1 rows refused: nothing was written").arg(report.refused),
                      4};
}

} // namespace setup
