// The grid report of a data grid: reads its columns, footers and rows, lays out, previews and prints.
#include "report/gridreport.h"

#include "data/dataset.h"
#include "data/edition.h"
#include "report/reportfonts.h"
#include "report/reportlayout.h"
#include "report/reportpainter.h"
#include "report/reportpreview.h"
#include "ui/grid.h"
#include "ui/guard.h"

#include <QDateTime>
#include <cmath>
#include <QPointer>
#include <QPrinter>

namespace report {

namespace {

// What a report needs from a grid: its printable columns, and where their value cells come from.
struct GridReport {
    ReportInput input;
    QVector<int> gridColumns; // the grid's column per printable column
    QPointer<ui::DataGrid> grid;

    // Value cells read the rows as the grid shows them, page by page; nothing is copied.
    ReportPainter::CellText cellText() const
    {
        return [grid = grid, columns = gridColumns](int row, int column) -> QString {
            DataSet *ds = grid ? grid->dataSet() : nullptr;
            if (!ds || !ds->isOpen() || row < 0 || row >= ds->recordCount() || column < 0
                || column >= columns.size())
                return {};
            return grid->cellText(row, columns.at(column));
        };
    }
};

// The rows measured to fit the columns: the first ones, as the grid shows them on opening; a long
// list is not read whole for its widths.
constexpr int kFitRows = 200;

// The school's edition: the columns as wide as their titles and values need in the report's font.
void fitToTexts(GridReport &report)
{
    const QFont font = baseFont();
    const auto needs = [&font](const QString &text) { return int(std::ceil(textWidth(font, text))) + 6; };
    QVector<int> given, needed;
    const ReportPainter::CellText cell = report.cellText();
    const int rows = std::min(report.input.recordCount, kFitRows);
    for (int c = 0; c < report.input.columns.size(); ++c) {
        const ReportColumnInput &column = report.input.columns.at(c);
        int widest = needs(columnTitleText(column.caption));
        for (int row = 0; row < rows; ++row)
            widest = std::max(widest, needs(cell(row, c)));
        given << column.width;
        needed << widest;
    }
    const QVector<int> widths = fitColumnWidths(given, needed);
    for (int c = 0; c < widths.size(); ++c)
        report.input.columns[c].width = widths.at(c);
}

// Null when the grid has no open data set.
std::unique_ptr<GridReport> readGrid(ui::DataGrid *grid, const QString &title)
{
    if (!grid)
        return nullptr;
    DataSet *ds = grid->dataSet();
    if (!ds || !ds->isOpen())
        return nullptr;
    auto report = std::make_unique<GridReport>();
    report->grid = grid;
    report->input.title = title;
    report->input.recordCount = ds->recordCount();
    report->input.hasFooterRows = grid->footerRowCount() > 0;
    const QVector<ui::GridColumn> &columns = grid->columns();
    for (int i = 0; i < columns.size(); ++i) {
        const ui::GridColumn &c = columns.at(i);
        if (!c.visible || c.field.trimmed().isEmpty())
            continue;
        ReportColumnInput column;
        column.caption = grid->columnTitle(i);
        column.width = grid->columnWidthPx(i);
        switch (c.footer.type) {
        case ui::GridFooter::Type::None: break;
        case ui::GridFooter::Type::Sum:
            column.footer.kind = ReportFooter::Kind::Sum;
            column.footer.sum = grid->sum(c.field);
            break;
        case ui::GridFooter::Type::Fixed:
            column.footer.kind = ReportFooter::Kind::Text;
            column.footer.text = c.footer.text;
            break;
        }
        report->input.columns.append(column);
        report->gridColumns.append(i);
    }
    if (edition::school()) {
        ensureFontSubstitutions();
        fitToTexts(*report);
    }
    return report;
}

} // namespace

bool printGridReportToPdf(ui::DataGrid *grid, const QString &title, const QString &pdfPath)
{
    const std::unique_ptr<GridReport> report = readGrid(grid, title);
    if (!report)
        return false;
    ensureFontSubstitutions();
    const ReportLayout layout = layoutGridReport(report->input, QDateTime::currentDateTime());
    const ReportPainter painter(layout, report->cellText());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    setupPrinter(printer, layout);
    printReport(painter, printer);
    return true;
}

} // namespace report

void PrintDBGridEh(ui::DataGrid *grid, const QString &title)
{
    ui::guarded([&] {
        const std::unique_ptr<report::GridReport> report = report::readGrid(grid, title);
        if (!report)
            return;
        report::ensureFontSubstitutions();
        report::ReportPreview preview(report::layoutGridReport(report->input, QDateTime::currentDateTime()),
                                      report->cellText(), grid->window());
        preview.exec();
    });
}

namespace {
// Every grid's 打印… prints through the grid report.
const bool printHandlerInstalled = [] {
    ui::DataGrid::setPrintHandler([](ui::DataGrid *grid, const QString &title) { PrintDBGridEh(grid, title); });
    return true;
}();
} // namespace
