// Writing the rows a grid shows to a file: .xlsx (through libxlsxwriter) or .csv.
#pragma once
#include <QString>
#include <QVariant>

namespace ui {
class DataGrid;

// The format a file name asks for by its extension: "xlsx", "csv", or empty for neither.
QString exportFormatOf(const QString &path);

// Writes what `grid` shows (its rows in the view's order, its shown columns under their titles)
// to `path` as .xlsx or .csv by the extension. In a workbook, numbers and the texts that a number
// cell shows as they stand (numbertext.h: "-5", "1.50", not "0500" or an ID number) are number
// cells, dates date cells, everything else text. Nothing is written under `path` until the whole
// file is: the file is written beside it and renamed at the end. A big export shows a progress
// dialog after half a second; cancelling it throws ReadCancelled and leaves no file. Throws
// DbError with a clear message when the file cannot be written.
void exportGrid(DataGrid *grid, const QString &path);

// 导出…: asks for the file name in Qt's own file dialog and exports, errors shown to the user.
void exportGridAsk(DataGrid *grid);

// The sheet name Excel accepts for a window caption: at most 31 characters, none of []:*?/\,
// not starting or ending with an apostrophe, never empty.
QString sheetNameFor(const QString &caption);

// Whether a spreadsheet would take this text for a formula: it begins with = + - @, a tab or a
// carriage return.
bool looksLikeFormula(const QString &text);

// One CSV field (RFC 4180): a text that looks like a formula gets a leading apostrophe, but for a
// plain number ("-5", which a spreadsheet reads as the number); a field holding a comma, a quote or
// a line break is quoted, its quotes doubled.
QString csvField(const QVariant &value);
} // namespace ui
