// The grid report: prints the rows of a data grid under a title through a modal preview.
#pragma once
#include <QString>

namespace ui { class DataGrid; }

// Builds the report of `grid` titled `title`, shows it in a modal preview from which the user may
// print, and returns when the preview is closed. Does nothing when the grid's data set is not open.
void PrintDBGridEh(ui::DataGrid *grid, const QString &title);

namespace report {
// Builds the same report and prints all its pages into the PDF file `pdfPath`, without a preview.
// Returns false, writing nothing, when the grid's data set is not open. Throws when printing fails.
bool printGridReportToPdf(ui::DataGrid *grid, const QString &title, const QString &pdfPath);
} // namespace report
